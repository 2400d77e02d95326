// bench_install [--cache FOLDER] [PACKAGE...]
//
// Times whole silent installs (`pathmere /S '/LJ=C:\Games'` in a package folder, on a fresh
// prefix, without a display) against `7z x` of the same archive into a fresh folder. For each
// package: a warm-up of each side, which also checks that both give the same files, then five
// rounds that alternate the two. It prints one line per package with the median wall times,
// their ratio and the peak resident set of each side, and last "worst ratio R".
//
// The packages are built once into the cache folder (FOLDER, else
// $XDG_CACHE_HOME/pathmere-bench, else ~/.cache/pathmere-bench) and reused while complete:
//   solid-300   300 MiB of text, binary tables and random bytes in one LZMA2 block
//   blocks-300  the same data in blocks of 64 MiB
//   files-20k   20,000 small files in one folder and 20,000 in 200 folders
// Naming packages runs only those. The installer is copied into each package at the start,
// and the first install writes its 7z.dll there, so the timed rounds find it in place as a
// second install from the same package would: `7z x` too has its format library installed.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace fs = std::filesystem;

namespace {

constexpr int kRounds = 5;
constexpr std::size_t kMiB = 1 << 20;
constexpr char kGameName[] = "BenchGame";
// What a worker beyond the first may add to the installer's peak over `7z x`'s.
constexpr double kMiBPerExtraWorker = 10;

[[noreturn]] void Fail(const std::string& message) {
    std::fprintf(stderr, "bench_install: %s\n", message.c_str());
    std::exit(1);
}

void Progress(const std::string& message) {
    std::fprintf(stderr, "%s\n", message.c_str());
}

// --- child processes ----------------------------------------------------------------------

struct ChildRun {
    bool succeeded = false;
    double seconds = 0;
    double peakMiB = 0;
};

std::vector<char*> NullTerminated(std::vector<std::string>& strings) {
    std::vector<char*> pointers;
    for (std::string& text : strings)
        pointers.push_back(text.data());
    pointers.push_back(nullptr);
    return pointers;
}

// Runs `arguments` (the program looked up on PATH) in `folder` with `environment`, its
// standard output and error going to `log`; measures its wall time and peak resident set.
ChildRun RunChild(std::vector<std::string> arguments, std::vector<std::string> environment,
                  const fs::path& folder, const fs::path& log) {
    std::vector<char*> argv = NullTerminated(arguments);
    std::vector<char*> envp = NullTerminated(environment);
    const auto start = std::chrono::steady_clock::now();
    const pid_t child = fork();
    if (child < 0)
        Fail("fork: " + std::string(std::strerror(errno)));
    if (child == 0) {
        const int out = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (out < 0 || chdir(folder.c_str()) != 0 || dup2(out, STDOUT_FILENO) < 0 ||
            dup2(out, STDERR_FILENO) < 0)
            _exit(126);
        execvpe(argv[0], argv.data(), envp.data());
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    while (wait4(child, &status, 0, &usage) < 0)
        if (errno != EINTR)
            Fail("wait4: " + std::string(std::strerror(errno)));
    ChildRun run;
    run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    run.succeeded = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    run.peakMiB = static_cast<double>(usage.ru_maxrss) / 1024; // ru_maxrss is in KiB
    return run;
}

std::vector<std::string> CurrentEnvironment() {
    std::vector<std::string> variables;
    for (char** variable = environ; *variable; ++variable)
        variables.emplace_back(*variable);
    return variables;
}

std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Runs a tool that must succeed; its output stays in `log` for when it does not.
void RunTool(std::vector<std::string> arguments, const fs::path& folder, const fs::path& log) {
    const std::string name = arguments[0];
    if (!RunChild(std::move(arguments), CurrentEnvironment(), folder, log).succeeded)
        Fail(name + " failed:\n" + ReadFile(log));
}

// --- package data -------------------------------------------------------------------------

// Text-like bytes: words, numbers and line ends.
void FillText(std::mt19937_64& random, char* data, std::size_t size) {
    static const char* const words[] = {"player", "texture", "0.25",   "level", "=",
                                        "sound",  "true",    "model",  "1024",  "script",
                                        "false",  "config",  "[main]", "\n",    "\t"};
    std::size_t used = 0;
    while (used < size) {
        for (const char* word = words[random() % std::size(words)]; *word && used < size;)
            data[used++] = *word++;
        if (used < size)
            data[used++] = ' ';
    }
}

// Records of a binary table: a counter, a slowly moving position and a few flags, which
// compress somewhat but far less than text.
void FillTable(std::mt19937_64& random, char* data, std::size_t size) {
    struct Record {
        std::uint32_t id;
        float x, y;
        std::uint16_t flags;
        std::uint16_t noise;
    };
    static_assert(sizeof(Record) == 16);
    Record record{0, 0, 0, 0, 0};
    std::normal_distribution<float> step(0, 1);
    for (std::size_t at = 0; at + sizeof record <= size; at += sizeof record) {
        ++record.id;
        record.x += step(random);
        record.y += step(random);
        record.flags = static_cast<std::uint16_t>(1u << (random() % 4));
        record.noise = static_cast<std::uint16_t>(random());
        std::memcpy(data + at, &record, sizeof record);
    }
}

void FillRandom(std::mt19937_64& random, char* data, std::size_t size) {
    for (std::size_t at = 0; at < size; at += 8) {
        const std::uint64_t value = random();
        std::memcpy(data + at, &value, std::min<std::size_t>(8, size - at));
    }
}

void WriteFile(const fs::path& path, const char* data, std::size_t size) {
    std::ofstream out(path, std::ios::binary);
    out.write(data, static_cast<std::streamsize>(size));
    if (!out)
        Fail("cannot write " + path.string());
}

// 300 MiB in 30 files of 10 MiB, the same on every run: text, binary tables and random
// bytes in turn.
void WriteMixedData(const fs::path& folder) {
    std::mt19937_64 random(20240607);
    std::vector<char> buffer(10 * kMiB);
    fs::create_directories(folder / "data");
    for (int file = 0; file < 30; ++file) {
        static const char* const kinds[] = {"text", "table", "random"};
        switch (file % 3) {
        case 0:
            FillText(random, buffer.data(), buffer.size());
            break;
        case 1:
            FillTable(random, buffer.data(), buffer.size());
            break;
        default:
            FillRandom(random, buffer.data(), buffer.size());
            break;
        }
        char name[32];
        std::snprintf(name, sizeof name, "%s%02d.bin", kinds[file % 3], file);
        WriteFile(folder / "data" / name, buffer.data(), buffer.size());
    }
}

// 20,000 files in "flat" and 100 in each of "tree/d000" to "tree/d199", of 100 bytes to
// 4 KiB of text each.
void WriteSmallFiles(const fs::path& folder) {
    std::mt19937_64 random(20240608);
    std::vector<char> buffer(4096);
    auto write = [&](const fs::path& path) {
        const std::size_t size = 100 + random() % (buffer.size() - 100);
        FillText(random, buffer.data(), size);
        WriteFile(path, buffer.data(), size);
    };
    char name[32];
    fs::create_directories(folder / "flat");
    for (int file = 0; file < 20000; ++file) {
        std::snprintf(name, sizeof name, "item%05d.txt", file);
        write(folder / "flat" / name);
    }
    for (int directory = 0; directory < 200; ++directory) {
        std::snprintf(name, sizeof name, "d%03d", directory);
        const fs::path sub = folder / "tree" / name;
        fs::create_directories(sub);
        for (int file = 0; file < 100; ++file) {
            std::snprintf(name, sizeof name, "item%03d.txt", file);
            write(sub / name);
        }
    }
}

// --- packages -----------------------------------------------------------------------------

enum class Blocks { Any, One, Several };

struct PackageRecipe {
    const char* name;
    void (*writeSource)(const fs::path& folder);
    const char* sourceName; // packages with the same source share one copy of it
    const char* solidSwitch;
    Blocks blocks;
};

const PackageRecipe kPackages[] = {
    {"solid-300", WriteMixedData, "mixed", "-ms=on", Blocks::One},
    {"blocks-300", WriteMixedData, "mixed", "-ms=64m", Blocks::Several},
    {"files-20k", WriteSmallFiles, "small", "-ms=on", Blocks::Any},
};

// ASCII text as Windows' tools write INI files: UTF-16LE with a byte-order mark, CRLF.
std::string Utf16Ini(const std::string& text) {
    std::string bytes = "\xff\xfe";
    for (char c : text) {
        if (c == '\n')
            bytes += std::string("\r\0", 2);
        bytes += c;
        bytes += '\0';
    }
    return bytes;
}

void WritePackageFiles(const fs::path& package) {
    auto write = [&](const char* name, const std::string& bytes) {
        WriteFile(package / name, bytes.data(), bytes.size());
    };
    const std::string game = kGameName;
    write("package.dat", Utf16Ini("[info]\nmark=1\nname=" + game + "\n"));
    write("gametarvel.dat", Utf16Ini("[main]\nGameName=" + game +
                                     "\nFileName=game.exe\nGameId=bench\nico=game.png\n"));
    write("install.qz", "inSection\r\nWriteRegStr HKLM \"SOFTWARE\\" + game +
                            "\" \"InstallPath\" \"$INSTDIR\"\r\ninSection\r\n");
}

// The number of solid blocks in an archive, from 7z's technical listing.
int CountBlocks(const fs::path& archive, const fs::path& log) {
    RunTool({"7z", "l", "-slt", archive.string()}, archive.parent_path(), log);
    const std::string listing = ReadFile(log);
    const std::size_t at = listing.find("\nBlocks = ");
    return at == std::string::npos ? 0 : std::atoi(listing.c_str() + at + 10);
}

struct Package {
    const PackageRecipe* recipe;
    fs::path folder; // the package folder: installer, INI files, install script, archive
    fs::path archive;
    int blocks;
};

// A package's folder in the cache holds "package/" and, written last, "blocks" with the
// archive's block count: a package without it is incomplete and built again.
Package OpenCachedPackage(const fs::path& cache, const PackageRecipe& recipe) {
    const fs::path root = cache / recipe.name;
    Package package{&recipe, root / "package", root / "package" / "#MORLAN#", 0};
    std::ifstream blocks(root / "blocks");
    if (!(blocks >> package.blocks) || !fs::exists(package.archive))
        package.blocks = 0;
    return package;
}

Package BuildPackage(const fs::path& cache, const PackageRecipe& recipe) {
    const fs::path root = cache / recipe.name;
    const fs::path source = cache / (std::string("source-") + recipe.sourceName);
    if (!fs::exists(source / "complete")) {
        Progress("writing the " + std::string(recipe.sourceName) + " data in " + source.string());
        fs::remove_all(source);
        recipe.writeSource(source / "files");
        WriteFile(source / "complete", "", 0);
    }
    Progress("compressing " + std::string(recipe.name) + " ...");
    fs::remove_all(root);
    fs::create_directories(root / "package");
    const fs::path archive = root / "package" / "archive.7z";
    RunTool({"7z", "a", "-t7z", "-mx=5", recipe.solidSwitch, "-bd", archive.string(), "."},
            source / "files", root / "7z-a.log");
    const int blocks = CountBlocks(archive, root / "7z-l.log");
    if ((recipe.blocks == Blocks::One && blocks != 1) ||
        (recipe.blocks == Blocks::Several && blocks < 2))
        Fail(std::string(recipe.name) + ": the archive has " + std::to_string(blocks) + " blocks");
    fs::rename(archive, root / "package" / "#MORLAN#");
    WritePackageFiles(root / "package");
    std::ofstream(root / "blocks") << blocks << '\n';
    return OpenCachedPackage(cache, recipe);
}

// Removes the data sources once no package that needs them is left to build.
void RemoveSources(const fs::path& cache) {
    for (const PackageRecipe& recipe : kPackages)
        fs::remove_all(cache / (std::string("source-") + recipe.sourceName));
}

// --- the rounds ---------------------------------------------------------------------------

// Removes a run's output and lets the disk settle, so that its write-back does not land in
// the next run's time.
void Discard(const fs::path& folder) {
    fs::remove_all(folder);
    sync();
}

std::vector<std::string> InstallerEnvironment(const fs::path& prefix) {
    std::vector<std::string> variables;
    for (std::string& variable : CurrentEnvironment()) {
        const std::string name = variable.substr(0, variable.find('='));
        if (name != "DISPLAY" && name != "WAYLAND_DISPLAY" && name != "PATHMERE_PREFIX")
            variables.push_back(std::move(variable));
    }
    variables.push_back("PATHMERE_PREFIX=" + prefix.string());
    return variables;
}

class Bench {
public:
    explicit Bench(fs::path work) : work(std::move(work)) {}

    // The installer's run; the game lands in `Installed()`.
    ChildRun Install(const Package& package) {
        const ChildRun run = RunChild({"./pathmere", "/S", "/LJ=C:\\Games"},
                                      InstallerEnvironment(Prefix()), package.folder, Log());
        if (!run.succeeded)
            Fail(std::string(package.recipe->name) + ": the install failed:\n" + ReadFile(Log()));
        return run;
    }
    ChildRun Extract(const Package& package) {
        const ChildRun run = RunChild(
            {"7z", "x", "-y", "-bd", "-o" + SevenZipOutput().string(), package.archive.string()},
            CurrentEnvironment(), work, Log());
        if (!run.succeeded)
            Fail(std::string(package.recipe->name) + ": 7z x failed:\n" + ReadFile(Log()));
        return run;
    }
    // The installer's own files in the game folder are left out of the comparison.
    void CompareOutputs() {
        RunTool({"diff", "-rq", "-x", "Unist.xml", "-x", "gametarvel.dat", Installed().string(),
                 SevenZipOutput().string()},
                work, work / "diff.log");
    }
    void DiscardInstall() { Discard(Prefix()); }
    void DiscardExtraction() { Discard(SevenZipOutput()); }

private:
    fs::path Prefix() const { return work / "prefix"; }
    fs::path Installed() const { return Prefix() / "drive_c" / "Games" / kGameName; }
    fs::path SevenZipOutput() const { return work / "7z"; }
    fs::path Log() const { return work / "run.log"; }

    fs::path work;
};

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// The workers the installer decodes with: one per core, at most one per block, or
// PATHMERE_THREADS.
int ExpectedWorkers(int blocks) {
    int workers = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    if (const char* forced = std::getenv("PATHMERE_THREADS"); forced && std::atoi(forced) > 0)
        workers = std::atoi(forced);
    return std::max(1, std::min(workers, blocks));
}

struct Result {
    double ratio;
    std::string line;
};

Result Measure(Bench& bench, const Package& package) {
    const std::string name = package.recipe->name;
    Progress(name + ": warm-up");
    bench.Install(package);
    bench.Extract(package);
    bench.CompareOutputs();
    bench.DiscardInstall();
    bench.DiscardExtraction();

    std::vector<double> ours, theirs;
    double ourPeak = 0, theirPeak = 0;
    for (int round = 1; round <= kRounds; ++round) {
        const ChildRun install = bench.Install(package);
        bench.DiscardInstall();
        const ChildRun extraction = bench.Extract(package);
        bench.DiscardExtraction();
        ours.push_back(install.seconds);
        theirs.push_back(extraction.seconds);
        ourPeak = std::max(ourPeak, install.peakMiB);
        theirPeak = std::max(theirPeak, extraction.peakMiB);
        char line[160];
        std::snprintf(line, sizeof line,
                      "%s: round %d: pathmere %.3f s %.1f MiB, 7z x %.3f s %.1f MiB", name.c_str(),
                      round, install.seconds, install.peakMiB, extraction.seconds,
                      extraction.peakMiB);
        Progress(line);
    }

    const int workers = ExpectedWorkers(package.blocks);
    const double bound = theirPeak + kMiBPerExtraWorker * (workers - 1);
    const double ratio = Median(ours) / Median(theirs);
    char line[320];
    std::snprintf(line, sizeof line,
                  "%-10s  pathmere %7.3f s  7z x %7.3f s  ratio %.3f  |  peak RSS pathmere "
                  "%6.1f MiB  7z x %6.1f MiB  (%+.1f; %d block%s, %d worker%s, bound %.1f: %s)",
                  name.c_str(), Median(ours), Median(theirs), ratio, ourPeak, theirPeak,
                  ourPeak - theirPeak, package.blocks, package.blocks == 1 ? "" : "s", workers,
                  workers == 1 ? "" : "s", bound, ourPeak <= bound ? "within" : "OVER");
    return {ratio, line};
}

struct Options {
    fs::path cache;
    std::vector<std::string> packages;
};

fs::path DefaultCache() {
    if (const char* cache = std::getenv("XDG_CACHE_HOME"); cache && *cache)
        return fs::path(cache) / "pathmere-bench";
    const char* home = std::getenv("HOME");
    if (!home || !*home)
        Fail("neither XDG_CACHE_HOME nor HOME is set; give --cache FOLDER");
    return fs::path(home) / ".cache" / "pathmere-bench";
}

Options ParseOptions(int argc, char** argv) {
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "--cache" && i + 1 < argc) {
            options.cache = argv[++i];
        } else if (std::any_of(
                       std::begin(kPackages), std::end(kPackages),
                       [&](const PackageRecipe& recipe) { return argument == recipe.name; })) {
            options.packages.push_back(argument);
        } else {
            Fail("usage: bench_install [--cache FOLDER] [solid-300|blocks-300|files-20k ...]");
        }
    }
    if (options.cache.empty())
        options.cache = DefaultCache();
    options.cache = fs::absolute(options.cache);
    return options;
}

