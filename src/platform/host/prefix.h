// The prefix: the one folder that holds all emulated Windows state, laid out like a
// Wine prefix (dosdevices drive links, drive_c, the registry hives).
#pragma once

#include <string>

namespace platform {

enum class WinArch { Win32, Win64 };
enum class Hive { Machine, User, DefaultUser };

class Prefix {
public:
    // Opens the prefix at `root` (a host path), creating every folder, link and hive
    // file that is missing; nothing that exists is touched. The architecture follows
    // $PATHMERE_WINARCH, else an existing system.reg's "#arch=" line, else the host.
    explicit Prefix(std::string root);

    const std::string& Root() const { return root; }
    WinArch Arch() const { return arch; }
    bool Is64Bit() const { return arch == WinArch::Win64; }
    const std::string& UserName() const { return userName; }

    std::string DosDevices() const { return root + "/dosdevices"; }
    std::string DriveC() const { return root + "/drive_c"; }
    std::string HivePath(Hive hive) const;
    // The lines a hive file of the prefix begins with, as new hives get them.
    std::string HiveHeader(Hive hive) const;

private:
    void CreateMissing();
    WinArch DecideArch() const;

    std::string root;
    std::string userName;
    WinArch arch = WinArch::Win64;
};

// $PATHMERE_PREFIX, else $XDG_DATA_HOME/pathmere, else ~/.local/share/pathmere.
std::string DefaultPrefixRoot();

// The process's prefix, opened on first use from the environment.
Prefix& CurrentPrefix();
// Forgets the current prefix, so that the next CurrentPrefix() reads the environment
// again. For tests that switch between temporary prefixes.
void ResetCurrentPrefix();

// The login name: $USER, else the password database, else "user".
std::string CurrentUserName();

} // namespace platform
