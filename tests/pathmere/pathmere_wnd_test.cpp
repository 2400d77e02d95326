// The installer window's own state: its fields as constructed, the progress texts that
// the worker writes and the window reads, and the uninstall item list.
#include "buildpackage/pathmere/pathmere_wnd.h"

#include "buildpackage/pathmere/file_helpers.h"
#include "buildpackage/pathmere/install_worker.h"
#include "platform/host/module.h"
#include "platform/host/path_mapping.h"
#include "platform/host/text_encoding.h"
#include "platform/user/window.h"
#include "support/temp_prefix.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <thread>
#include <tuple>

using namespace pathmere;

namespace {

class PathmereWndTest : public testing_support::TempPrefixTest {};

TEST_F(PathmereWndTest, ConstructionSetsTheInitialFieldsAndTheMainWindow) {
    HWND hwnd = nullptr;
    {
        CPathmereWnd window(L"D:\\Games\\Demo\\");
        hwnd = window.GetSafeHwnd();
        ASSERT_TRUE(IsWindow(hwnd));
        EXPECT_FALSE(window.IsWindowVisible());
        EXPECT_EQ(mainWindow, &window);

        std::wstring moduleDirectory;
        GetModuleDirectory(moduleDirectory);
        EXPECT_EQ(window.exeFolder, moduleDirectory);
        EXPECT_EQ(window.installFolder, L"D:\\Games\\Demo\\");
        EXPECT_EQ(window.progressCaption, L"安装进度");
        EXPECT_EQ(window.progressPercent, L"");
        EXPECT_EQ(window.GetMarkerFile(), L"");
        EXPECT_EQ(window.GetPackageFolder(), L"");
        EXPECT_EQ(std::tie(window.installSucceeded, window.closeWhenDone, window.failureCount,
                           window.siteVariant, window.currentPage),
                  std::make_tuple(0, 0, 0, 0, 0));
        EXPECT_EQ(window.progressReporting, 0);
        EXPECT_EQ(window.worker, nullptr);
        EXPECT_EQ(window.loadingDialog, nullptr);
        EXPECT_TRUE(window.uninstallItems.empty());
        EXPECT_TRUE(window.scriptVariables.empty());
        PackageInfo info = window.GetPackageInfo();
        EXPECT_EQ(info.name + info.GameName + info.FileName + info.GameId + info.ico + info.CanShu,
                  L"");
        EXPECT_EQ(info.sizeText, L"未知");
        EXPECT_EQ(info.popularityText, L"未知");
        EXPECT_EQ(info.languageText, L"简体中文");
    }
    EXPECT_FALSE(IsWindow(hwnd));
    EXPECT_EQ(mainWindow, nullptr);
}

// Pointed at a package folder, the program sees itself as a copy placed there: the package
// is searched from that folder, its name picks the site, the title names the copy, and
// starting the copy starts this program with the same folder.
TEST_F(PathmereWndTest, AProgramPlacedInAPackageFolderTakesItAsItsOwn) {
    const std::string package = folder.Path() + "/Spiele/plvk_Sterne";
    std::filesystem::create_directories(package);
    struct Unplace {
        ~Unplace() { platform::PlaceModuleIn(""); }
    } unplace;
    platform::PlaceModuleIn(package + "/");

    CPathmereWnd window(L"D:\\Games\\");
    const std::wstring placed = platform::HostToWindowsPath(package) + L"\\";
    EXPECT_EQ(window.exeFolder, placed);
    EXPECT_EQ(window.siteVariant, 2);
    wchar_t title[MAX_PATH] = {};
    GetWindowTextW(window, title, MAX_PATH);
    EXPECT_EQ(title, placed + L"pathmere_tests");

    char self[PATH_MAX] = {};
    ASSERT_GT(readlink("/proc/self/exe", self, sizeof self - 1), 0);
    EXPECT_EQ(platform::PlacedModuleLaunch(title),
              (std::vector<std::string>{self, "--package", package}));
    // Windows paths match without regard to case; another program is not this one.
    std::wstring upper = title;
    for (wchar_t& c : upper)
        c = platform::ToUpperWide(c);
    EXPECT_TRUE(platform::PlacedModuleLaunch(upper));
    EXPECT_FALSE(platform::PlacedModuleLaunch(placed + L"other.exe"));
}

TEST_F(PathmereWndTest, ProgressTextPrefixesTheCaptionAndKeepsThePercentage) {
    CPathmereWnd window(L"C:\\Games\\");
    window.SetProgressText(L"45%");
    EXPECT_EQ(window.GetProgressText(), L"游戏资源导出45%");
    EXPECT_EQ(window.progressPercent, L"45%");
}

TEST_F(PathmereWndTest, ProgressTextIsNeverSeenHalfWritten) {
    CPathmereWnd window(L"C:\\Games\\");
    // Texts of different lengths, so that an unguarded copy would meet a reallocation.
    const std::wstring texts[] = {L"5%", std::wstring(200, L'9') + L"%"};
    std::atomic<bool> done = false;
    std::thread writer([&] {
        for (int i = 0; i < 20000; ++i)
            window.SetProgressText(texts[i % 2]);
        done = true;
    });
    int unexpected = 0;
    while (!done) {
        std::wstring caption = window.GetProgressText();
        if (caption != L"安装进度" && caption != L"游戏资源导出" + texts[0] &&
            caption != L"游戏资源导出" + texts[1])
            ++unexpected;
    }
    writer.join();
    EXPECT_EQ(unexpected, 0);
}

TEST_F(PathmereWndTest, UninstallItemsRecordFoldersOnceAndEverythingElseAsGiven) {
    CPathmereWnd window(L"C:\\Games\\");
    const std::pair<const wchar_t*, std::int32_t> added[] = {
        {L"", 1},
        {L"", 2},
        {L"Game", 2},
        {L"Game", 2},
        {L"game", 2},
        {L"readme.txt", 1},
        {L"readme.txt", 1},
        {L"readme.txt", 2}, // a folder named like an item
                            // of another kind
        {L"Demo", 5},
        {L"Demo", 5},
        {L"Game", 3},
    };
    for (auto [name, kind] : added)
        window.AddUninstallItem(name, kind);

    const std::pair<std::wstring, std::int32_t> expected[] = {
        {L"Game", 2}, {L"game", 2}, {L"readme.txt", 1}, {L"readme.txt", 1},
        {L"Demo", 5}, {L"Demo", 5}, {L"Game", 3},
    };
    ASSERT_EQ(window.uninstallItems.size(), std::size(expected));
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        SCOPED_TRACE(testing::Message() << "item " << i);
        EXPECT_EQ(window.uninstallItems[i].Name, expected[i].first);
        EXPECT_EQ(window.uninstallItems[i].Type, expected[i].second);
    }
    // A list replaced without AddUninstallItem is what later folders are checked against.
    window.uninstallItems = {{L"Other", 1}};
    window.AddUninstallItem(L"Game", 2);
    window.AddUninstallItem(L"Other", 2);
    ASSERT_EQ(window.uninstallItems.size(), 2u);
    EXPECT_EQ(window.uninstallItems[1].Name, L"Game");
}

// At the end of the program a worker that still runs ends with the process: no
// destructor or exit handler runs under it, and the status is the program's.
TEST_F(PathmereWndTest, AWorkerStillRunningEndsWithTheProcess) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const auto endWith = [](bool workerRuns) {
        std::atexit([] { std::fputs("exit handlers ran", stderr); });
        CPathmereWnd window(L"");
        std::atomic<bool> release = false;
        window.worker = std::make_unique<CThread>(
            [](void* flag) {
                while (!static_cast<std::atomic<bool>*>(flag)->load())
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
            },
            &release);
        window.worker->Start();
        if (!workerRuns) {
            release = true;
            window.worker->Wait();
        }
        EndProcessIfWorkerRuns(window, 1);
        std::fputs("returned", stderr);
        release = true;
        std::_Exit(2);
    };
    EXPECT_EXIT(endWith(true), testing::ExitedWithCode(1), "^$");
    EXPECT_EXIT(endWith(false), testing::ExitedWithCode(2), "^returned$");
}

} // namespace