bool Selected(const Options& options, const PackageRecipe& recipe) {
    return options.packages.empty() || std::find(options.packages.begin(), options.packages.end(),
                                                 recipe.name) != options.packages.end();
}

} // namespace

int main(int argc, char** argv) {
    const Options options = ParseOptions(argc, argv);
    fs::create_directories(options.cache);

    std::vector<Package> packages;
    for (const PackageRecipe& recipe : kPackages) {
        if (!Selected(options, recipe))
            continue;
        Package package = OpenCachedPackage(options.cache, recipe);
        packages.push_back(package.blocks > 0 ? package : BuildPackage(options.cache, recipe));
        fs::copy_file(PATHMERE_EXE, packages.back().folder / "pathmere",
                      fs::copy_options::overwrite_existing);
        fs::remove(packages.back().folder / "7z.dll");
    }
    RemoveSources(options.cache);

    char pattern[] = "/tmp/bench-install-XXXXXX";
    if (!mkdtemp(pattern))
        Fail("mkdtemp: " + std::string(std::strerror(errno)));
    Bench bench{fs::path(pattern)};

    std::vector<Result> results;
    for (const Package& package : packages) {
        results.push_back(Measure(bench, package));
        std::printf("%s\n", results.back().line.c_str());
        std::fflush(stdout);
    }
    fs::remove_all(pattern);

    const auto worst =
        std::max_element(results.begin(), results.end(),
                         [](const Result& a, const Result& b) { return a.ratio < b.ratio; });
    std::printf("worst ratio %.3f\n", worst->ratio);
    return 0;
}
