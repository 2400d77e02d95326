// bench_extract [archive.7z]
//
// Times ExtractArchive against `7z x` on the same 7z archive: a warm-up of each, then
// five rounds that extract with both, alternating, each into a fresh folder. Without an
// argument it first builds a reproducible archive of 240 MiB of mixed data (half random,
// half compressible text) in a temporary folder, which it removes at the end. The last
// line printed is "ratio R": the median of our times over the median of 7z's.
#include "buildpackage/pathmere/extract_archive.h"
#include "platform/host/path_mapping.h"
#include "platform/host/prefix.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr int kRounds = 5;
constexpr std::size_t kMiB = 1 << 20;
const std::wstring kLibrary = L"Z:\\usr\\lib\\p7zip\\7z.so";

bool Run(const std::string& command) {
    return std::system(command.c_str()) == 0;
}

// 12 random files of 10 MiB and 12 text-like files of 10 MiB, the same on every run.
void WriteSourceData(const fs::path& folder) {
    std::mt19937_64 generator(20240601);
    static const char* const words[] = {"texture", "model", "sound", "level", "script",
                                        "config",  "0.125", "true",  "=",     "\n"};
    std::vector<char> buffer(kMiB);
    for (int file = 0; file < 24; ++file) {
        bool random = file % 2 == 0;
        fs::path name = folder / (random ? "bin" : "text") / ("part" + std::to_string(file));
        fs::create_directories(name.parent_path());
        std::ofstream out(name, std::ios::binary);
        for (int block = 0; block < 10; ++block) {
            if (random) {
                for (std::size_t i = 0; i < buffer.size(); i += 8) {
                    std::uint64_t value = generator();
                    std::copy_n(reinterpret_cast<const char*>(&value), 8, &buffer[i]);
                }
            } else {
                std::size_t used = 0;
                while (used < buffer.size()) {
                    const char* word = words[generator() % 10];
                    for (; *word && used < buffer.size(); ++word)
                        buffer[used++] = *word;
                    if (used < buffer.size())
                        buffer[used++] = ' ';
                }
            }
            out.write(buffer.data(), static_cast<std::streamsize>(buffer.size()));
        }
    }
}

double Seconds(std::chrono::steady_clock::duration elapsed) {
    return std::chrono::duration<double>(elapsed).count();
}

// Our extraction, its diagnostic lines kept off the report.
double TimeOurs(const fs::path& archive, const fs::path& out) {
    fs::create_directories(out);
    std::fflush(stdout);
    int saved = dup(STDOUT_FILENO);
    int null = open("/dev/null", O_WRONLY);
    dup2(null, STDOUT_FILENO);
    auto start = std::chrono::steady_clock::now();
    int result = pathmere::ExtractArchive(kLibrary, platform::HostToWindowsPath(archive),
                                          platform::HostToWindowsPath(out),
                                          new pathmere::MyCArchiveExtractCallback);
    std::fflush(stdout);
    auto elapsed = std::chrono::steady_clock::now() - start;
    dup2(saved, STDOUT_FILENO);
    close(null);
    close(saved);
    if (result != 0) {
        std::fprintf(stderr, "bench_extract: ExtractArchive failed\n");
        std::exit(1);
    }
    return Seconds(elapsed);
}

double TimeSevenZip(const fs::path& archive, const fs::path& out) {
    auto start = std::chrono::steady_clock::now();
    bool ok = Run("7z x -y -bd '-o" + out.string() + "' '" + archive.string() + "' >/dev/null");
    auto elapsed = std::chrono::steady_clock::now() - start;
    if (!ok) {
        std::fprintf(stderr, "bench_extract: 7z x failed\n");
        std::exit(1);
    }
    return Seconds(elapsed);
}

// Removes an output folder and lets the disk settle, so that one run's write-back does
// not land in the next run's time.
void Discard(const fs::path& out) {
    fs::remove_all(out);
    sync();
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace

int main(int argc, char** argv) {
    char pattern[] = "/tmp/bench-extract-XXXXXX";
    if (!mkdtemp(pattern)) {
        std::perror("bench_extract: mkdtemp");
        return 1;
    }
    const fs::path work = pattern;
    // A prefix of its own, so that the benchmark leaves the user's alone.
    setenv("PATHMERE_PREFIX", (work / "prefix").c_str(), 1);
    platform::CurrentPrefix();

    fs::path archive;
    if (argc > 1) {
        archive = fs::absolute(argv[1]);
    } else {
        archive = work / "bench.7z";
        std::printf("building a 240 MiB archive in %s ...\n", work.c_str());
        std::fflush(stdout);
        WriteSourceData(work / "data");
        if (!Run("cd '" + (work / "data").string() + "' && 7z a -bd '" + archive.string() +
                 "' bin text >/dev/null")) {
            std::fprintf(stderr, "bench_extract: 7z a failed\n");
            return 1;
        }
        fs::remove_all(work / "data");
    }
    std::printf("archive %s, %.1f MiB\n", archive.c_str(),
                static_cast<double>(fs::file_size(archive)) / kMiB);

    // The warm-up also checks that both give the same files.
    TimeOurs(archive, work / "ours");
    TimeSevenZip(archive, work / "7z");
    if (!Run("diff -r '" + (work / "ours").string() + "' '" + (work / "7z").string() + "'")) {
        std::fprintf(stderr, "bench_extract: the extractions differ\n");
        return 1;
    }
    Discard(work / "ours");
    Discard(work / "7z");

    std::vector<double> ours, sevenZip;
    for (int round = 1; round <= kRounds; ++round) {
        fs::path out = work / ("round" + std::to_string(round));
        ours.push_back(TimeOurs(archive, out));
        Discard(out);
        sevenZip.push_back(TimeSevenZip(archive, out));
        Discard(out);
        std::printf("round %d: ExtractArchive %.3f s, 7z x %.3f s\n", round, ours.back(),
                    sevenZip.back());
        std::fflush(stdout);
    }

    fs::remove_all(work);
    std::printf("median: ExtractArchive %.3f s, 7z x %.3f s\n", Median(ours), Median(sevenZip));
    std::printf("ratio %.3f\n", Median(ours) / Median(sevenZip));
    return 0;
}
