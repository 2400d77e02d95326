// Crash trials: the real writers (pathmere-reg, the installer in silent mode, a program
// that writes INI values) killed with SIGKILL at random moments in a real prefix. After
// every kill each hive and INI file is whole and holds, for every value written, the old
// value or the new one; a run that then completes leaves no temporary file behind; and
// the records of a completed run are all there. A failing series prints its seed, which
// PATHMERE_CRASH_SEED takes to run it again.
#include "platform/host/text_encoding.h"
#include "platform/kernel/profile_api.h"
#include "platform/registry/registry_hive.h"
#include "platform/shell/special_folders.h"
#include "support/child_process.h"
#include "support/host_command.h"
#include "support/ini_trial.h"
#include "support/lnkinfo_reader.h"
#include "support/registry_values.h"
#include "support/sanitizer_reports.h"
#include "support/temp_prefix.h"

#include <gtest/gtest.h>
#include <pugixml.hpp>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <filesystem>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <vector>

using namespace testing_support;
namespace fs = std::filesystem;

namespace {

// Enough trials to reach every step of each writer many times. A sanitized installer runs
// several times slower, so a sanitized build makes fewer of those.
constexpr int kTrials = 100;
constexpr int kInstallTrials = kSanitizedBuild ? 40 : kTrials;

// What a prefix root holds besides temporaries.
const std::set<std::string> kPrefixEntries = {".registry.lock", "dosdevices", "drive_c",
                                              "system.reg",     "user.reg",   "userdef.reg"};

// Every hive file there is parses, begins as a hive and was written whole: writing what
// was read gives the same bytes, and the last line is complete.
void ExpectWholeHives(const std::string& prefixRoot) {
    for (const char* name : {"system.reg", "user.reg", "userdef.reg"}) {
        const std::string path = prefixRoot + "/" + name;
        if (!HostPathExists(path))
            continue; // the next run makes it
        SCOPED_TRACE(path);
        const std::string text = ReadHostFile(path);
        ASSERT_TRUE(text.starts_with("WINE REGISTRY Version 2\n")) << text.substr(0, 64);
        EXPECT_TRUE(text.ends_with("\n"));
        const platform::registry::HiveContent hive = platform::registry::ParseHive(text);
        ASSERT_FALSE(hive.header.empty());
        // A new prefix's hive is a header only, as the prefix wrote it; the registry wrote
        // the others.
        if (!hive.root.Subkeys().empty()) {
            EXPECT_EQ(platform::registry::SerializeHive(hive), text);
        }
    }
}

// Files a writer makes beside its target and renames or removes when it is done.
std::vector<std::string> Temporaries(const std::string& folder) {
    static const std::regex temporary(
        R"(.*\.tmp-\d+.*|\.pathmere-copy-.*|.*\.reg\.\w{6}|tempurl-\d+\.lnk)");
    std::vector<std::string> found;
    std::error_code ignored;
    for (auto it = fs::recursive_directory_iterator(folder, ignored);
         it != fs::recursive_directory_iterator(); it.increment(ignored))
        if (std::regex_match(it->path().filename().string(), temporary))
            found.push_back(it->path().string());
    return found;
}

// After a run that completed: nothing in the root but the prefix's own entries, and no
// temporary anywhere in `folders`.
void ExpectNoTemporaries(const std::string& prefixRoot, const std::vector<std::string>& folders) {
    for (const auto& entry : fs::directory_iterator(prefixRoot))
        EXPECT_TRUE(kPrefixEntries.count(entry.path().filename().string())) << entry.path();
    for (const std::string& folder : folders)
        EXPECT_EQ(Temporaries(folder), std::vector<std::string>{}) << folder;
}

// A value read after a kill is the one it had or the one being written.
template <typename T>
void ExpectOldOrNew(const std::optional<T>& now, const std::optional<T>& old, const T& written,
                    const std::string& what) {
    EXPECT_TRUE(now == old || now == written) << what;
}

class CrashSafetyTest : public TempPrefixTest {
protected:
    std::string OutputFile() const { return folder.Path() + "/child-output"; }

