// Choosing the install folder: the proposal on the drive with the most free space, the
// folder box and the folder picker behind the browse button.
#pragma once

#include "platform/windows.h"

#include <optional>
#include <string>

namespace pathmere {

// The drive root that a default install folder goes on: the local drive other than C:
// with the most whole free gibibytes (the earlier letter on a tie), else "C:\".
// Nothing when the drive scan itself broke down.
std::optional<std::wstring> PickInstallDrive();

} // namespace pathmere
