// "ExecWait" with stand-in runtime installers: small host scripts named like the real
// installers, which log their start with their arguments and their end. The window's
// queue shows message 2029 once for each installer that runs.
#include "buildpackage/pathmere/runtime_installer.h"

#include "buildpackage/pathmere/install_script.h"
#include "buildpackage/pathmere/pathmere_wnd.h"
#include "platform/host/path_mapping.h"
#include "platform/host/text_encoding.h"
#include "support/runtime_prefix.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <vector>

using namespace pathmere;
using namespace testing_support;

namespace {

// Runs install scripts and RunRuntimeInstaller against shell scripts placed where the scripts
// expect Windows installers. What ran is read back from a log file, and the
// WM_PROGRESS_TEXT_CHANGED messages left in the window's queue are counted. Each test gets a fresh
// window with $INSTDIR set to C:\Game, which the ExecWait lines expand. TakeLog and
// TakeProgressMessages both consume what they read, so each step is checked against its own output
// only.
class RuntimeInstallerTest : public RuntimePrefixTest {
protected:
    void SetUp() override {
        RuntimePrefixTest::SetUp();
        window = std::make_unique<CPathmereWnd>(L"C:\\Game");
        SetScriptVariable(*window, L"$INSTDIR", L"C:\\Game");
    }
    void TearDown() override {
        window.reset();
        RuntimePrefixTest::TearDown();
    }

    std::string Log() const { return DriveC() + "/installers.log"; }

    // C:\Game\Redist\<name>: logs "start <name> <arguments>", waits `pause` when asked,
    // and logs "end <name>".
    void WriteStandIn(const std::string& name, const char* pause = nullptr) {
        const std::string path = DriveC() + "/Game/Redist/" + name;
        std::string body = "#!/bin/sh\necho \"start ${0##*/} $*\" >> '" + Log() + "'\n";
        if (pause)
            body += std::string("sleep ") + pause + "\n";
        body += "echo \"end ${0##*/}\" >> '" + Log() + "'\n";
        WriteHostFile(path, body);
        // The executable bit lets the host start the script as if it were the installer.
        chmod(path.c_str(), 0755);
    }
    // The log so far, emptied for the next step.
    std::vector<std::string> TakeLog() {
        std::vector<std::string> lines;
        std::ifstream in(Log());
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        // Removing the file empties the log for the next step; when no installer ran, the file is
        // absent and the list is empty.
        std::remove(Log().c_str());
        return lines;
    }
    int TakeProgressMessages() {
        int count = 0;
        MSG message;
        // Filtered to this window and this one message, each removed as it is counted, so nothing
        // is dispatched.
        while (PeekMessageW(&message, window->GetSafeHwnd(), WM_PROGRESS_TEXT_CHANGED,
                            WM_PROGRESS_TEXT_CHANGED, PM_REMOVE))
            ++count;
        return count;
    }
    void RunScript(const std::wstring& text) {
        const std::wstring script = L"C:\\Package\\install.qz";
        // The script is stored in code page 936 before RunInstallScript reads it.
        WriteHostFile(Host(script), platform::EncodeCodePage(text, 936));
        RunInstallScript(*window, script);
    }

    std::unique_ptr<CPathmereWnd> window;
};

// The condition word must match exactly, including case: on win32 RunningX64 skips the installer,
// and on win64 RuningX32 does. RunningX32, lowercase runningx64 and an empty word run on both.
// Each installer that runs leaves one progress message.
TEST_F(RuntimeInstallerTest, ConditionWordsOnEachWindows) {
    WriteStandIn("vcredist_x86.exe");
    struct Case {
        const char* arch;
        const wchar_t* condition;
        bool runs;
    };
    const Case cases[] = {
        {"win32", L"RunningX64", false},
        {"win32", L"RuningX32", true},
        {"win32", L"RunningX32", true},
        {"win32", L"runningx64", true},
        {"win32", L"", true},
        {"win64", L"RunningX64", true},
        {"win64", L"RuningX32", false},
        {"win64", L"RunningX32", true},
        {"win64", L"runningx64", true},
        {"win64", L"", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.arch) + " " + platform::WideToUtf8(c.condition));
        UseArch(c.arch);
        RunScript(L"inSection\nExecWait \"" + std::wstring(c.condition) +
                  L"\" \"$INSTDIR\\Redist\\vcredist_x86.exe\" \"/q /norestart\" \"\" \"\"\n");
        const std::vector<std::string> ran = {"start vcredist_x86.exe /q /norestart",
                                              "end vcredist_x86.exe"};
        EXPECT_EQ(TakeLog(), c.runs ? ran : std::vector<std::string>{});
        EXPECT_EQ(TakeProgressMessages(), c.runs ? 1 : 0);
    }
}

// A check argument of "1" asks for the runtime test first, so VC2010x86 is skipped without a
// message because its key is seeded. A missing file runs nothing and posts nothing. A file that
// exists but cannot be started logs nothing and still posts the message.
TEST_F(RuntimeInstallerTest, CheckFlagSkipsAnInstalledRuntimeWithoutAMessage) {
    SeedKey(L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\"
            L"{F0C3E5D1-1ADE-321E-8167-68EF0DE699A5}"); // VC 2010 x86 level 1
    for (const char* name : {"VC2010x86.exe", "VC2012x86.exe", "Setup.exe"})
        WriteStandIn(name);
    WriteHostFile(DriveC() + "/Game/Redist/readme.txt", "no program for this");

    struct Case {
        const wchar_t* program;
        const wchar_t* check;
        bool runs;
        int messages;
    };
    const Case cases[] = {
        {L"VC2010x86.exe", L"1", false, 0}, {L"VC2010x86.exe", L"", true, 1},
        {L"VC2012x86.exe", L"1", true, 1}, // its runtime is absent
        {L"Setup.exe", L"1", true, 1},     // no runtime to test for
        {L"VC2013x86.exe", L"", false, 0}, // no such file
        {L"readme.txt", L"", false, 1},    // cannot be started: nothing waits
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(platform::WideToUtf8(c.program) + " check=" + platform::WideToUtf8(c.check));
        const std::string name = platform::WideToUtf8(c.program);
        RunRuntimeInstaller(*window, L"", L"C:\\Game\\Redist\\" + std::wstring(c.program),
                            L"/passive", L"", c.check);
        const std::vector<std::string> ran = {"start " + name + " /passive", "end " + name};
        EXPECT_EQ(TakeLog(), c.runs ? ran : std::vector<std::string>{});
        EXPECT_EQ(TakeProgressMessages(), c.messages);
    }
}

TEST_F(RuntimeInstallerTest, ExecWaitLinesRunOneAfterTheOther) {
    // The first installer takes a while; the second must not start before it has ended.
    WriteStandIn("VC2008x86.exe", "0.3");
    WriteStandIn("DXSETUP.exe");
    RunScript(L"inSection\n"
              L"ExecWait \"\" \"$INSTDIR\\Redist\\VC2008x86.exe\" \"/q\" \"\" \"1\"\n"
              L"ExecWait \"RuningX32\" \"$INSTDIR\\Redist\\DXSETUP.exe\" \"/silent\" \"\" \"\"\n");
    const std::vector<std::string> expected = {"start VC2008x86.exe /q", "end VC2008x86.exe",
                                               "start DXSETUP.exe /silent", "end DXSETUP.exe"};
    EXPECT_EQ(TakeLog(), expected);
    EXPECT_EQ(TakeProgressMessages(), 2);
}

} // namespace