    // Runs a child in `in`, killed after `killAfter` when that is given, else to its end.
    // A sanitizer report of a run that ended by itself fails the test. A killed run's
    // report is not read: the kill can land in the leak check at exit, whose helper
    // thread then writes that it lost its process.
    ChildEnd Run(const std::vector<std::string>& arguments, const std::string& in,
                 std::optional<std::chrono::microseconds> killAfter = std::nullopt) const {
        const TempDir reportFolder; // of this run alone
        ChildProcess child(arguments, in, OutputFile(),
                           SanitizerReportVariables(reportFolder.Path()));
        const ChildEnd end = killAfter ? child.KillAfter(*killAfter) : child.Wait();
        const std::string reports = end.killed ? "" : ReadSanitizerReports(reportFolder.Path());
        if (!reports.empty())
            ADD_FAILURE() << "the child's sanitizer reported:\n" << reports;
        return end;
    }

    // Runs a child to its end; its output when it failed.
    ::testing::AssertionResult Complete(const std::vector<std::string>& arguments,
                                        const std::string& in = "") {
        ChildEnd end = Run(arguments, in);
        if (end.status == 0)
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure()
               << arguments[0] << " ended with " << end.status << ":\n"
               << ReadHostFile(OutputFile());
    }
};

// ---- pathmere-reg add

struct RegTarget {
    const char* key; // as pathmere-reg takes it
    HKEY root;
    const wchar_t* path;
};

// One key in each hive file.
const RegTarget kRegTargets[] = {
    {"HKLM\\Software\\CrashTrials", HKEY_LOCAL_MACHINE, L"Software\\CrashTrials"},
    {"HKCU\\Software\\CrashTrials", HKEY_CURRENT_USER, L"Software\\CrashTrials"},
    {"HKU\\.Default\\Software\\CrashTrials", HKEY_USERS, L".Default\\Software\\CrashTrials"},
};
constexpr int kRegValues = 6; // spread over the three hives

TEST_F(CrashSafetyTest, RegistryAddKilledAtRandomMoments) {
    std::mt19937_64 random(CrashTrialSeed("pathmere-reg add"));
    struct Slot {
        const RegTarget& target;
        std::wstring name;
    };
    auto slot = [](int index) {
        return Slot{kRegTargets[index % 3], L"v" + std::to_wstring(index)};
    };
    auto addCommand = [&](int trial, const std::string& prefixRoot) {
        const Slot s = slot(trial % kRegValues);
        return std::vector<std::string>{"/usr/bin/env",
                                        "PATHMERE_PREFIX=" + prefixRoot,
                                        PATHMERE_REG_EXE,
                                        "add",
                                        s.target.key,
                                        "/v",
                                        platform::WideToUtf8(s.name),
                                        "/d",
                                        "trial " + std::to_string(trial),
                                        "/f"};
    };
    auto read = [&](int index) {
        const Slot s = slot(index);
        return ReadText(s.target.root, s.target.path, s.name.c_str());
    };

    // Calibrated on a write of a value no trial writes again.
    const auto span =
        MeasureRun([&] { ASSERT_TRUE(Complete(addCommand(kTrials * kRegValues, Root()))); });
    std::array<std::optional<std::wstring>, kRegValues> values;
    for (int index = 0; index < kRegValues; ++index)
        values[index] = read(index);

    for (int trial = 0; trial < kTrials; ++trial) {
        // Every tenth trial makes its prefix too, from nothing.
        const bool fresh = trial % 10 == 9;
        const std::string root = fresh ? folder.Path() + "/fresh" + std::to_string(trial) : Root();
        const auto moment = RandomMoment(random, span);
        SCOPED_TRACE("trial " + std::to_string(trial) + ", killed after " +
                     std::to_string(moment.count()) + " µs");
        const std::vector<std::string> command = addCommand(trial, root);
        const ChildEnd end = Run(command, "", moment);
        ExpectWholeHives(root);
        if (!end.killed) {
            ASSERT_EQ(end.status, 0) << ReadHostFile(OutputFile());
        }
        if (!fresh) {
            const int written = trial % kRegValues;
            const std::wstring data = L"trial " + std::to_wstring(trial);
            for (int index = 0; index < kRegValues; ++index) {
                const std::optional<std::wstring> now = read(index);
                if (index == written)
                    ExpectOldOrNew(now, values[index], data, "the value written");
                else
                    EXPECT_EQ(now, values[index]) << "value " << index;
            }
        }
        // The same command again, to its end: the value is there and so is nothing else.
        ASSERT_TRUE(Complete(command));
        ExpectWholeHives(root);
        ExpectNoTemporaries(root, {});
        if (!fresh) {
            values[trial % kRegValues] = L"trial " + std::to_wstring(trial);
            EXPECT_EQ(read(trial % kRegValues), values[trial % kRegValues]);
        }
        if (HasFatalFailure() || HasFailure())
            return;
    }
}

// ---- INI writes

constexpr long kIniKeys = 5;
constexpr int kIniFillers = 40;

struct IniTrialFile {
    std::wstring windowsPath;
    std::string bom;
    // From UTF-8 to the file's bytes.
    std::string Encode(const std::string& text) const {
        return bom.empty() ? text : bom + platform::WideToUtf16Le(platform::Utf8ToWide(text));
    }
};

std::wstring ReadIni(const IniTrialFile& file, const std::wstring& section,
                     const std::wstring& key) {
    wchar_t value[512] = {};
    GetPrivateProfileStringW(section.c_str(), key.c_str(), L"<missing>", value, 512,
                             file.windowsPath.c_str());
    return value;
}

std::wstring FillerValue(int filler) {
    return L"filler " + std::to_wstring(filler) + L" stays";
}

TEST_F(CrashSafetyTest, IniWritesKilledAtRandomMoments) {
    std::mt19937_64 random(CrashTrialSeed("INI writes"));
    const IniTrialFile files[] = {{L"C:\\ini\\ansi.ini", ""},
                                  {L"C:\\ini\\wide.ini", std::string("\xFF\xFE", 2)}};
    const std::string iniFolder = DriveC() + "/ini";
    fs::create_directories(iniFolder);
    // Both files begin with the old values of every key, lines of others around them.
    std::map<std::wstring, std::map<long, std::wstring>> values;
    for (const IniTrialFile& file : files) {
        std::string text = "; kept as it is\r\n";
        for (int section = 0; section < 2; ++section) {
            text += "[s" + std::to_string(section) + "]\r\n";
            for (int filler = section; filler < kIniFillers; filler += 2)
                text += "f" + std::to_string(filler) + "=" +
                        platform::WideToUtf8(FillerValue(filler)) + "\r\n";
        }
        WriteHostFile(Host(file.windowsPath), file.Encode(text));
        for (long key = 0; key < kIniKeys; ++key)
            values[file.windowsPath][key] = L"<missing>";
    }
    auto writer = [&](const IniTrialFile& file, long first, long count) {
        return std::vector<std::string>{INI_WRITER_EXE, platform::WideToUtf8(file.windowsPath),
                                        std::to_string(first), std::to_string(count),
                                        std::to_string(kIniKeys)};
    };
    // Calibrated on a run of a few writes, so that kills fall before, among and after them.
    long next = 0;
    const auto span = MeasureRun([&] {
        ASSERT_TRUE(Complete(writer(files[0], next, 8)));
        for (long i = next; i < next + 8; ++i)
            values[files[0].windowsPath][i % kIniKeys] = testing_support::IniTrialValue(i);
        next += 8;
    });

    for (int trial = 0; trial < kTrials; ++trial) {
        const IniTrialFile& file = files[trial % 2];
        auto& known = values[file.windowsPath];
        const auto moment = RandomMoment(random, span);
        SCOPED_TRACE("trial " + std::to_string(trial) + ", killed after " +
                     std::to_string(moment.count()) + " µs");
        const ChildEnd end = Run(writer(file, next, 1'000'000), "", moment);
        ASSERT_TRUE(end.killed) << ReadHostFile(OutputFile());
        // The writes that returned; the one after them may or may not be in the file.
        long done = next;
        for (const std::string& line : Lines(ReadHostFile(OutputFile())))
            ASSERT_EQ(std::stol(line), done++);
        for (long i = next; i < done; ++i)
            known[i % kIniKeys] = testing_support::IniTrialValue(i);

        const std::string bytes = ReadHostFile(Host(file.windowsPath));
        ASSERT_TRUE(bytes.starts_with(file.bom));
        EXPECT_TRUE(bytes.ends_with(file.Encode("\r\n").substr(file.bom.size())));
        for (int filler = 0; filler < kIniFillers; ++filler)
            EXPECT_EQ(
                ReadIni(file, L"s" + std::to_wstring(filler % 2), L"f" + std::to_wstring(filler)),
                FillerValue(filler));
        for (long key = 0; key < kIniKeys; ++key) {
            const IniTrialKey name = IniTrialKeyOf(key, kIniKeys);
            const std::wstring now = ReadIni(file, name.section, name.name);
            if (key == done % kIniKeys)
                ExpectOldOrNew<std::wstring>(now, known[key], IniTrialValue(done),
                                             platform::WideToUtf8(name.name));
            else
                EXPECT_EQ(now, known[key]) << platform::WideToUtf8(name.name);
            known[key] = now;
        }
        // One write more, to its end, clears what the killed one left.
        next = done + 1;
        ASSERT_TRUE(Complete(writer(file, next, 1)));
        known[next % kIniKeys] = IniTrialValue(next);
        ++next;
        ExpectNoTemporaries(Root(), {iniFolder});
        if (HasFailure())
            return;
    }
}

// ---- Silent installs

constexpr char kGame[] = "星际矿工";

// The registry values a complete install records.
struct RecordedValue {
    HKEY root;
    const wchar_t* path;
    const wchar_t* name;
};
const RecordedValue kRecordedValues[] = {
    {HKEY_LOCAL_MACHINE, L"SOFTWARE\\tarvel\\星际矿工", L"ICO"},
    {HKEY_LOCAL_MACHINE, L"SOFTWARE\\tarvel\\星际矿工", L"YouXiMing"},
    {HKEY_LOCAL_MACHINE, L"SOFTWARE\\tarvel\\星际矿工", L"ZhuChengXu"},
    {HKEY_LOCAL_MACHINE, L"SOFTWARE\\StarMinerDemo", L"InstallPath"},
    {HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\星际矿工",
     L"DisplayName"},
    {HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\星际矿工",
     L"UninstallString"},
    {HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\星际矿工",
     L"DisplayIcon"},
};
const char* const kGameLinks[] = {"星际矿工.lnk", "卸载星际矿工.lnk", "游戏说明.lnk"};

// What an install leaves that a kill may cut short: values, link targets, the uninstall
// list and the channel mark. Missing things read as nothing.
struct InstallRecords {
    std::vector<std::optional<std::wstring>> values;
    std::vector<std::optional<std::string>> linkTargets;
    std::optional<std::vector<std::string>> uninstallItems; // "<type> <name>"
    std::optional<std::wstring> channel;
};

class SilentInstallCrashTest : public CrashSafetyTest {
protected:
    void SetUp() override {
        CrashSafetyTest::SetUp();
        package = folder.Path() + "/package";
        const CommandResult made =
            RunHostCommand(ShellQuote(PATHMERE_SOURCE_DIR "/tools/make-demo-package.sh") + " " +
                           ShellQuote(package) + " " + ShellQuote(PATHMERE_EXE));
        ASSERT_EQ(made.status, 0) << made.output;
    }

