// pathmere's entry point. The installer's application object takes over here once the
// wizard and the install worker exist; until then the program finds and reads the package
// it sits in, which is what the demo job shows.
#include "buildpackage/pathmere/package_info.h"
#include "buildpackage/pathmere/pathmere_wnd.h"
#include "platform/prefix.h"
#include "platform/text_encoding.h"

#include <cstdio>

namespace {

void PrintLine(const char* label, const std::wstring& value) {
    std::printf("pathmere: %s %s\n", label, platform::WideToUtf8(value).c_str());
}

} // namespace

int main() {
    platform::Prefix& prefix = platform::CurrentPrefix();
    std::printf("pathmere: prefix %s (%s)\n", prefix.Root().c_str(),
                prefix.Is64Bit() ? "win64" : "win32");

    pathmere::CPathmereWnd window(L"");
    pathmere::LoadPackageInfo(window);
    const pathmere::PackageInfo info = window.GetPackageInfo();
    PrintLine("running in", window.exeFolder);
    PrintLine("package folder", window.GetPackageFolder());
    PrintLine("package", info.name);
    PrintLine("game", info.GameName);
    PrintLine("program", info.FileName);
    window.DestroyWindow();
    return 0;
}
