// One thing an install created, for the uninstaller.
#pragma once

#include <cstdint>
#include <string>

namespace pathmere {

struct __UNISTINFO {
    std::wstring Name;
    std::int32_t Type = 0; // 1 top-level item, 2 folder, 3 shortcut, 5 game name, 6 key or folder
};

} // namespace pathmere
