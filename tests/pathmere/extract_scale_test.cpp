// Extraction into one folder must not read that folder again for every item it writes.
#include "buildpackage/pathmere/extract_archive.h"

#include "buildpackage/pathmere/pathmere_wnd.h"
#include "platform/host/path_mapping.h"
#include "platform/host/text_encoding.h"
#include "support/temp_prefix.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

namespace fs = std::filesystem;
using testing_support::ReadHostFile;
using testing_support::WriteHostFile;

namespace {

const std::wstring kLibrary = L"Z:\\usr\\lib\\p7zip\\7z.so";

class ExtractScaleTest : public testing_support::TempPrefixTest {
protected:
    void SetUp() override {
        TempPrefixTest::SetUp();
        window = std::make_unique<pathmere::CPathmereWnd>(L"");
    }
    void TearDown() override {
        window.reset();
        TempPrefixTest::TearDown();
    }

    // An archive, made with `7z a`, of `count` small files side by side in "Data"; its
    // Windows path.
    std::wstring PackOneFolder(int count) {
        const std::string name = "flat" + std::to_string(count);
        const std::string source = folder.Path() + "/" + name;
        for (int i = 0; i < count; ++i)
            WriteHostFile(source + "/Data/Item" + std::to_string(i) + ".txt", std::to_string(i));
        const std::string archive = source + ".7z";
        std::string command = "cd '" + source + "' && 7z a -bd '" + archive + "' Data >/dev/null";
        EXPECT_EQ(std::system(command.c_str()), 0) << command;
        return platform::HostToWindowsPath(archive);
    }

    // Extracts `archive` into C:\<out>, as the installer does after making that folder;
    // the folder reads this cost.
    std::uint64_t ScansToExtract(const std::wstring& archive, const std::string& out) {
        fs::create_directories(DriveC() + "/" + out);
        std::uint64_t before = platform::DirectoryScanCount();
        std::wstring outFolder = L"C:\\" + platform::Utf8ToWide(out) + L"\\";
        EXPECT_EQ(pathmere::ExtractArchive(kLibrary, archive, outFolder,
                                           new pathmere::MyCArchiveExtractCallback),
                  0);
        return platform::DirectoryScanCount() - before;
    }

    std::size_t FilesIn(const std::string& hostFolder) {
        std::size_t count = 0;
        for ([[maybe_unused]] const auto& entry : fs::directory_iterator(hostFolder))
            ++count;
        return count;
    }

    std::unique_ptr<pathmere::CPathmereWnd> window;
};

TEST_F(ExtractScaleTest, FolderReadsDoNotGrowWithTheItemsOfOneFolder) {
    std::wstring small = PackOneFolder(500);
    std::wstring large = PackOneFolder(2000);

    std::uint64_t smallScans = ScansToExtract(small, "small");
    std::uint64_t largeScans = ScansToExtract(large, "large");
    EXPECT_EQ(FilesIn(DriveC() + "/small/Data"), 500u);
    EXPECT_EQ(FilesIn(DriveC() + "/large/Data"), 2000u);
    EXPECT_EQ(ReadHostFile(DriveC() + "/large/Data/Item1999.txt"), "1999");
    EXPECT_LE(largeScans, smallScans + 2);

    // Extracting again over the files: each is removed and written anew.
    std::uint64_t againScans = ScansToExtract(large, "large");
    EXPECT_EQ(FilesIn(DriveC() + "/large/Data"), 2000u);
    EXPECT_LE(againScans, smallScans + 2);
}

} // namespace
