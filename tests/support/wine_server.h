// A real wineserver (Debian's wine64) kept running on a prefix for part of a test.
#pragma once

#include "platform/host/wine_server.h"
#include "support/host_command.h"

#include <chrono>
#include <string>
#include <thread>
#include <unistd.h>

namespace testing_support {

inline constexpr const char* kWineServer = "/usr/lib/wine/wineserver";

inline bool WineServerInstalled() {
    return access(kWineServer, X_OK) == 0;
}

// Starts `wineserver -p` for the prefix and waits until it holds the prefix; stops it
// (`wineserver -k`, then waits for it to end) on destruction. Wine finds its server
// folder through $TMPDIR: the caller points it at a temporary folder of the test, which
// then goes with the rest.
class ScopedWineServer {
public:
    explicit ScopedWineServer(const std::string& prefixRoot)
        : environment("WINEPREFIX=" + ShellQuote(prefixRoot) + " WINEDEBUG=-all "),
          prefixRoot(prefixRoot) {
        RunHostCommand(environment + kWineServer + " -p </dev/null >/dev/null 2>&1");
        // The server goes to the background before it takes its lock.
        for (int tries = 0; tries < 200 && !platform::RunningWineServer(prefixRoot); ++tries)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ~ScopedWineServer() { Stop(); }
    ScopedWineServer(const ScopedWineServer&) = delete;
    ScopedWineServer& operator=(const ScopedWineServer&) = delete;

    void Stop() {
        if (!platform::RunningWineServer(prefixRoot))
            return;
        RunHostCommand(environment + kWineServer + " -k; " + environment + kWineServer + " -w");
        for (int tries = 0; tries < 200 && platform::RunningWineServer(prefixRoot); ++tries)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }

private:
    std::string environment;
    std::string prefixRoot;
};

} // namespace testing_support
