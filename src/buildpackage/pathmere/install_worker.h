// The install worker: the thread that turns the package folder into an installed game and
// reports to the window only through posted messages.
#pragma once

#include <string>

namespace pathmere {

class CPathmereWnd;

// The download site's home page, which the site link opens.
inline constexpr wchar_t kSiteHomePage[] = L"https://www.example.com/";

// The thread routine; `window` is the CPathmereWnd that started it.
void InstallWorkerProc(void* window);
// For the end of the program, after the message loop: a worker still running ends with
// the process. Destructors must not run under it, as it still uses the window and the
// layer's state, so the process ends here with `status`, its output flushed; with no
// worker running this returns.
void EndProcessIfWorkerRuns(CPathmereWnd& window, int status);
// A link "Morlan网.lnk" in the install folder (which ends with a backslash) that opens the
// site's home page in the browser; nothing when the browser is not installed.
void CreateSiteLink(const std::wstring& installFolder);

} // namespace pathmere
