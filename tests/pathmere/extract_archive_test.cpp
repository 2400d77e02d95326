/*
 * Checks the installer's 7z extraction through the host's p7zip library. Archives are packed with
 * the 7z command under a temporary prefix, extracted by ExtractArchive into a folder of drive C,
 * and the written tree, uninstall items, progress messages and callback reports are compared with
 * what was packed. The fixture builds a fresh window for each test, which receives the progress
 * messages and collects the uninstall items. ExtractWith runs one extraction with a chosen
 * PATHMERE_THREADS value and gathers everything visible into an Outcome, so runs with one and two
 * workers can be compared. The tests without the fixture call the block planner, the path checks
 * and the interface identifiers directly on hand-made inputs.
 */
#include "buildpackage/pathmere/extract_archive.h"

#include "buildpackage/pathmere/block_plan.h"

#include "buildpackage/pathmere/file_helpers.h"
#include "buildpackage/pathmere/pathmere_wnd.h"
#include "platform/host/last_error.h"
#include "platform/host/library.h"
#include "platform/host/path_mapping.h"
#include "platform/host/text_encoding.h"
#include "platform/user/window.h"
#include "support/scoped_env.h"
#include "support/temp_prefix.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using pathmere::__UNISTINFO;
using pathmere::ComPtr;
using pathmere::ExtractArchive;
using pathmere::MyCArchiveExtractCallback;
using testing_support::HostPathExists;
using testing_support::ReadHostFile;
using testing_support::ScopedEnv;
using testing_support::WriteHostFile;

namespace {

// The host's p7zip library, named by a Windows path; most tests load it directly instead of the
// copy the installer writes from its resource.
const std::wstring kLibrary = L"Z:\\usr\\lib\\p7zip\\7z.so";

// Deterministic noise: the same size and seed always give the same bytes, so a test can rebuild an
// expected file instead of keeping it, as the two-worker test does for intro.bin; such data hardly
// packs.
std::string RandomBytes(std::size_t size, unsigned seed) {
    std::mt19937 generator(seed);
    std::string bytes(size, '\0');
    for (char& byte : bytes)
        byte = static_cast<char>(generator());
    return bytes;
}

// Bitwise CRC-32 with the reflected polynomial 0xEDB88320, starting from all ones and inverted at
// the end, the checksum the 7z start header and header carry; StoredArchive needs it to re-seal a
// header it has edited.
std::uint32_t Crc32(const std::string& bytes) {
    std::uint32_t crc = 0xFFFFFFFF;
    for (unsigned char byte : bytes) {
        crc ^= byte;
        // Per bit: shift right, and when the dropped bit was 1 the mask 0 - 1 is all ones, so the
        // polynomial is XORed in; when it was 0 the mask is 0 and nothing is.
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xEDB88320 & (0 - (crc & 1)));
    }
    return ~crc;
}

// Overwrites four bytes at `at` with `value`, lowest byte first; the string must already hold at +
// 4 bytes.
void PutLittleEndian32(std::string& bytes, std::size_t at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i)
        bytes[at + i] = static_cast<char>(value >> (8 * i));
}

// Builds the value from the most significant byte (at + 7) down, so the bytes 01 00 00 00 00 00 00
// 00 give 1.
std::uint64_t GetLittleEndian64(const std::string& bytes, std::size_t at) {
    std::uint64_t value = 0;
    for (int i = 7; i >= 0; --i)
        value = value << 8 | static_cast<unsigned char>(bytes[at + i]);
    return value;
}

// An archive stored with the Copy method and a plain header: the first item's data
// begins right after the 32-byte start header, and the header names each folder's coder
// as the bytes 01 01 00 (one coder, a one-byte id, id 00 for Copy).
struct StoredArchive {
    std::string bytes;
    // The header's offset is stored at byte 12 and counts from the end of the 32-byte start
    // header, hence the 32 added.
    std::size_t headerStart() const { return 32 + GetLittleEndian64(bytes, 12); }
    // The header's length, stored at byte 20 of the start header.
    std::size_t headerSize() const { return GetLittleEndian64(bytes, 20); }
    // The first item's coder becomes one the library does not know.
    void UnknownMethod() {
        // The search starts at the header so that matching bytes inside the stored file data are
        // not taken; the first match is the first folder's coder, and its third byte is the method
        // id.
        std::size_t coder = bytes.find(std::string("\x01\x01\x00", 3), headerStart());
        bytes[coder + 2] = '\x7F';
        // The header's CRC at bytes 28 to 31 must be written first: it lies inside bytes 12 to 31,
        // which the start header's CRC at byte 8 covers, so the other order would leave the start
        // CRC stale and the archive would not open at all.
        PutLittleEndian32(bytes, 28, Crc32(bytes.substr(headerStart(), headerSize())));
        PutLittleEndian32(bytes, 8, Crc32(bytes.substr(12, 20)));
    }
    // With Copy the first item's bytes start at 32 unchanged, so inverting byte 32 damages only
    // a.txt's data: its stored CRC no longer matches while the headers still open.
    void FlipFirstDataByte() { bytes[32] = static_cast<char>(~bytes[32]); }
};

// Words drawn from a few: text that packs well but keeps the decoder busy a while.
std::string WordText(std::size_t size, unsigned seed) {
    // A handful of short words, so the text has few distinct symbols and compresses well while
    // still taking the decoder some time.
    static const char* const words[] = {"level ", "texture ", "0.125 ",
                                        "true ",  "sound ",   "model\n"};
    std::mt19937 generator(seed);
    std::string text;
    // Whole words are appended until the size is reached, then the last word is cut, so the result
    // is exactly `size` bytes.
    while (text.size() < size)
        text += words[generator() % std::size(words)];
    text.resize(size);
    return text;
}

// The text `times` times over; "pak data " 40'000 times gives 360'000 bytes that pack very small.
std::string Repeated(const std::string& text, std::size_t times) {
    std::string bytes;
    for (std::size_t i = 0; i < times; ++i)
        bytes += text;
    return bytes;
}

using Items = std::vector<std::pair<std::wstring, std::int32_t>>;

// Counts its own destruction, to see that a callback handed over is freed.
class CountedCallback : public MyCArchiveExtractCallback {
public:
    // `destroyed` is held by reference, so the counter must outlive the callback; the destructor
    // adds one, letting a test see that ExtractArchive released the callback exactly once.
    explicit CountedCallback(int& destroyed) : destroyed(destroyed) {}
    ~CountedCallback() override { ++destroyed; }

private:
    int& destroyed;
};

// One item as `7z l -slt` lists it, in archive order.
struct ListedItem {
    std::string path;
    // Empty for items that 7z lists with no block number, such as folders and empty files.
    std::optional<int> block;
    // Bytes this item adds to its block's packed size; summed per block they give each block's
    // extent in the archive file.
    std::uint64_t packedSize = 0;
    std::uint64_t size = 0;
};