    std::vector<std::string> Install(const std::string& into) const {
        return {package + "/pathmere", "/S", "/LJ=C:\\Games\\" + into};
    }
    std::string GameFolder(const std::string& into) const {
        return DriveC() + "/Games/" + into + "/" + kGame;
    }
    // Links that are there already are left as they are; each trial starts without them.
    std::string LinkGroup() const {
        return DriveC() + "/ProgramData/Microsoft/Windows/Start Menu/程序/Morlan网/" + kGame;
    }

    InstallRecords Read(const std::string& into) const {
        InstallRecords records;
        for (const RecordedValue& value : kRecordedValues)
            records.values.push_back(ReadText(value.root, value.path, value.name));
        for (const char* link : kGameLinks) {
            const std::string path = LinkGroup() + "/" + link;
            if (!HostPathExists(path)) {
                records.linkTargets.push_back(std::nullopt);
                continue;
            }
            // A link that is there was written whole: lnkinfo reads it.
            auto fields = ReadLinkFields(path);
            EXPECT_FALSE(fields.empty()) << path;
            records.linkTargets.push_back(fields["Local path"]);
        }
        const std::string game = GameFolder(into);
        if (HostPathExists(game + "/Unist.xml")) {
            const std::string bytes = ReadHostFile(game + "/Unist.xml");
            pugi::xml_document document;
            EXPECT_TRUE(document.load_buffer(bytes.data(), bytes.size())) << bytes;
            records.uninstallItems.emplace();
            for (pugi::xml_node node : document.child("unist").children("Node"))
                records.uninstallItems->push_back(std::string(node.child_value("Type")) + " " +
                                                  node.child_value("Name"));
        }
        if (HostPathExists(game + "/gametarvel.dat")) {
            wchar_t channel[64] = {};
            const std::wstring ini = platform::Utf8ToWide("C:\\Games\\" + into + "\\") +
                                     platform::Utf8ToWide(kGame) + L"\\gametarvel.dat";
            GetPrivateProfileStringW(L"main", L"channel", L"", channel, 64, ini.c_str());
            if (channel[0])
                records.channel = channel;
        }
        return records;
    }

