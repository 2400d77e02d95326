#include "platform/shell/icon_export.h"

namespace platform {

std::vector<int> ExportIconToTheme(const std::string&, int, const std::string&,
                                   const std::string&) {
    return {};
}

void RemoveIconFromTheme(const std::string&, const std::string&) {}

} // namespace platform
