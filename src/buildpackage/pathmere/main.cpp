// pathmere's entry point. The installer's application object takes over here once the
// window layer exists; until then the program opens its prefix and reports where it
// runs, which is what the demo job shows.
#include "buildpackage/pathmere/file_helpers.h"
#include "platform/prefix.h"
#include "platform/text_encoding.h"

#include <cstdio>

int main() {
    platform::Prefix& prefix = platform::CurrentPrefix();
    std::wstring folder;
    pathmere::GetModuleDirectory(folder);
    std::printf("pathmere: running in %s\n", platform::WideToUtf8(folder).c_str());
    std::printf("pathmere: prefix %s (%s)\n", prefix.Root().c_str(),
                prefix.Is64Bit() ? "win64" : "win32");
    return 0;
}