    std::string package;
    ScopedEnv noDisplay{"DISPLAY", nullptr};
    ScopedEnv noWayland{"WAYLAND_DISPLAY", nullptr};
};

TEST_F(SilentInstallCrashTest, InstallsKilledAtRandomMoments) {
    std::mt19937_64 random(CrashTrialSeed("silent installs"));
    const std::string library = package + "/7z.dll";
    const std::string librarySource = ReadHostFile("/usr/lib/p7zip/7z.so");
    // Two install folders by turns, so that every value a trial writes differs from the
    // one there before; what a complete install records in each, from a first install.
    const std::string folders[] = {"A", "B"};
    std::map<std::string, InstallRecords> complete;
    const auto span = MeasureRun(
                          [&] {
                              for (const std::string& into : folders) {
                                  fs::remove_all(LinkGroup());
                                  ASSERT_TRUE(Complete(Install(into), package));
                                  complete[into] = Read(into);
                              }
                          },
                          1) /
                      2;
    for (const std::string& into : folders) {
        const InstallRecords& records = complete[into];
        for (const auto& value : records.values)
            ASSERT_TRUE(value);
        for (const auto& target : records.linkTargets)
            ASSERT_TRUE(target && target->starts_with("C:\\Games\\" + into + "\\"));
        ASSERT_TRUE(records.uninstallItems && !records.uninstallItems->empty());
        ASSERT_EQ(records.channel, L"qz_pathmere");
    }

    // Each value as it was after the trial before: a kill leaves it so or sets it anew.
    std::vector<std::optional<std::wstring>> values = complete["B"].values;
    for (int trial = 0; trial < kInstallTrials; ++trial) {
        const std::string& into = folders[trial % 2];
        const InstallRecords& written = complete[into];
        // Now and then the library goes too, so that kills also fall in its writing.
        const bool withLibrary = trial % 10 == 0;
        if (withLibrary)
            fs::remove(library);
        fs::remove_all(LinkGroup()); // links in place are kept, so they are made anew
        const auto moment = RandomMoment(random, span * (withLibrary ? 2 : 1));
        SCOPED_TRACE("trial " + std::to_string(trial) + " into " + into + ", killed after " +
                     std::to_string(moment.count()) + " µs");
        const ChildEnd end = Run(Install(into), package, moment);
        if (!end.killed) {
            ASSERT_EQ(end.status, 0) << ReadHostFile(OutputFile());
        }

        ExpectWholeHives(Root());
        if (HostPathExists(library)) {
            EXPECT_TRUE(ReadHostFile(library) == librarySource) << "the library is cut short";
        }
        const InstallRecords now = Read(into);
        for (std::size_t i = 0; i < now.values.size(); ++i)
            ExpectOldOrNew(now.values[i], values[i], *written.values[i],
                           platform::WideToUtf8(kRecordedValues[i].name));
        values = now.values;
        for (std::size_t i = 0; i < now.linkTargets.size(); ++i)
            ExpectOldOrNew(now.linkTargets[i], {}, *written.linkTargets[i], kGameLinks[i]);
        // The folder's own files: from the install before into it, or this one's.
        if (now.uninstallItems) {
            EXPECT_EQ(now.uninstallItems, written.uninstallItems);
        }
        if (now.channel) {
            EXPECT_EQ(now.channel, written.channel);
        }

        // Every fourth trial, and after the last, the next install into the same folder
        // completes, records everything and leaves no temporary of those killed there.
        if (trial % 4 == 3 || trial == kInstallTrials - 1) {
            if (end.killed) {
                ASSERT_TRUE(Complete(Install(into), package));
            }
            const InstallRecords after = Read(into);
            EXPECT_EQ(after.values, written.values);
            EXPECT_EQ(after.linkTargets, written.linkTargets);
            EXPECT_EQ(after.uninstallItems, written.uninstallItems);
            EXPECT_EQ(after.channel, written.channel);
            EXPECT_EQ(ReadHostFile(library), librarySource);
            values = after.values;
            // The other game folder waits for an install into it.
            const std::string other = GameFolder(folders[(trial + 1) % 2]);
            std::vector<std::string> left = Temporaries(Root());
            std::erase_if(left, [&](const std::string& path) { return path.starts_with(other); });
            EXPECT_EQ(left, std::vector<std::string>{});
            ExpectNoTemporaries(Root(), {package});
        }
        if (HasFailure())
            return;
    }
}

// What an installer killed in the middle of writing leaves, the next install clears: the
// files of dead processes go, those of a live one (this test's) stay.
TEST_F(SilentInstallCrashTest, TheNextInstallClearsWhatAKilledOneLeft) {
    ASSERT_TRUE(Complete(Install("A"), package));
    const pid_t dead = fork();
    if (dead == 0)
        _exit(0);
    ASSERT_GT(dead, 0);
    waitpid(dead, nullptr, 0);
    const std::string local = Host(*platform::SpecialFolderPath(CSIDL_LOCAL_APPDATA));
    const std::string cache = Host(*platform::SpecialFolderPath(CSIDL_PROGRAM_FILES)) + "/cache";
    const std::string leftovers[] = {
        local + "/tempurl-%.lnk",                    // a link not yet copied into place
        local + "/tempurl-%.lnk.tmp-%-0",            // that link while it was written
        cache + "/tempurl-%.lnk",                    // the second place for it
        package + "/7z.dll.tmp-%",                   // the library, though it is in place
        Root() + "/user.reg.tmp-%-4",                // a hive
        GameFolder("A") + "/Unist.xml.tmp-%-1",      // the uninstall list
        GameFolder("A") + "/gametarvel.dat.tmp-%-2", // the channel mark
    };
    std::vector<std::string> planted;
    for (const pid_t owner : {dead, getpid()})
        for (const std::string& leftover : leftovers) {
            planted.push_back(std::regex_replace(leftover, std::regex("%"), std::to_string(owner)));
            fs::create_directories(fs::path(planted.back()).parent_path());
            WriteHostFile(planted.back(), "cut short");
        }
    ASSERT_TRUE(Complete(Install("A"), package));
    for (std::size_t i = 0; i < planted.size(); ++i)
        EXPECT_EQ(HostPathExists(planted[i]), i >= std::size(leftovers)) << planted[i];
}

} // namespace
