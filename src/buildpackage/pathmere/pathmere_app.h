// The application object: reads the command line, prepares the process and creates the
// installer window, then either waits for the user or installs silently.
#pragma once

#include "platform/user/framework.h"

#include <string>
#include <vector>

namespace pathmere {

// What the command line asks for. Any argument holding "/S" makes the install silent
// (and says nothing else); otherwise the text after the first "/LJ=" in it names the
// folder under which the game goes, the last such argument winning.
struct CommandLine {
    int silent = 0;
    std::wstring folder;
};
CommandLine ParseCommandLine(const std::vector<std::wstring>& arguments);

class CPathmere : public CWinApp {
public:
    CPathmere() = default;
    ~CPathmere() override;

    BOOL InitInstance() override;
    // 1 when a silent install (or a hidden retry) ended failed, so that a script running
    // the installer sees the failure; 0 for every other end.
    int ExitInstance() override;

    int silentMode = 0;
};

} // namespace pathmere
