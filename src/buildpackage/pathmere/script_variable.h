// One install-script variable.
#pragma once

#include <string>

namespace pathmere {

struct stVartg {
    std::wstring name;
    std::wstring value;
};

} // namespace pathmere
