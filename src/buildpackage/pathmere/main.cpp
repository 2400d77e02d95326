// pathmere's entry point: the host options first, then the application object does
// everything.
#include "buildpackage/pathmere/pathmere_app.h"
#include "pathmere/version.h"
#include "platform/host/host_options.h"

namespace {

// A raw string, so the indentation and quotes print as written. Its exit statuses are the values
// main returns through TakeHostOptions and RunApplication.
constexpr const char kUsage[] = R"(Usage: pathmere [--package DIR] [/S] [/LJ=FOLDER]
Installs a game package, a folder holding gametarvel.dat and the game archive
#MORLAN#, into the Wine-format prefix.

Options:
  --package DIR, --package=DIR
      install the package in DIR as if pathmere were a copy placed inside it:
      the package is searched from DIR, the site's variant comes from DIR's
      name, and 7z.dll is written beside the package, or into
      $XDG_CACHE_HOME/pathmere when DIR is not writable. Without this option
      the package beside the executable is installed, else the one in the
      current folder.
  --help     print this text and exit
  --version  print the version and exit
  --         end of the options: what follows goes to the installer unchanged

Windows-style switches, read once the options above are taken out:
  /S         install silently, without a window. Any argument that contains
             "/S" anywhere counts, so give folders through --package.
  /LJ=FOLDER the folder under which the game goes (the last one wins); a path
             that starts with "/" is a host path, taken through the drive that
             maps it.

Environment:
  PATHMERE_PREFIX   the prefix folder (default $XDG_DATA_HOME/pathmere)
  PATHMERE_WINARCH  win32 or win64 (default: the prefix's, else the host's)
  PATHMERE_ACP      the ANSI code page of scripts and INI files (default 936)
  PATHMERE_THREADS  threads that decode an archive's blocks (default: cores)
  PATHMERE_WINE     the Wine launcher for Windows programs the install starts
  PATHMERE_DESKTOP  0 keeps the install's shortcuts off the Linux desktop
  PATHMERE_DEBUG    what the Windows layer traces on standard error: path,
                    library, registry, shell, or all
  XDG_CACHE_HOME    where 7z.dll goes when the package folder is not writable

Exit status:
  0  the install finished, or the window was closed
  1  a silent install failed, or a window had no display
  2  a usage error
)";

} // namespace

int main(int argc, char** argv) {
    // Name, version and usage go to the host layer together, so that it can answer --help and
    // --version on its own.
    const platform::ProgramIdentity identity{"pathmere", PATHMERE_VERSION, kUsage};
    // A value means the host options ended the run, and main exits with it. Otherwise the options
    // it took are out of the arguments, leaving switches such as /S and /LJ= for the installer.
    if (std::optional<int> status = platform::TakeHostOptions(argc, argv, identity))
        return *status;
    // The application object lives on main's stack, so it outlives the whole RunApplication call
    // that drives it.
    pathmere::CPathmere app;
    // Its result is the exit status: 0, or 1 for a failed silent install or a missing display.
    return platform::RunApplication(app);
}