// Everything the installer's callback is told, and the thread it is told on.
class RecordingCallback : public MyCArchiveExtractCallback {
public:
    // Each override records the calling thread and the value, then forwards to the base, so
    // progress messages and uninstall items still come about as in the installer.
    HRESULT SetTotal(pathmere::UInt64 totalBytes) override {
        threads.insert(std::this_thread::get_id());
        totals.push_back(totalBytes);
        return MyCArchiveExtractCallback::SetTotal(totalBytes);
    }
    HRESULT SetCompleted(const pathmere::UInt64* completeValue) override {
        threads.insert(std::this_thread::get_id());
        // A null pointer is passed on to the base but not recorded.
        if (completeValue)
            completed.push_back(*completeValue);
        return MyCArchiveExtractCallback::SetCompleted(completeValue);
    }
    void ReportExtractedItem(const std::wstring& path) override {
        threads.insert(std::this_thread::get_id());
        reported.push_back(path);
        MyCArchiveExtractCallback::ReportExtractedItem(path);
    }

    std::set<std::thread::id> threads;
    std::vector<pathmere::UInt64> totals;
    std::vector<pathmere::UInt64> completed;
    std::vector<std::wstring> reported;
};

// What one extraction showed to the outside, to compare runs with different workers.
struct Outcome {
    // Stays -1 unless ExtractArchive has returned.
    int result = -1;
    std::uint64_t errorCount = 0;
    std::string lines;
    std::vector<std::wstring> reported;
    Items uninstallItems;
    std::vector<pathmere::UInt64> totals;
    std::vector<pathmere::UInt64> completed;
    std::vector<WPARAM> percents;
    std::set<std::thread::id> callbackThreads;
    // Relative path to what is there: a folder, or a file's mode, time and bytes.
    std::map<std::string, std::string> tree;
};

// Walks every entry below `root`. lstat describes a link as itself rather than its target, and the
// time is whole seconds, so trees from different runs and folders can be compared directly.
std::map<std::string, std::string> TreeOf(const std::string& root) {
    std::map<std::string, std::string> tree;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        std::string name = fs::relative(entry.path(), root).string();
        if (entry.is_directory()) {
            tree[name] = "folder";
            continue;
        }
        struct stat info;
        EXPECT_EQ(lstat(entry.path().c_str(), &info), 0);
        tree[name] = "file " + std::to_string(info.st_mode) + " " +
                     std::to_string(info.st_mtim.tv_sec) + " " + ReadHostFile(entry.path());
    }
    return tree;
}

class ExtractArchiveTest : public testing_support::TempPrefixTest {
protected:
    // A new window for each test, so uninstall items and queued messages do not carry over from
    // another test.
    void SetUp() override {
        TempPrefixTest::SetUp();
        window = std::make_unique<pathmere::CPathmereWnd>(L"");
        fs::create_directories(Source());
        // The installer makes the output folder before it extracts anything.
        fs::create_directories(OutHost());
    }
    void TearDown() override {
        window.reset();
        TempPrefixTest::TearDown();
    }

    // Where archive content is laid out on the host before packing.
    std::string Source() const { return folder.Path() + "/src"; }
    std::string OutHost() const { return DriveC() + "/out"; }

    // Runs a shell command in Source() and fails the test when it fails.
    void Shell(const std::string& command) {
        // C.UTF-8 makes 7z read and write non-ASCII names as UTF-8; its own output is discarded,
        // and only the exit status counts.
        std::string line = "cd '" + Source() + "' && (LC_ALL=C.UTF-8 " + command + ") >/dev/null";
        ASSERT_EQ(std::system(line.c_str()), 0) << line;
    }
    // Packs `items` of Source() with `7z a` into a new archive; its Windows path.
    std::wstring Pack(const std::string& name, const std::string& items,
                      const std::string& switches = "") {
        std::string archive = folder.Path() + "/" + name;
        // `switches` goes before the archive name, where 7z reads it as options; items are passed
        // as given, so callers quote names that hold shell characters.
        Shell("7z a -bd " + switches + " '" + archive + "' " + items);
        return platform::HostToWindowsPath(archive);
    }

    // The window's uninstall items in their order, and sorted by name.
    Items UninstallItems() const {
        Items items;
        for (const __UNISTINFO& item : window->uninstallItems)
            items.emplace_back(item.Name, item.Type);
        return items;
    }
    Items SortedUninstallItems() const {
        Items items = UninstallItems();
        std::sort(items.begin(), items.end());
        return items;
    }

    // The progress messages posted to the window so far, taken off its queue.
    std::vector<MSG> TakeProgressMessages() {
        std::vector<MSG> messages;
        MSG message;
        // Takes every message whose id lies between the two progress ids inclusive, for this
        // window only, in the order they were posted.
        while (PeekMessageW(&message, *window, pathmere::WM_EXTRACTION_PROGRESS,
                            pathmere::WM_PROGRESS_TEXT_CHANGED, PM_REMOVE))
            messages.push_back(message);
        return messages;
    }

