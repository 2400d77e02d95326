// Choosing the backend.
#include "platform/backend/headless_backend.h"

#include <atomic>

namespace platform {

namespace {
std::atomic<WindowBackend*> installed{nullptr};
} // namespace

WindowBackend& CurrentWindowBackend() {
    WindowBackend* backend = installed.load();
    // With nothing installed, or after SetWindowBackend(nullptr), the headless singleton serves;
    // the atomic lets any thread read the choice.
    return backend ? *backend : DefaultHeadlessBackend();
}

void SetWindowBackend(WindowBackend* backend) {
    installed.store(backend);
}

} // namespace platform
