// The package's install script "install.qz": a line-oriented text file in the ANSI code
// page whose first section (after the first "inSection" line) creates folders, shortcuts
// and registry strings and starts programs, with paths written through variables such as
// "$INSTDIR".
#pragma once

#include <string>

namespace pathmere {

class CPathmereWnd;

// Runs the script's first section. A missing file or a line that fails is passed over
// silently; nothing stops the script. Runs on the install worker.
void RunInstallScript(CPathmereWnd& window, const std::wstring& path);

// Sets the variable's value, appending it when the window's list does not have the name
// yet (names compared exactly).
void SetScriptVariable(CPathmereWnd& window, const std::wstring& name, const std::wstring& value);

// Replaces, in place, at most one built-in folder name ("$DESKTOP", else "$QUICKLAUNCH",
// else "$SMPROGRAMS") and then the window's variables found in the text's path components.
void ExpandScriptVariables(const CPathmereWnd& window, std::wstring& text);

} // namespace pathmere