    // The three items of a small game, without entries for their folders.
    std::wstring PackGame() {
        // a.exe is 200'000 random bytes and b.pak is text that packs small, so the archive holds
        // both kinds of data.
        WriteHostFile(Source() + "/Game/bin/a.exe", RandomBytes(200'000, 1));
        WriteHostFile(Source() + "/Game/data/b.pak", Repeated("pak data ", 40'000));
        WriteHostFile(Source() + "/readme.txt", "read me\n");
        // Dated in the past, so that a file that does not get its time is seen.
        for (const char* item : {"/Game/bin/a.exe", "/Game/data/b.pak", "/readme.txt"})
            fs::last_write_time(Source() + item, fs::file_time_type::clock::now() - 1000h);
        // Only the three file paths are named, so the archive has no folder entries; the uninstall
        // items then show Game with type 2, where a listed folder item gets 1.
        return Pack("game.7z", "Game/bin/a.exe Game/data/b.pak readme.txt");
    }
    void ExpectGameExtracted(const std::string& out) {
        using std::chrono::floor, std::chrono::seconds;
        for (const char* item : {"/Game/bin/a.exe", "/Game/data/b.pak", "/readme.txt"}) {
            EXPECT_EQ(ReadHostFile(out + item), ReadHostFile(Source() + item)) << item;
            // Compared at whole-second precision; the files are 1000 hours old, so a file left
            // with the extraction's own time differs by far more.
            EXPECT_EQ(floor<seconds>(fs::last_write_time(out + item)),
                      floor<seconds>(fs::last_write_time(Source() + item)))
                << item;
        }
    }

    // A game whose items lie in several solid blocks (checked), with folders and an
    // empty file that lie in none, and one top-level folder spread over every block.
    // The noise, last in the archive, packs largest and is taken up first: the workers
    // finish their items out of archive order.
    std::wstring PackBlocks() {
        WriteHostFile(Source() + "/Docs/readme.txt", "read me\n");
        WriteHostFile(Source() + "/Game/data/c.pak", WordText(1'500'000, 21));
        WriteHostFile(Source() + "/Game/data/d.pak", WordText(1'200'000, 22));
        WriteHostFile(Source() + "/Game/data/empty.dat", "");
        fs::create_directories(Source() + "/Game/logs");
        WriteHostFile(Source() + "/Game/video/intro.bin", RandomBytes(1'500'000, 12));
        WriteHostFile(Source() + "/top.txt", "top\n");
        // Every entry, including the empty folder Game/logs, is dated 1000 hours back, so times
        // that are not restored show up in the compared trees.
        for (const auto& entry : fs::recursive_directory_iterator(Source()))
            fs::last_write_time(entry.path(), fs::file_time_type::clock::now() - 1000h);
        // -ms=1m caps solid blocks at one megabyte of input, so the 2.7 MB of word text and the
        // 1.5 MB of noise are split over several blocks; the check below wants at least three.
        std::wstring archive = Pack("blocks.7z", "Game Docs top.txt", "-ms=1m");
        std::set<int> blocks;
        for (const ListedItem& item : List(archive))
            if (item.block)
                blocks.insert(*item.block);
        EXPECT_GE(blocks.size(), 3u);
        return archive;
    }

    // Parses `7z l -slt` output into items in archive order; Host turns the Windows path back into
    // a host path for 7z.
    std::vector<ListedItem> List(const std::wstring& archive) {
        std::string listing = folder.Path() + "/listing.txt";
        // The listing goes to a file because Shell discards standard output.
        Shell("7z l -slt '" + Host(archive) + "' > '" + listing + "'");
        std::vector<ListedItem> items;
        std::ifstream in(listing);
        // Item records come only after the "----------" line; the lines above it describe the
        // archive itself.
        bool inItems = false;
        for (std::string line; std::getline(in, line);) {
            auto value = [&line](const std::string& key) -> std::optional<std::string> {
                if (line.rfind(key + " = ", 0) != 0)
                    return std::nullopt;
                return line.substr(key.size() + 3);
            };
            // Each "Path" line opens a new item, and the keys after it fill that item; a key with
            // an empty value, such as a folder's Block, leaves the default.
            if (line == "----------")
                inItems = true;
            else if (!inItems)
                continue;
            else if (std::optional<std::string> path = value("Path"))
                items.push_back({*path, std::nullopt, 0, 0});
            else if (std::optional<std::string> block = value("Block"); block && !block->empty())
                items.back().block = std::stoi(*block);
            else if (std::optional<std::string> packed = value("Packed Size");
                     packed && !packed->empty())
                items.back().packedSize = std::stoull(*packed);
            else if (std::optional<std::string> size = value("Size"); size && !size->empty())
                items.back().size = std::stoull(*size);
        }
        return items;
    }

    // Extracts `archive` into C:\<out> with PATHMERE_THREADS set to `threads`.
    Outcome ExtractWith(const char* threads, const std::wstring& archive, const char* out) {
        // The variable is restored when scopedThreads ends, which is after the extraction and the
        // collection below.
        ScopedEnv scopedThreads("PATHMERE_THREADS", threads);
        // Clears uninstall items and drains progress messages left from earlier runs, so the
        // outcome holds only this extraction's.
        window->uninstallItems.clear();
        window->progressReporting = 1;
        TakeProgressMessages();
        fs::create_directories(DriveC() + "/" + out);
        // Held by a ComPtr so the callback outlives ExtractArchive, which frees the callback it is
        // handed, and its records can still be read afterwards.
        ComPtr<RecordingCallback> callback(new RecordingCallback);
        Outcome outcome;
        // Standard output is captured because ExtractArchive prints a line for each item, such as
        // "Extracting  Docs", and the lines of the two runs must match.
        testing::internal::CaptureStdout();
        outcome.result =
            ExtractArchive(kLibrary, archive, L"C:\\" + platform::Utf8ToWide(out), callback.Get());
        outcome.lines = testing::internal::GetCapturedStdout();
        outcome.errorCount = callback->errorCount;
        outcome.reported = callback->reported;
        outcome.uninstallItems = UninstallItems();
        outcome.totals = callback->totals;
        outcome.completed = callback->completed;
        outcome.callbackThreads = callback->threads;
        for (const MSG& message : TakeProgressMessages())
            if (message.message == pathmere::WM_EXTRACTION_PROGRESS)
                outcome.percents.push_back(message.wParam);
        // Trees of different output folders compare equal because TreeOf keys them by relative
        // path.
        outcome.tree = TreeOf(DriveC() + "/" + out);
        return outcome;
    }

    // Both runs showed the same to the outside, the second's progress rising to 100.
    void ExpectSameOutcome(const Outcome& one, const Outcome& two) {
        EXPECT_EQ(two.result, one.result);
        EXPECT_EQ(two.errorCount, one.errorCount);
        EXPECT_EQ(two.lines, one.lines);
        EXPECT_EQ(two.reported, one.reported);
        EXPECT_EQ(two.uninstallItems, one.uninstallItems);
        EXPECT_EQ(two.tree, one.tree);
        EXPECT_EQ(two.totals, one.totals);
        // Every callback of the second run must arrive on the test's own thread, even when two
        // workers decode.
        EXPECT_EQ(two.callbackThreads, std::set{std::this_thread::get_id()});
        ASSERT_FALSE(two.completed.empty());
        // Progress need not match step for step between runs; it must start at 0, never fall, and
        // end where the one-worker run ended.
        EXPECT_EQ(two.completed.front(), 0u);
        EXPECT_TRUE(std::is_sorted(two.completed.begin(), two.completed.end()));
        EXPECT_EQ(two.completed.back(), one.completed.back());
        ASSERT_FALSE(two.percents.empty());
        // Percentages likewise start at 0, never fall and reach exactly 100.
        EXPECT_EQ(two.percents.front(), 0u);
        EXPECT_TRUE(std::is_sorted(two.percents.begin(), two.percents.end()));
        EXPECT_EQ(two.percents.back(), 100u);
    }

    std::unique_ptr<pathmere::CPathmereWnd> window;
};

TEST_F(ExtractArchiveTest, ExtractsItemsAndReportsEachTopLevelNameOnce) {
    std::wstring archive = PackGame();
    // The library as the installer provides it: written from the executable's resource.
    fs::create_directories(DriveC() + "/pkg");
    // The library written from the executable's DLL resource, as the installer does, instead of
    // the host library.
    ASSERT_TRUE(pathmere::WriteResourceToFile(L"C:\\pkg\\7z.dll", L"DLL", 147));

    EXPECT_EQ(
        ExtractArchive(L"C:\\pkg\\7z.dll", archive, L"C:\\out\\", new MyCArchiveExtractCallback),
        0);
    ExpectGameExtracted(OutHost());
    // Game gets type 2 because only paths inside it were packed; readme.txt, a top-level file,
    // gets 1. Each top-level name appears once although Game holds two files.
    EXPECT_EQ(SortedUninstallItems(), (Items{{L"Game", 2}, {L"readme.txt", 1}}));
}

TEST_F(ExtractArchiveTest, FolderItemListedBeforeItsContentIsReportedAsItself) {
    WriteHostFile(Source() + "/Game/bin/a.exe", "a");
    WriteHostFile(Source() + "/Game/data/b.pak", "b");
    // Packing the folder makes 7z list Game itself before its content.
    std::wstring archive = Pack("tree.7z", "Game");

    EXPECT_EQ(ExtractArchive(kLibrary, archive, L"C:\\out\\", new MyCArchiveExtractCallback), 0);
    EXPECT_EQ(ReadHostFile(OutHost() + "/Game/data/b.pak"), "b");
    // Here Game is reported once, with type 1, as the listed folder item.
    EXPECT_EQ(UninstallItems(), (Items{{L"Game", 1}}));
}

TEST_F(ExtractArchiveTest, ReplacesReadOnlyFileWhateverTheFolderSpelling) {
    std::wstring archive = PackGame();
    // With and without a trailing backslash: the "outGame" checks below catch an output path
    // joined to item names without a separator.
    for (const wchar_t* out : {L"C:\\out", L"C:\\out\\"}) {
        SCOPED_TRACE(platform::WideToUtf8(out));
        fs::remove_all(OutHost());
        WriteHostFile(OutHost() + "/readme.txt", "old text");
        // A read-only file in the way must be replaced by the archive's readme.txt.
        fs::permissions(OutHost() + "/readme.txt", fs::perms(0444));

        // A null callback is accepted, and extraction still returns 0.
        EXPECT_EQ(ExtractArchive(kLibrary, archive, out, nullptr), 0);
        ExpectGameExtracted(OutHost());
        EXPECT_FALSE(HostPathExists(DriveC() + "/outGame"));
        EXPECT_FALSE(HostPathExists(DriveC() + "/outreadme.txt"));
    }
}

TEST_F(ExtractArchiveTest, ItemNamesBecomeWindowsNames) {
    struct Case {
        const char* pack;     // run in Source(); makes a.7z beside it
        const char* fileName; // what appears in the output folder
        const char* content;
    } cases[] = {
        // Outside the BMP: the library hands over UTF-16 surrogates.
        {"printf x > '😀 ü.txt' && 7z a ../a.7z '😀 ü.txt'", "😀 ü.txt", "x"},
        // Packed from standard input, the item has no name of its own.
        {"printf y | 7z a -si ../a.7z", "[Content]", "y"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fileName);
        fs::remove(folder.Path() + "/a.7z");
        fs::remove_all(OutHost());
        fs::create_directories(OutHost());
        // Each case packs its own a.7z one folder above Source(), which is why the old one was
        // removed first.
        Shell(c.pack);

        std::wstring archive = platform::HostToWindowsPath(folder.Path() + "/a.7z");
        EXPECT_EQ(ExtractArchive(kLibrary, archive, L"C:\\out\\", nullptr), 0);
        // The emoji needs a surrogate pair in UTF-16; reading the file back under its real name
        // shows the pair was joined before the host name was made.
        EXPECT_EQ(ReadHostFile(OutHost() + "/" + c.fileName), c.content);
    }
}

TEST_F(ExtractArchiveTest, EveryFailureReturnsOneAndFreesTheCallback) {
    std::wstring good = PackGame();
    WriteHostFile(Source() + "/secret.txt", "secret");
    // -mhe=on encrypts the header too, so the archive cannot even be listed without the password;
    // locked.7z encrypts only the data, so it opens and its item fails when decoded.
    std::wstring sealed = Pack("sealed.7z", "secret.txt", "-pSecret -mhe=on");
    std::wstring locked = Pack("locked.7z", "secret.txt", "-pSecret");
    std::string whole = ReadHostFile(Host(good));
    // The first half of a valid archive: the header it points to lies beyond the end of the file.
    WriteHostFile(folder.Path() + "/truncated.7z", whole.substr(0, whole.size() / 2));
    WriteHostFile(folder.Path() + "/text.7z", "this is not an archive\n");
    WriteHostFile(folder.Path() + "/fake.so", "not a library either\n");
    auto windows = [this](const char* name) {
        return platform::HostToWindowsPath(folder.Path() + "/" + name);
    };

    struct Case {
        const char* what;
        std::wstring library;
        std::wstring archive;
    } cases[] = {
        {"missing library", L"C:\\nowhere\\7z.dll", good},
        {"library that does not load", windows("fake.so"), good},
        {"missing archive", kLibrary, windows("missing.7z")},
        {"not a 7z archive", kLibrary, windows("text.7z")},
        {"truncated archive", kLibrary, windows("truncated.7z")},
        {"encrypted headers", kLibrary, sealed},
        {"encrypted content", kLibrary, locked},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        int destroyed = 0;
        // Each case must return 1 and destroy the callback exactly once, whether loading the
        // library, opening the archive or decoding failed.
        EXPECT_EQ(
            ExtractArchive(c.library, c.archive, L"C:\\out\\", new CountedCallback(destroyed)), 1);
        EXPECT_EQ(destroyed, 1);
    }
}

TEST_F(ExtractArchiveTest, ProgressPostsPercentOfKnownTotal) {
    struct Case {
        pathmere::UInt64 total;
        pathmere::UInt64 completed;
        WPARAM percent;
        const wchar_t* text;
    } cases[] = {
        {1000, 0, 0, L"0%"},
        {1000, 333, 33, L"33%"},
        {1000, 999, 99, L"99%"},
        {1000, 1000, 100, L"100%"},
        {5ull << 30, 4ull << 30, 80, L"80%"}, // beyond 32 bits
        {0, 0, 100, L"100%"},                 // nothing to extract is done at once
    };
    ComPtr<MyCArchiveExtractCallback> callback(new MyCArchiveExtractCallback);
    window->progressReporting = 1;
    // The SetTotal and SetCompleted pair of each case must post exactly two messages, a percent
    // and then a text change. The percent is completed * 100 / total rounded down: 333 of 1000
    // gives 33, 999 gives 99, and 4 GiB of 5 GiB gives 80, which needs the product kept in 64
    // bits.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        callback->SetTotal(c.total);
        callback->SetCompleted(&c.completed);

        std::vector<MSG> messages = TakeProgressMessages();
        ASSERT_EQ(messages.size(), 2u);
        EXPECT_EQ(messages[0].message, pathmere::WM_EXTRACTION_PROGRESS);
        EXPECT_EQ(messages[0].wParam, c.percent);
        EXPECT_EQ(messages[0].lParam, 0);
        EXPECT_EQ(messages[1].message, pathmere::WM_PROGRESS_TEXT_CHANGED);
        // The percent text is read from the window, not from the message, whose lParam is 0.
        EXPECT_EQ(window->progressPercent, c.text);
    }

    // Before the window has taken up extraction, reports are dropped.
    window->progressReporting = 0;
    pathmere::UInt64 half = 500;
    callback->SetTotal(1000);
    callback->SetCompleted(&half);
    EXPECT_TRUE(TakeProgressMessages().empty());
}

TEST_F(ExtractArchiveTest, ExtractionReportsRisingProgressUpToAHundred) {
    // 6 MiB of noise and 9 MiB of repeated text make a run long enough for several progress
    // reports.
    WriteHostFile(Source() + "/noise.bin", RandomBytes(6 << 20, 7));
    WriteHostFile(Source() + "/text.txt", Repeated("progress ", 1 << 20));
    std::wstring archive = Pack("big.7z", "noise.bin text.txt");
    window->progressReporting = 1;

    EXPECT_EQ(ExtractArchive(kLibrary, archive, L"C:\\out\\", new MyCArchiveExtractCallback), 0);
    std::vector<MSG> messages = TakeProgressMessages();
    // At least two percent and text pairs, strictly paired, with percents never falling and the
    // last one at 100.
    ASSERT_GE(messages.size(), 4u);
    ASSERT_EQ(messages.size() % 2, 0u);
    WPARAM previous = 0;
    for (std::size_t i = 0; i < messages.size(); i += 2) {
        EXPECT_EQ(messages[i].message, pathmere::WM_EXTRACTION_PROGRESS);
        EXPECT_EQ(messages[i + 1].message, pathmere::WM_PROGRESS_TEXT_CHANGED);
        EXPECT_GE(messages[i].wParam, previous);
        previous = messages[i].wParam;
    }
    EXPECT_EQ(previous, 100u);
    EXPECT_EQ(window->progressPercent, L"100%");
}

TEST_F(ExtractArchiveTest, HostileItemPathsAreRefusedAndTheRestExtracted) {
    WriteHostFile(Source() + "/Game/good.txt", "good");
    WriteHostFile(Source() + "/keep.txt", "keep");
    // A parent-relative name, an absolute host path, a drive path, a climb out after a folder, and
    // an alternate data stream.
    const char* hostile[] = {"../evil1", "/abs/evil2", "C:\\evil3", "Game/../../evil4",
                             "Game/evil5:stream"};
    std::string renames;
    for (int i = 0; i < 5; ++i) {
        std::string name = "e" + std::to_string(i + 1);
        WriteHostFile(Source() + "/" + name, "evil");
        renames += " " + name + " '" + hostile[i] + "'";
    }
    std::wstring archive = Pack("hostile.7z", "Game keep.txt e1 e2 e3 e4 e5");
    // The safe names e1 to e5 are renamed inside the archive, pair by pair, to the hostile names.
    Shell("7z rn '" + Host(archive) + "'" + renames);
    // The library really stores and hands over these names.
    std::string listing = folder.Path() + "/listing.txt";
    Shell("7z l -slt '" + Host(archive) + "' > '" + listing + "'");
    for (const char* name : hostile)
        ASSERT_NE(ReadHostFile(listing).find("Path = " + std::string(name) + "\n"),
                  std::string::npos)
            << name;

    ComPtr<MyCArchiveExtractCallback> callback(new MyCArchiveExtractCallback);
    // A deeper output folder, so that ../evil1 and Game/../../evil4 would land in C:\deep, where
    // the walk below would see them.
    EXPECT_EQ(ExtractArchive(kLibrary, archive, L"C:\\deep\\out", callback.Get()), 1);

    std::set<std::string> written;
    for (const auto& entry : fs::recursive_directory_iterator(DriveC() + "/deep"))
        written.insert(fs::relative(entry.path(), DriveC() + "/deep").string());
    EXPECT_EQ(written,
              (std::set<std::string>{"out", "out/Game", "out/Game/good.txt", "out/keep.txt"}));
    // Nothing named evil anywhere under the temporary folder, however a name might have been
    // resolved.
    for (const auto& entry : fs::recursive_directory_iterator(folder.Path()))
        EXPECT_EQ(entry.path().filename().string().find("evil"), std::string::npos) << entry.path();
    EXPECT_FALSE(HostPathExists("/abs/evil2"));
    // One error for each of the five hostile items and a result of 1, while Game/good.txt and
    // keep.txt are written and reported.
    EXPECT_EQ(callback->errorCount, 5u);
    EXPECT_EQ(SortedUninstallItems(), (Items{{L"Game", 1}, {L"keep.txt", 1}}));
}

// Wildcard characters are plain characters of an item's name: "d?r" is a folder of its
// own, not the "dir" beside it.
TEST_F(ExtractArchiveTest, FolderNamesWithWildcardsAreMadeAsSpelled) {
    // d?r and * are folders of their own; matching them as patterns would merge them with dir or
    // with every folder.
    fs::create_directories(Source() + "/dir");
    fs::create_directories(Source() + "/d?r/sub");
    fs::create_directories(Source() + "/*/sub");
    std::wstring archive = Pack("wild.7z", "dir 'd?r' '*'");

    ComPtr<MyCArchiveExtractCallback> callback(new MyCArchiveExtractCallback);
    EXPECT_EQ(ExtractArchive(kLibrary, archive, L"C:\\out", callback.Get()), 0);
    EXPECT_EQ(callback->errorCount, 0u);
    std::set<std::string> written;
    for (const auto& entry : fs::recursive_directory_iterator(OutHost()))
        written.insert(fs::relative(entry.path(), OutHost()).string());
    EXPECT_EQ(written, (std::set<std::string>{"dir", "d?r", "d?r/sub", "*", "*/sub"}));
}

// An item that cannot be decoded fails the archive, while the others are still written.
TEST_F(ExtractArchiveTest, DamagedItemsFailTheArchiveAndTheRestIsExtracted) {
    WriteHostFile(Source() + "/a.txt", "first item's data\n");
    WriteHostFile(Source() + "/b.txt", "second item's data\n");
    // Copy, solid off and header compression off give the layout StoredArchive edits: raw data
    // from byte 32 and a plain header holding the 01 01 00 coder bytes.
    const std::string stored = Host(Pack("stored.7z", "a.txt b.txt", "-m0=Copy -ms=off -mhc=off"));
    const struct {
        const char* name;
        void (StoredArchive::*damage)();
        const char* line;
    } cases[] = {{"unsupported method", &StoredArchive::UnknownMethod, "Unsupported Method"},
                 {"damaged data", &StoredArchive::FlipFirstDataByte, "CRC Failed"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh copy for each case, so every damage is applied to the untouched archive.
        StoredArchive archive{ReadHostFile(stored)};
        (archive.*c.damage)();
        WriteHostFile(folder.Path() + "/damaged.7z", archive.bytes);
        fs::remove_all(OutHost());
        fs::create_directories(OutHost());

        ComPtr<MyCArchiveExtractCallback> callback(new MyCArchiveExtractCallback);
        testing::internal::CaptureStdout();
        const int result =
            ExtractArchive(kLibrary, platform::HostToWindowsPath(folder.Path() + "/damaged.7z"),
                           L"C:\\out\\", callback.Get());
        const std::string lines = testing::internal::GetCapturedStdout();
        EXPECT_EQ(result, 1);
        // Only a.txt's folder is damaged, so there is exactly one error; the line names the cause,
        // and b.txt, in a folder of its own since the archive is not solid, is still written.
        EXPECT_EQ(callback->errorCount, 1u);
        EXPECT_NE(lines.find(c.line), std::string::npos) << lines;
        EXPECT_EQ(ReadHostFile(OutHost() + "/b.txt"), "second item's data\n");
    }
}

TEST_F(ExtractArchiveTest, LinksInTheOutputFolderAreNotFollowed) {
    std::wstring archive = PackGame();
    std::string elsewhere = folder.Path() + "/elsewhere";
    WriteHostFile(elsewhere + "/target.txt", "untouched");
    fs::create_directories(OutHost());
    // The output folder already holds Game as a link to a folder outside it and readme.txt as a
    // link to a file there; extraction must not write through either.
    fs::create_directory_symlink(elsewhere, OutHost() + "/Game");
    fs::create_symlink(elsewhere + "/target.txt", OutHost() + "/readme.txt");

    ComPtr<MyCArchiveExtractCallback> callback(new MyCArchiveExtractCallback);
    EXPECT_EQ(ExtractArchive(kLibrary, archive, L"C:\\out\\", callback.Get()), 1);
    // Three refused items: a.exe and b.pak below the linked Game, and readme.txt; none of them is
    // reported for uninstall.
    EXPECT_EQ(callback->errorCount, 3u);
    EXPECT_EQ(ReadHostFile(elsewhere + "/target.txt"), "untouched");
    EXPECT_EQ(std::distance(fs::directory_iterator(elsewhere), fs::directory_iterator()), 1);
    EXPECT_TRUE(window->uninstallItems.empty());
}

TEST_F(ExtractArchiveTest, UnixModesKeepTheirPermissionBits) {
    WriteHostFile(Source() + "/run.sh", "#!/bin/sh\necho run\n");
    WriteHostFile(Source() + "/data.txt", "data");
    fs::permissions(Source() + "/run.sh", fs::perms(0755));
    fs::permissions(Source() + "/data.txt", fs::perms(0640));
    // Stored as a link in the archive; extracted, it becomes a plain file holding the target's
    // text.
    fs::create_symlink("data.txt", Source() + "/link");
    std::wstring archive = Pack("modes.7z", "run.sh data.txt link");

    EXPECT_EQ(ExtractArchive(kLibrary, archive, L"C:\\out\\", nullptr), 0);
    // The umask can only be read by setting it, so it is set to 0 and put back at once; a new file
    // gets 0666 without the masked bits, 0644 under umask 022.
    mode_t mask = umask(0);
    umask(mask);
    const unsigned fresh = 0666 & ~mask;
    struct Case {
        const char* name;
        unsigned mode;
    } cases[] = {
        {"run.sh", 0755},
        {"data.txt", 0640},
        {"link", fresh}, // a plain file holding the link's text, with a new file's mode
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        struct stat info;
        ASSERT_EQ(lstat((OutHost() + "/" + c.name).c_str(), &info), 0);
        EXPECT_TRUE(S_ISREG(info.st_mode));
        // Only the permission bits are compared; the file type is checked just above.
        EXPECT_EQ(info.st_mode & 0777, c.mode);
    }
    EXPECT_EQ(ReadHostFile(OutHost() + "/link"), "data.txt");
}

// Whole blocks go to two workers: what the installer sees is what one worker gives.
TEST_F(ExtractArchiveTest, BlocksExtractedSideBySideLookLikeOneExtraction) {
    std::wstring archive = PackBlocks();

    // The same archive is extracted into two folders, once with one worker and once with two.
    Outcome one = ExtractWith("1", archive, "one");
    Outcome two = ExtractWith("2", archive, "two");

    EXPECT_EQ(one.result, 0);
    // Lines come in archive order with Docs first, even though two workers finish their items out
    // of order.
    EXPECT_EQ(one.lines.find("Extracting  Docs\n"), 0u) << one.lines;
    EXPECT_NE(one.lines.find("Extracting  top.txt\n"), std::string::npos);
    EXPECT_EQ(one.uninstallItems, (Items{{L"Docs", 1}, {L"Game", 1}, {L"top.txt", 1}}));
    // Rebuilt from its seed: the random video bytes came through whole.
    EXPECT_EQ(ReadHostFile(DriveC() + "/one/Game/video/intro.bin"), RandomBytes(1'500'000, 12));
    ExpectSameOutcome(one, two);
}

// A damaged block fails the archive; the blocks of the other worker are written whole.
TEST_F(ExtractArchiveTest, DamagedBlockFailsTheArchiveAndTheOtherBlocksAreWritten) {
    std::wstring archive = PackBlocks();
    std::vector<ListedItem> items = List(archive);
    // Packed blocks follow one another from the end of the 32-byte start header.
    std::map<int, std::uint64_t> packedSizes;
    for (const ListedItem& item : items)
        if (item.block)
            packedSizes[*item.block] += item.packedSize;
    // Block 0's packed data begins at byte 32, so block 1 starts after block 0's packed size,
    // which is the sum of its items' packed sizes.
    std::uint64_t secondBlockStart = 32 + packedSizes.at(0);
    std::string bytes = ReadHostFile(Host(archive));
    // A byte midway into block 1 is inverted, so only block 1's items fail to decode.
    std::size_t damaged = secondBlockStart + packedSizes.at(1) / 2;
    bytes[damaged] = static_cast<char>(~bytes[damaged]);
    WriteHostFile(Host(archive), bytes);

    Outcome one = ExtractWith("1", archive, "one");
    Outcome two = ExtractWith("2", archive, "two");

    EXPECT_EQ(two.result, 1);
    EXPECT_GE(two.errorCount, 1u);
    for (const ListedItem& item : items) {
        // Block 1's items may be missing or damaged, and folders have no content to compare; every
        // other item must be whole.
        if (!item.block || *item.block == 1 || fs::is_directory(Source() + "/" + item.path))
            continue;
        SCOPED_TRACE(item.path);
        EXPECT_EQ(ReadHostFile(DriveC() + "/two/" + item.path),
                  ReadHostFile(Source() + "/" + item.path));
    }
    // Even failing, the two-worker run must match the one-worker run in everything it shows.
    ExpectSameOutcome(one, two);
}

// Plans built from the opened archive must give every listed item to exactly one job, keep each
// block within one job, and put the blockless items alone in the first job.
TEST_F(ExtractArchiveTest, PlanGivesEachJobWholeBlocks) {
    std::wstring archive = PackBlocks();
    std::vector<ListedItem> listed = List(archive);
    std::size_t blockCount = 0;
    std::uint64_t totalBytes = 0;
    for (const ListedItem& item : listed) {
        // block.value_or(-1) + 1 gives 0 for an item with no block and n + 1 for block n, so the
        // maximum is the block count.
        blockCount = std::max<std::size_t>(blockCount, item.block.value_or(-1) + 1);
        totalBytes += item.size;
    }

    HMODULE library = LoadLibraryW(kLibrary.c_str());
    ASSERT_NE(library, nullptr);
    auto createObject = reinterpret_cast<pathmere::CreateObjectFunc>(
        reinterpret_cast<void (*)()>(GetProcAddress(library, "CreateObject")));
    {
        // `opened` lives only in this block, so the archive is released before FreeLibrary unloads
        // the code behind it.
        ComPtr<pathmere::IInArchive> opened = pathmere::OpenArchive(createObject, archive);
        ASSERT_TRUE(opened);

        for (const char* wanted : {"1", "2", "64"}) {
            SCOPED_TRACE(wanted);
            ScopedEnv threads("PATHMERE_THREADS", wanted);
            std::optional<pathmere::ExtractionPlan> plan = pathmere::PlanBlockWorkers(opened.Get());
            // One worker wanted: no plan, the archive is extracted as a whole.
            ASSERT_EQ(plan.has_value(), std::string(wanted) != "1");
            if (!plan)
                continue;
            // A worker for each job of blocks, as many as wanted.
            EXPECT_EQ(plan->workers,
                      std::min<std::size_t>(std::stoul(wanted), plan->jobs.size() - 1));
            EXPECT_EQ(plan->totalBytes, totalBytes);
            // jobOf records the job each listed item went to, catching items given twice or never;
            // jobsOfBlock collects the jobs that hold each block's items, which must be a single
            // job.
            std::vector<int> jobOf(listed.size(), -1);
            std::map<int, std::set<int>> jobsOfBlock;
            for (std::size_t job = 0; job < plan->jobs.size(); ++job) {
                const std::vector<pathmere::UInt32>& items = plan->jobs[job];
                EXPECT_TRUE(std::is_sorted(items.begin(), items.end()));
                for (pathmere::UInt32 index : items) {
                    ASSERT_LT(index, listed.size());
                    EXPECT_EQ(jobOf[index], -1) << "item " << index << " given twice";
                    jobOf[index] = static_cast<int>(job);
                    // The items without a block make the first job, alone.
                    EXPECT_EQ(listed[index].block.has_value(), job > 0) << listed[index].path;
                    if (listed[index].block)
                        jobsOfBlock[*listed[index].block].insert(static_cast<int>(job));
                }
            }
            EXPECT_EQ(std::count(jobOf.begin(), jobOf.end(), -1), 0);
            // Every block appears in some job, so no block's items were left out.
            EXPECT_EQ(jobsOfBlock.size(), blockCount);
            for (const auto& [block, jobs] : jobsOfBlock)
                EXPECT_EQ(jobs.size(), 1u) << "block " << block;
        }
    }
    EXPECT_TRUE(FreeLibrary(library));
}

TEST(ExtractArchivePlan, JobsOfWholeBlocksGoLargestFirst) {
    using pathmere::ArchiveItem;
    // A file of block `block` with `packed` bytes packed and `size` unpacked, 10 by default.
    auto file = [](pathmere::UInt32 block, pathmere::UInt64 packed, pathmere::UInt64 size = 10) {
        return ArchiveItem{L"f", false, block, packed, size};
    };
    const ArchiveItem folder{L"Game", true, std::nullopt, 0, 0};
    // Blocks 0 to 3 pack to 100, 300, 150 and 50 bytes.
    const std::vector<ArchiveItem> fourBlocks = {
        folder,       folder,     file(0, 100), file(0, 0), file(1, 300),
        file(2, 150), file(2, 0), file(3, 50),  folder,
    };
    // One large block and four small ones, which make one job together. Jobs are cut
    // by what they unpack to: the last block packs large, but unpacks to little.
    const std::vector<ArchiveItem> smallBlocks = {
        file(0, 100, 1000), file(1, 10), file(2, 10), file(3, 10), file(4, 500, 10),
    };
    // For fourBlocks, items 0, 1 and 8 have no block and form the first job; block jobs follow by
    // packed size: 300 ({4}), 150 ({5, 6}), 100 ({2, 3}), 50 ({7}). The workers are the four block
    // jobs, capped by the wanted count: 2 gives 2, 8 gives 4, 1 gives 1. The total is six files of
    // 10 bytes, 60.
    struct Case {
        const std::vector<ArchiveItem>& items;
        unsigned wanted;
        std::vector<std::vector<pathmere::UInt32>> jobs;
        unsigned workers;
        pathmere::UInt64 totalBytes;
    } cases[] = {
        {fourBlocks, 2, {{0, 1, 8}, {4}, {5, 6}, {2, 3}, {7}}, 2, 60},
        {fourBlocks, 8, {{0, 1, 8}, {4}, {5, 6}, {2, 3}, {7}}, 4, 60},
        {fourBlocks, 1, {{0, 1, 8}, {4}, {5, 6}, {2, 3}, {7}}, 1, 60},
        {smallBlocks, 2, {{1, 2, 3, 4}, {0}}, 2, 1040},
        // With more workers, the jobs are cut smaller.
        {smallBlocks, 8, {{3, 4}, {0}, {1, 2}}, 3, 1040},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.items.size()) + " items, " + std::to_string(c.wanted));
        // For smallBlocks there are no blockless items, so no such job leads. With 2 wanted,
        // blocks 1 to 4 (40 bytes unpacked) form one job, placed before block 0 because it packs
        // to 530 against 100; with 8 wanted they split into {3, 4} (510 packed) and {1, 2} (20)
        // around block 0. The total is 1000 + 4 × 10 = 1040.
        pathmere::ExtractionPlan plan = pathmere::ShareOutBlocks(c.items, c.wanted);
        EXPECT_EQ(plan.jobs, c.jobs);
        EXPECT_EQ(plan.workers, c.workers);
        EXPECT_EQ(plan.totalBytes, c.totalBytes);
    }
}

TEST(ExtractArchivePlan, ItemsThatMeetOnTheDiskAreFound) {
    struct Case {
        std::vector<std::pair<const wchar_t*, bool>> items; // path, is a folder
        bool overlap;
    } cases[] = {
        {{{L"Game", true}, {L"Game\\a", false}, {L"Game\\b", false}, {L"Game", true}}, false},
        {{{L"Game\\a", false}, {L"GAME\\b", false}}, true},
        {{{L"Game\\\u00fc", true}, {L"Game\\\u00dc\\x", false}}, true},
        {{{L"a.txt", false}, {L"A.TXT", false}}, true},
        {{{L"a.txt", false}, {L"a.txt", false}}, true},
        {{{L"Game", false}, {L"Game\\x", false}}, true},
        {{{L"Game\\x", false}, {L"Game", false}}, true},
        {{{L"Game.\\x", false}, {L"Game\\y", false}}, true},
        {{{L"Game\\a.txt", false}, {L"Game\\a.txt2", false}}, false},
    };
    // Paths meet regardless of case, also for letters such as ü and Ü; a file named like a folder
    // another item lies in meets it in either order; a trailing dot is trimmed as Windows does, so
    // Game. meets Game; a repeated folder holding files is not a meeting, and a.txt2 is not a.txt.
    for (const Case& c : cases) {
        std::vector<pathmere::ArchiveItem> items;
        for (const auto& [path, isFolder] : c.items)
            items.push_back({path, isFolder, std::nullopt, 0, 0});
        EXPECT_EQ(pathmere::ItemPathsOverlap(items), c.overlap)
            << "first item " << c.items[0].first;
    }
}

TEST(ExtractArchivePlan, ThreadsVariableSetsTheWorkerCount) {
    // The count used when the variable gives none: 0, a negative value, plain text and a number
    // with trailing letters all fall back to it.
    unsigned cores = pathmere::WantedWorkerCount();
    EXPECT_GE(cores, 1u);
    struct Case {
        const char* value;
        unsigned workers;
    } cases[] = {{"1", 1}, {"3", 3}, {"0", cores}, {"-2", cores}, {"two", cores}, {"2x", cores}};
    for (const Case& c : cases) {
        ScopedEnv threads("PATHMERE_THREADS", c.value);
        EXPECT_EQ(pathmere::WantedWorkerCount(), c.workers) << c.value;
    }
}

TEST(ExtractArchivePaths, OnlyPathsThatStayInsideTheFolderAreContained) {
    struct Case {
        const wchar_t* path;
        bool contained;
    } cases[] = {
        {L"readme.txt", true},
        {L"Game\\bin\\a.exe", true},
        {L"Game\\..data\\x", true},
        {L"a..b", true},
        {L".\\x", true},
        {L"[Content]", true},
        {L"..\\x", false},
        {L"Game\\..\\..\\x", false},
        {L"..", false},
        {L"Game\\.. \\x", false}, // Windows trims the space and goes up
        {L"Game\\...\\x", false},
        {L"\\etc\\x", false},
        {L"\\\\server\\share\\x", false},
        {L"C:\\x", false},
        {L"C:x", false},
        {L"Game\\file:stream", false},
    };
    // Contained means relative, with no component that goes up or is rejected (.., ".. " once
    // Windows trims the space, ...), and no root, UNC share, drive or stream colon; names that
    // merely contain two dots stay inside.
    for (const Case& c : cases)
        EXPECT_EQ(pathmere::IsContainedItemPath(c.path), c.contained) << "path " << c.path;
}

TEST(ExtractArchivePaths, ArchivePathsBecomeWindowsPaths) {
    // U+1F600 as the library hands it over: two UTF-16 surrogates in 4-byte units.
    const wchar_t fromLibrary[] = {L'G', L'/', 0xD83D, 0xDE00, L'/', L'x', 0};
    // wchar_t is four bytes here, so the library's surrogates arrive as two separate units; they
    // must become the single code point U+1F600, and slashes become backslashes.
    EXPECT_EQ(pathmere::ItemPathFromArchive(fromLibrary), L"G\\\U0001F600\\x");
    // A null name gives an empty path.
    EXPECT_EQ(pathmere::ItemPathFromArchive(nullptr), L"");
}

TEST(ExtractArchiveInterfaces, IdentifiersMatchTheLibrarys) {
    HMODULE library = LoadLibraryW(kLibrary.c_str());
    ASSERT_NE(library, nullptr);
    struct Case {
        const char* symbol;
        pathmere::GUID ours;
    } cases[] = {
        {"IID_IUnknown", pathmere::IID_IUnknown},
        {"IID_IProgress", pathmere::IID_IProgress},
        {"IID_ISequentialInStream", pathmere::IID_ISequentialInStream},
        {"IID_ISequentialOutStream", pathmere::IID_ISequentialOutStream},
        {"IID_IInStream", pathmere::IID_IInStream},
        {"IID_IOutStream", pathmere::IID_IOutStream},
        {"IID_IStreamGetSize", pathmere::IID_IStreamGetSize},
        {"IID_ICryptoGetTextPassword", pathmere::IID_ICryptoGetTextPassword},
        {"IID_IArchiveOpenCallback", pathmere::IID_IArchiveOpenCallback},
        {"IID_IArchiveExtractCallback", pathmere::IID_IArchiveExtractCallback},
        {"IID_IInArchive", pathmere::IID_IInArchive},
        {"IID_ISetProperties", pathmere::IID_ISetProperties},
    };
    for (const Case& c : cases) {
        // Each identifier is exported by the library as a GUID; our bytes must equal it exactly,
        // or interfaces requested by our identifiers would not match the library's.
        auto* theirs = reinterpret_cast<const pathmere::GUID*>(GetProcAddress(library, c.symbol));
        ASSERT_NE(theirs, nullptr) << c.symbol;
        EXPECT_EQ(std::memcmp(theirs, &c.ours, sizeof c.ours), 0) << c.symbol;
    }
    // An unknown symbol gives null and sets ERROR_PROC_NOT_FOUND.
    EXPECT_EQ(GetProcAddress(library, "NoSuchExport"), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_PROC_NOT_FOUND);
    EXPECT_TRUE(FreeLibrary(library));
    // The library was loaded once, so the second FreeLibrary has nothing left to release and
    // fails.
    EXPECT_FALSE(FreeLibrary(library));
}

} // namespace
