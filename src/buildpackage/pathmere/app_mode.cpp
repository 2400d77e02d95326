#include "buildpackage/pathmere/app_mode.h"

#include <atomic>

namespace pathmere {
namespace {

// Written on the main thread before any worker starts; atomic so that tests may switch it.
std::atomic<bool> silentMode = false;

} // namespace

bool IsSilentMode() {
    return silentMode.load();
}

void SetSilentMode(bool silent) {
    silentMode.store(silent);
}

} // namespace pathmere
