// The install folder: which drive the wizard proposes, what the folder box and the
// folder picker change, and what typing leaves alone.
#include "buildpackage/pathmere/install_location.h"

#include "buildpackage/pathmere/pathmere_wnd.h"
#include "platform/user/edit_control.h"
#include "support/fake_dialogs.h"
#include "support/temp_prefix.h"
#include "support/window_driver.h"

#include <gtest/gtest.h>

#include <sys/statvfs.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

using namespace pathmere;
namespace fs = std::filesystem;

namespace {

PackageInfo Named(const std::wstring& name) {
    PackageInfo info;
    info.name = name;
    return info;
}

unsigned long long FreeGiB(const std::string& hostPath) {
    struct statvfs space {};
    if (statvfs(hostPath.c_str(), &space) != 0)
        return 0;
    return static_cast<unsigned long long>(space.f_frsize) * space.f_bfree >> 30;
}

class InstallLocationTest : public testing_support::WindowTest {
protected:
    // A drive whose link points at a fresh folder under `parent` (the temporary folder by
    // default, so on the disk the test runs on).
    std::string AddDrive(char letter, const std::string& parent = "") {
        std::string target =
            (parent.empty() ? folder.Path() : parent) + "/disk_" + std::string(1, letter);
        fs::create_directories(target);
        made.push_back(target);
        AddDriveLink(letter, target);
        return target;
    }
    void AddDriveLink(char letter, const std::string& target) {
        fs::create_symlink(target, Root() + "/dosdevices/" + std::string(1, letter) + ":");
    }
    void TearDown() override {
        std::error_code ignored;
        for (const std::string& path : made)
            fs::remove_all(path, ignored);
        WindowTest::TearDown();
    }

    std::vector<std::string> made;
};

TEST_F(InstallLocationTest, DefaultFolderGoesOnTheRoomiestDriveOtherThanC) {
    // A new prefix has C: and Z: (the host's root, a network door): C: is the fallback.
    window->StorePackageInfo(Named(L"Demo Game"));
    EXPECT_EQ(window->GetDefaultInstallFolder(), L"C:\\Game\\Demo Game");

    // A drive whose folder is gone has no free space to report and is passed over.
    AddDriveLink('f', folder.Path() + "/missing");
    EXPECT_EQ(window->GetDefaultInstallFolder(), L"C:\\Game\\Demo Game");

    ASSERT_GE(FreeGiB(folder.Path()), 1u) << "the test needs a gibibyte free";
    // D: and E: on the same disk have the same free space: the earlier letter wins.
    AddDrive('e');
    AddDrive('d');
    EXPECT_EQ(window->GetDefaultInstallFolder(), L"D:\\Game\\Demo Game");

    window->StorePackageInfo({});
    EXPECT_EQ(window->GetDefaultInstallFolder(), L"D:\\Game\\");
}

TEST_F(InstallLocationTest, MoreWholeGibibytesBeatAnEarlierLetter) {
    // Two disks of different free space: the memory file system and the test's own.
    const std::string shm = "/dev/shm";
    unsigned long long shmGiB = FreeGiB(shm), tmpGiB = FreeGiB(folder.Path());
    if (!fs::is_directory(shm) || shmGiB == tmpGiB || std::min(shmGiB, tmpGiB) < 1)
        GTEST_SKIP() << "needs two disks with different free gibibytes";
    AddDrive('d', shm);
    AddDrive('e');
    window->StorePackageInfo(Named(L"X"));
    EXPECT_EQ(window->GetDefaultInstallFolder(), shmGiB > tmpGiB ? L"D:\\Game\\X" : L"E:\\Game\\X");
}

class FolderBoxTest : public InstallLocationTest {
protected:
    void SetUp() override {
        InstallLocationTest::SetUp();
        window->BuildControls();
        ASSERT_NE(window->folderEdit, nullptr);
        window->SetInstallFolder(L"D:\\Game\\Demo");
    }
    std::wstring BoxText() const {
        WCHAR text[300] = {};
        GetWindowTextW(window->folderEdit, text, 300);
        return text;
    }
};

TEST_F(FolderBoxTest, PickedFolderIsTakenAsReturnedAndNothingElseChangesIt) {
    EXPECT_EQ(BoxText(), L"D:\\Game\\Demo");

    // Cancelled, or a folder without a file-system path: nothing changes.
    testing_support::FakeDialogs dialogs;
    dialogs.pickedFolder = std::nullopt;
    window->BrowseInstallFolder();
    dialogs.pickedFolder = L"";
    window->BrowseInstallFolder();
    EXPECT_EQ(std::make_pair(window->installFolder, BoxText()),
              std::make_pair(std::wstring(L"D:\\Game\\Demo"), std::wstring(L"D:\\Game\\Demo")));

    // A drive root comes back without any "Game" part.
    for (const wchar_t* picked : {L"E:\\", L"D:\\Games"}) {
        dialogs.pickedFolder = picked;
        window->BrowseInstallFolder();
        EXPECT_EQ(window->installFolder, picked);
        EXPECT_EQ(BoxText(), picked);
    }
}

TEST_F(FolderBoxTest, TypingStaysInTheBox) {
    platform::EditTextTyped(window->folderEdit, L"F:\\Elsewhere");
    EXPECT_EQ(BoxText(), L"F:\\Elsewhere");
    EXPECT_EQ(window->installFolder, L"D:\\Game\\Demo");
}

} // namespace
