/*
 * Writes a trivial C program and builds it with a MinGW-w64 toolchain, linking in a compiled
 * resource script when one is given.
 */
#include "support/mingw_program.h"

#include "support/host_command.h"
#include "support/temp_prefix.h"

namespace testing_support {

std::string BuildMingwProgram(const std::string& folder, const std::string& name,
                              const std::string& resourceScript, const std::string& toolchain) {
    const std::string base = name + "-" + toolchain;
    WriteHostFile(folder + "/main.c", "int main(void) { return 0; }\n");
    std::string link = toolchain + "-gcc main.c -o " + ShellQuote(base + ".exe");
    std::string steps = link;
    // windres reads the script as UTF-8 (code page 65001) and writes a COFF object, which is added
    // to the link step.
    if (!resourceScript.empty()) {
        WriteHostFile(folder + "/" + base + ".rc", resourceScript);
        steps = toolchain + "-windres -c 65001 -O coff " + ShellQuote(base + ".rc") + " -o " +
                ShellQuote(base + ".o") + " && " + link + " " + ShellQuote(base + ".o");
    }
    // Running inside `folder` lets the relative file names and the script's own file references
    // resolve there.
    CommandResult run = RunHostCommand("cd " + ShellQuote(folder) + " && " + steps);
    return run.status == 0 ? "" : steps + ":\n" + run.output;
}

} // namespace testing_support
