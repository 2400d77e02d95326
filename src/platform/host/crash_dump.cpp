/*
 * Writes a minidump when a thread dies of a fatal signal, then lets the signal end the process as
 * it would have. Installation copies the dump path, records system and CPU facts, opens a pipe for
 * probing memory, lowers the core limit and registers OnFatalSignal to run on an alternate stack,
 * which each thread gets by calling PrepareThreadForCrashDump. In the handler, the first thread to
 * claim dumpingThread writes the streams one after another through DumpFile, then the header and
 * stream directory at the front. Everything the handler touches is a static buffer filled or sized
 * before any crash.
 */
#include "platform/host/crash_dump.h"

#include "platform/host/path_mapping.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <link.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/utsname.h>
#include <ucontext.h>
#include <unistd.h>
#if defined(__x86_64__)
#include <cpuid.h>
#endif

namespace {

// The minidump structures, laid out as the format has them: 4-byte packing, little endian.
#pragma pack(push, 4)

struct LocationDescriptor {
    // Size and file offset of one piece of the dump; every reference from one structure to another
    // goes through one of these.
    uint32_t dataSize = 0;
    uint32_t rva = 0;
};

// An address range of the process paired with where its copy lies in the file.
struct MemoryDescriptor {
    uint64_t startOfMemoryRange = 0;
    LocationDescriptor memory;
};

// Only numberOfStreams, streamDirectoryRva and timeDateStamp are set, in WriteDump; checkSum and
// flags stay zero.
struct Header {
    uint32_t signature = 0x504D444D; // "MDMP"
    uint32_t version = 0xA793;
    uint32_t numberOfStreams = 0;
    uint32_t streamDirectoryRva = 0;
    uint32_t checkSum = 0;
    uint32_t timeDateStamp = 0;
    uint64_t flags = 0;
};

struct Directory {
    uint32_t streamType = 0;
    LocationDescriptor location;
};

// Filled once by DescribeSystem at install; only csdVersionRva changes per dump, on a copy.
struct SystemInfo {
    uint16_t processorArchitecture = 0;
    uint16_t processorLevel = 0;
    uint16_t processorRevision = 0;
    uint8_t numberOfProcessors = 0;
    uint8_t productType = 0;
    uint32_t majorVersion = 0;
    uint32_t minorVersion = 0;
    uint32_t buildNumber = 0;
    uint32_t platformId = 0;
    uint32_t csdVersionRva = 0;
    uint16_t suiteMask = 0;
    uint16_t reserved = 0;
    uint32_t vendorId[3] = {};
    uint32_t versionInformation = 0;
    uint32_t featureInformation = 0;
    uint32_t amdExtendedCpuFeatures = 0;
};

// WriteDump stores the signal number in exceptionCode and si_code in exceptionFlags.
struct ExceptionStream {
    uint32_t threadId = 0;
    uint32_t alignment = 0;
    uint32_t exceptionCode = 0;
    uint32_t exceptionFlags = 0;
    uint64_t exceptionRecord = 0;
    uint64_t exceptionAddress = 0;
    uint32_t numberParameters = 0;
    uint32_t unusedAlignment = 0;
    uint64_t exceptionInformation[15] = {};
    LocationDescriptor threadContext;
};

// Only threadId, stack and threadContext are filled; the other fields stay zero.
struct Thread {
    uint32_t threadId = 0;
    uint32_t suspendCount = 0;
    uint32_t priorityClass = 0;
    uint32_t priority = 0;
    uint64_t teb = 0;
    MemoryDescriptor stack;
    LocationDescriptor threadContext;
};

struct Module {
    uint64_t baseOfImage = 0;
    uint32_t sizeOfImage = 0;
    uint32_t checkSum = 0;
    uint32_t timeDateStamp = 0;
    uint32_t moduleNameRva = 0;
    uint32_t versionInfo[13] = {}; // VS_FIXEDFILEINFO, left empty: ELF files carry none
    LocationDescriptor cvRecord;
    LocationDescriptor miscRecord;
    uint64_t reserved[2] = {};
};

// The flat register record a dump reader expects for x86-64; the static asserts below pin its size
// and the offsets of rip and fltSave.
struct ContextAmd64 {
    uint64_t homes[6];
    uint32_t contextFlags;
    uint32_t mxCsr;
    uint16_t segCs, segDs, segEs, segFs, segGs, segSs;
    uint32_t eFlags;
    uint64_t debugRegisters[6];
    uint64_t rax, rcx, rdx, rbx, rsp, rbp, rsi, rdi;
    uint64_t r8, r9, r10, r11, r12, r13, r14, r15;
    uint64_t rip;
    uint8_t fltSave[512]; // the FXSAVE image, as the kernel gives it too
    uint8_t vectorRegisters[26 * 16];
    uint64_t vectorControl;
    uint64_t debugControl;
    uint64_t lastBranchToRip, lastBranchFromRip, lastExceptionToRip, lastExceptionFromRip;
};

#pragma pack(pop)

// These guard the packing: a padding byte anywhere would shift every field that readers find by
// offset.
static_assert(sizeof(Header) == 32 && sizeof(Directory) == 12);
static_assert(sizeof(SystemInfo) == 56 && sizeof(ExceptionStream) == 168);
static_assert(sizeof(Thread) == 48 && sizeof(Module) == 108 && sizeof(MemoryDescriptor) == 16);
static_assert(sizeof(ContextAmd64) == 1232 && offsetof(ContextAmd64, rip) == 0xF8 &&
              offsetof(ContextAmd64, fltSave) == 0x100);

enum StreamType : uint32_t {
    ThreadListStream = 3,
    ModuleListStream = 4,
    MemoryListStream = 5,
    ExceptionStreamType = 6,
    SystemInfoStream = 7,
    // The Linux streams that Breakpad introduced and lldb reads.
    LinuxProcStatusStream = 0x47670004,
    LinuxMapsStream = 0x47670009,
};
// Must equal the number of add calls in WriteDump (seven), because the directory array has exactly
// this many slots.
constexpr size_t kStreamCount = 7;

constexpr uint32_t kPlatformLinux = 0x8201;
constexpr uint32_t kCodeViewElfSignature = 0x4270454C; // "BpEL"
constexpr uint32_t kContextAmd64Full = 0x0010000F;     // control, integer, segments, floats
#if defined(__x86_64__)
constexpr uint16_t kProcessorArchitecture = 9;
#elif defined(__aarch64__)
constexpr uint16_t kProcessorArchitecture = 12;
#elif defined(__i386__)
constexpr uint16_t kProcessorArchitecture = 0;
#else
constexpr uint16_t kProcessorArchitecture = 0xFFFF;
#endif

// Also used as the handler's mask, so none of these interrupts a handler already running on the
// thread.
constexpr int kFatalSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
// WriteStack starts this far below the stack pointer so data a leaf function keeps there is
// captured too.
constexpr size_t kRedZone = 128; // below the stack pointer, a leaf function's own
constexpr size_t kMaxStackBytes = 64 * 1024;
constexpr size_t kAlternateStackSize = 64 * 1024;
constexpr size_t kMaxModules = 1024;
constexpr size_t kMaxBuildId = 64;
constexpr size_t kMaxPath = 4096;

// Everything the handler uses exists before it runs: it may neither allocate nor lock.
std::atomic<bool> installed{false};
// Zero until a thread claims the dump; the compare-exchange in OnFatalSignal lets exactly one
// thread write it.
std::atomic<pid_t> dumpingThread{0};
char dumpPath[kMaxPath];
SystemInfo systemInfo;
char csdVersion[512];
// Replaced at install by the real page size; WriteMemory splits copies at multiples of it.
size_t pageSize = 4096;
// Stays -1 until install opens it; CopyFromMemory refuses to probe while it is closed.
int probePipe[2] = {-1, -1};
// Read once per dump; ModuleRecord paths point into it, so it must not be reread between
// CollectModules and WriteModuleList.
char mapsText[512 * 1024];
char statusText[8 * 1024];
// One unit more than kMaxPath: Utf8ToUtf16 gives at most one unit per input byte, plus the
// terminating zero.
char16_t utf16Text[kMaxPath + 1];
// Bounds one CopyFromMemory and holds the note segments ReadBuildId scans.
unsigned char probeBuffer[4096];
// Filled by WriteContext; kept global like the other buffers rather than on the 64 KiB alternate
// stack.
ContextAmd64 contextRecord;

// One mapped file being gathered; path points into mapsText and is not zero-terminated.
struct ModuleRecord {
    uintptr_t base = 0;
    uintptr_t end = 0;
    const char* path = nullptr;
    size_t pathLength = 0;
    bool headerReadable = false;
    bool executable = false;
};
// Parallel by index: moduleEntries[i] is written from modules[i].
ModuleRecord modules[kMaxModules];
Module moduleEntries[kMaxModules];
// As many program headers as fit in probeBuffer, so copying them never exceeds CopyFromMemory's
// limit.
ElfW(Phdr) segments[sizeof probeBuffer / sizeof(ElfW(Phdr))];

pid_t CurrentThreadId() {
    return static_cast<pid_t>(syscall(SYS_gettid));
}

// Copies process memory that may not be readable: the kernel reads it for a pipe and
// answers EFAULT for a bad page where a plain copy would fault again.
bool CopyFromMemory(void* to, uintptr_t from, size_t size) {
    if (size > sizeof probeBuffer || probePipe[0] < 0)
        return false;
    // A bad address makes the write fail with EFAULT, leaving pending at 0 and the result false; a
    // write stopped by a bad page still puts its first bytes in the pipe.
    long written = syscall(SYS_write, probePipe[1], reinterpret_cast<const void*>(from), size);
    size_t pending = written > 0 ? static_cast<size_t>(written) : 0;
    size_t got = 0;
    // Drains everything written, even for a short write, so the pipe is empty for the next probe.
    while (got < pending) {
        long n = syscall(SYS_read, probePipe[0], static_cast<char*>(to) + got, pending - got);
        if (n <= 0 && errno != EINTR)
            return false;
        if (n > 0)
            got += static_cast<size_t>(n);
    }
    return pending == size;
}

// Returns 0 when the file cannot be opened; /proc files come in pieces, hence the loop.
size_t ReadWholeFile(const char* path, char* buffer, size_t capacity) {
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return 0;
    size_t size = 0;
    while (size < capacity) {
        ssize_t n = read(fd, buffer + size, capacity - size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        size += static_cast<size_t>(n);
    }
    close(fd);
    // With capacity 10 and "ab\ncdefghi" read, size drops to 3; with no newline at all it drops to
    // 0.
    if (size == capacity) // cut off: keep whole lines only
        while (size > 0 && buffer[size - 1] != '\n')
            --size;
    return size;
}

// Decodes into out, which needs room for length units; each bad byte becomes one U+FFFD and
// decoding resumes at the next byte. Example: C3 A9 gives lead C3, one extra byte, code 3, then (3
// << 6) | 0x29 = 0xE9.
size_t Utf8ToUtf16(const char* text, size_t length, char16_t* out) {
    size_t count = 0;
    for (size_t i = 0; i < length;) {
        auto lead = static_cast<unsigned char>(text[i]);
        size_t extra = lead < 0x80           ? 0
                       : (lead >> 5) == 0x6  ? 1
                       : (lead >> 4) == 0xE  ? 2
                       : (lead >> 3) == 0x1E ? 3
                                             : 4;
        // The mask keeps the lead's payload bits: 0x1F, 0x0F or 0x07 for one, two or three extra
        // bytes.
        uint32_t code = extra == 0 ? lead : lead & (0x3F >> extra);
        // extra of 4 marks a byte that cannot begin a sequence; the bound keeps every continuation
        // byte inside the text.
        bool valid = extra < 4 && i + extra < length;
        for (size_t k = 1; valid && k <= extra; ++k) {
            auto next = static_cast<unsigned char>(text[i + k]);
            valid = (next & 0xC0) == 0x80;
            code = (code << 6) | (next & 0x3F);
        }
        if (!valid || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
            out[count++] = 0xFFFD;
            ++i;
            continue;
        }
        i += extra + 1;
        // U+1F600: 0x1F600 - 0x10000 = 0xF600, giving high unit 0xD800 + 0x3D = 0xD83D and low
        // unit 0xDC00 + 0x200 = 0xDE00.
        if (code >= 0x10000) {
            out[count++] = static_cast<char16_t>(0xD800 + ((code - 0x10000) >> 10));
            out[count++] = static_cast<char16_t>(0xDC00 + ((code - 0x10000) & 0x3FF));
        } else {
            out[count++] = static_cast<char16_t>(code);
        }
    }
    return count;
}

// Writes at explicit offsets, so a piece that could not be written leaves a hole of
// zeros instead of shifting everything after it.
class DumpFile {
public:
    // Does not own fd; WriteDump closes it. offset is the next free file position and only grows,
    // except through WriteAt, which leaves it alone.
    explicit DumpFile(int fd) : fd(fd) {}

    uint32_t Offset() const { return offset; }

    // Skips space to be filled later with WriteAt, as the header and directory are.
    void Reserve(size_t size) { offset += static_cast<uint32_t>(size); }

    // alignment must be a power of two: offset 13 aligned to 8 becomes (13 + 7) & ~7 = 16.
    void Align(uint32_t alignment) { offset = (offset + alignment - 1) & ~(alignment - 1); }

    // The descriptor is returned and offset advanced even when the write fails, so later pieces
    // keep their places.
    LocationDescriptor Write(const void* data, size_t size) {
        LocationDescriptor where{static_cast<uint32_t>(size), offset};
        PutAt(data, size, offset);
        offset += static_cast<uint32_t>(size);
        return where;
    }

    template <typename T> LocationDescriptor WriteObject(const T& object) {
        Align(8);
        return Write(&object, sizeof object);
    }

    // Process memory: a page that cannot be read stays zeros in the file.
    LocationDescriptor WriteMemory(uintptr_t address, size_t size) {
        LocationDescriptor where{static_cast<uint32_t>(size), offset};
        for (size_t done = 0; done < size;) {
            size_t chunk = std::min(size - done, pageSize - (address + done) % pageSize);
            PutAt(reinterpret_cast<const void*>(address + done), chunk, offset + done);
            done += chunk;
        }
        offset += static_cast<uint32_t>(size);
        return where;
    }

    // A MINIDUMP_STRING: the byte length, then UTF-16LE text with a terminating zero.
    uint32_t WriteString(const char* text, size_t length) {
        size_t units = Utf8ToUtf16(text, std::min(length, kMaxPath), utf16Text);
        utf16Text[units] = 0;
        uint32_t bytes = static_cast<uint32_t>(units * sizeof(char16_t));
        Align(4);
        uint32_t rva = Write(&bytes, sizeof bytes).rva;
        Write(utf16Text, bytes + sizeof(char16_t));
        return rva;
    }

    void WriteAt(uint32_t at, const void* data, size_t size) { PutAt(data, size, at); }

private:
    // The raw system call: a sanitizer's wrapper would check the bytes it is handed,
    // and a crashed thread's stack is full of bytes it considers out of bounds.
    bool PutAt(const void* data, size_t size, uint64_t at) {
        const char* bytes = static_cast<const char*>(data);
        while (size > 0) {
            long n = syscall(SYS_pwrite64, fd, bytes, size, at);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return false;
            bytes += n;
            at += static_cast<uint64_t>(n);
            size -= static_cast<size_t>(n);
        }
        return true;
    }

    int fd;
    uint32_t offset = 0;
};

// One line of /proc/self/maps: "start-end perms offset dev inode   path".
struct Mapping {
    // path may be empty for anonymous memory; like ModuleRecord's, it points into the text and has
    // no terminator.
    uintptr_t start = 0;
    uintptr_t end = 0;
    uintptr_t offset = 0;
    bool readable = false;
    bool executable = false;
    const char* path = nullptr;
    size_t pathLength = 0;
};

// Only lowercase digits, as /proc/self/maps writes them; cursor is left on the first character
// that is not one.
uintptr_t ParseHex(const char*& cursor, const char* end) {
    uintptr_t value = 0;
    for (; cursor < end; ++cursor) {
        char c = *cursor;
        int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
        if (digit < 0)
            break;
        value = value * 16 + static_cast<uintptr_t>(digit);
    }
    return value;
}

// Leaves cursor just after stop, or at end when stop is absent.
void SkipPast(const char*& cursor, const char* end, char stop) {
    while (cursor < end && *cursor != stop)
        ++cursor;
    if (cursor < end)
        ++cursor;
}

// Reads the line at `cursor` and moves past it; false at the end of the text.
bool NextMapping(const char*& cursor, const char* end, Mapping& mapping) {
    if (cursor >= end)
        return false;
    const char* lineEnd = cursor;
    while (lineEnd < end && *lineEnd != '\n')
        ++lineEnd;
    mapping = Mapping{};
    mapping.start = ParseHex(cursor, lineEnd);
    SkipPast(cursor, lineEnd, '-');
    mapping.end = ParseHex(cursor, lineEnd);
    SkipPast(cursor, lineEnd, ' ');
    // Permissions look like "r-xp": index 0 tells readable and index 2 executable.
    mapping.readable = cursor < lineEnd && *cursor == 'r';
    mapping.executable = cursor + 2 < lineEnd && cursor[2] == 'x';
    SkipPast(cursor, lineEnd, ' ');
    mapping.offset = ParseHex(cursor, lineEnd);
    // Starting on the space after the offset, the three skips land after the device, after the
    // inode and then on the padding before the path.
    for (int field = 0; field < 3; ++field) // on to the device, the inode, the path
        SkipPast(cursor, lineEnd, ' ');
    while (cursor < lineEnd && *cursor == ' ')
        ++cursor;
    mapping.path = cursor;
    mapping.pathLength = static_cast<size_t>(lineEnd - cursor);
    // A last line with no newline ends the text without stepping past end.
    cursor = lineEnd < end ? lineEnd + 1 : end;
    return true;
}

// The files mapped with code in them, each from the mapping of its first page (where
// its ELF header is) to the end of its last mapping.
size_t CollectModules(const char* maps, size_t size) {
    // Lines of one file follow each other in the maps text; a line whose offset is 0 or whose path
    // differs starts a new record. Names without a leading '/', such as [heap] or [stack], are
    // passed over without closing the open record.
    size_t count = 0;
    bool open = false; // modules[count] is being gathered
    Mapping mapping;
    for (const char* cursor = maps; NextMapping(cursor, maps + size, mapping);) {
        if (mapping.pathLength == 0 || mapping.path[0] != '/')
            continue;
        ModuleRecord& current = modules[count];
        bool sameFile = open && mapping.offset != 0 && mapping.pathLength == current.pathLength &&
                        std::memcmp(mapping.path, current.path, mapping.pathLength) == 0;
        if (!sameFile) {
            // A finished record is kept only if some mapping of it was executable; otherwise its
            // slot is reused for the next file.
            if (open && current.executable && ++count == kMaxModules)
                return count;
            modules[count] = ModuleRecord{};
            modules[count].base = mapping.start;
            modules[count].path = mapping.path;
            modules[count].pathLength = mapping.pathLength;
            // Without a readable first page at offset 0 the ELF header cannot be read, so no build
            // id is sought.
            modules[count].headerReadable = mapping.readable && mapping.offset == 0;
            open = true;
        }
        modules[count].end = mapping.end;
        modules[count].executable |= mapping.executable;
    }
    return open && modules[count].executable ? count + 1 : count;
}

// The GNU build id from the module's PT_NOTE segments, read from memory.
size_t ReadBuildId(uintptr_t base, unsigned char* id) {
    ElfW(Ehdr) header;
    if (!CopyFromMemory(&header, base, sizeof header) ||
        std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 ||
        header.e_phentsize != sizeof(ElfW(Phdr)))
        return 0;
    size_t segmentCount = std::min<size_t>(header.e_phnum, std::size(segments));
    if (!CopyFromMemory(segments, base + header.e_phoff, segmentCount * sizeof(ElfW(Phdr))))
        return 0;
    const ElfW(Phdr)* firstLoad = nullptr;
    for (size_t i = 0; i < segmentCount && !firstLoad; ++i)
        if (segments[i].p_type == PT_LOAD)
            firstLoad = &segments[i];
    if (!firstLoad)
        return 0;
    uintptr_t bias = base - (firstLoad->p_vaddr - firstLoad->p_offset);
    for (size_t i = 0; i < segmentCount; ++i) {
        const ElfW(Phdr)& note = segments[i];
        // A note segment larger than probeBuffer is read only up to its size; notes beyond that
        // are not seen.
        size_t size = std::min<size_t>(note.p_filesz, sizeof probeBuffer);
        if (note.p_type != PT_NOTE || !CopyFromMemory(probeBuffer, bias + note.p_vaddr, size))
            continue;
        size_t align = note.p_align == 8 ? 8 : 4;
        auto padded = [align](size_t n) { return (n + align - 1) & ~(align - 1); };
        // Each note is a header, a name padded to the alignment and a descriptor padded the same
        // way.
        for (size_t at = 0; at + sizeof(ElfW(Nhdr)) <= size;) {
            ElfW(Nhdr) entry;
            std::memcpy(&entry, probeBuffer + at, sizeof entry);
            size_t name = at + sizeof entry;
            size_t desc = name + padded(entry.n_namesz);
            // Stops at a note that runs past what was read.
            if (desc + entry.n_descsz > size)
                break;
            // n_namesz 4 covers "GNU" and its terminating zero.
            if (entry.n_type == NT_GNU_BUILD_ID && entry.n_namesz == 4 &&
                std::memcmp(probeBuffer + name, "GNU", 4) == 0) {
                // Ids longer than kMaxBuildId are cut to it.
                size_t length = std::min<size_t>(entry.n_descsz, kMaxBuildId);
                std::memcpy(id, probeBuffer + desc, length);
                return length;
            }
            at = desc + padded(entry.n_descsz);
        }
    }
    return 0;
}

// A list stream: the entry count, then the entries, and nothing else.
template <typename Entry>
LocationDescriptor WriteList(DumpFile& file, const Entry* entries, size_t count) {
    file.Align(8);
    auto number = static_cast<uint32_t>(count);
    LocationDescriptor list = file.Write(&number, sizeof number);
    list.dataSize += file.Write(entries, count * sizeof(Entry)).dataSize;
    return list;
}

// Names and CodeView records are written first so the list after them can hold their offsets;
// count must not exceed kMaxModules.
LocationDescriptor WriteModuleList(DumpFile& file, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        const ModuleRecord& module = modules[i];
        moduleEntries[i] = Module{};
        moduleEntries[i].baseOfImage = module.base;
        moduleEntries[i].sizeOfImage = static_cast<uint32_t>(module.end - module.base);
        moduleEntries[i].moduleNameRva = file.WriteString(module.path, module.pathLength);
        // Only the signature and idLength bytes of the id are written; a module with no id gets no
        // cvRecord.
        struct {
            uint32_t signature = kCodeViewElfSignature;
            unsigned char buildId[kMaxBuildId];
        } codeView;
        size_t idLength = module.headerReadable ? ReadBuildId(module.base, codeView.buildId) : 0;
        if (idLength > 0)
            moduleEntries[i].cvRecord = file.Write(&codeView, sizeof codeView.signature + idLength);
    }
    return WriteList(file, moduleEntries, count);
}

// The crashed thread's stack from a little below its stack pointer up to the top of its
// mapping, as much as fits the bound: the innermost frames are the ones that matter.
MemoryDescriptor WriteStack(DumpFile& file, uintptr_t stackPointer, const char* maps,
                            size_t mapsSize) {
    Mapping mapping;
    for (const char* cursor = maps; NextMapping(cursor, maps + mapsSize, mapping);) {
        if (stackPointer < mapping.start || stackPointer >= mapping.end)
            continue;
        if (!mapping.readable) { // overflowed into the guard page: the stack is above it
            // Maps lines are in rising address order, so the loop goes on to the mapping that
            // begins where this one ends.
            stackPointer = mapping.end;
            continue;
        }
        // The inner min keeps the subtraction from wrapping when the pointer is below kRedZone.
        uintptr_t start = std::max(stackPointer - std::min(stackPointer, kRedZone), mapping.start);
        uintptr_t end = std::min(mapping.end, start + kMaxStackBytes);
        file.Align(16);
        return {start, file.WriteMemory(start, end - start)};
    }
    return {};
}

#if defined(__x86_64__)
// 0 without a context, which WriteStack then finds in no mapping.
uintptr_t StackPointer(const ucontext_t* context) {
    return context ? static_cast<uintptr_t>(context->uc_mcontext.gregs[REG_RSP]) : 0;
}

// With no context nothing is written and the empty descriptor tells readers the thread has no
// registers.
LocationDescriptor WriteContext(DumpFile& file, const ucontext_t* context) {
    if (!context)
        return {};
    ContextAmd64& out = contextRecord;
    std::memset(&out, 0, sizeof out);
    const greg_t* r = context->uc_mcontext.gregs;
    out.contextFlags = kContextAmd64Full;
    out.rax = r[REG_RAX], out.rcx = r[REG_RCX], out.rdx = r[REG_RDX], out.rbx = r[REG_RBX];
    out.rsp = r[REG_RSP], out.rbp = r[REG_RBP], out.rsi = r[REG_RSI], out.rdi = r[REG_RDI];
    out.r8 = r[REG_R8], out.r9 = r[REG_R9], out.r10 = r[REG_R10], out.r11 = r[REG_R11];
    out.r12 = r[REG_R12], out.r13 = r[REG_R13], out.r14 = r[REG_R14], out.r15 = r[REG_R15];
    out.rip = r[REG_RIP];
    out.eFlags = static_cast<uint32_t>(r[REG_EFL]);
    // cs, gs, fs and (since Linux 4.6) ss, 16 bits each.
    auto segments = static_cast<uint64_t>(r[REG_CSGSFS]);
    out.segCs = static_cast<uint16_t>(segments);
    out.segGs = static_cast<uint16_t>(segments >> 16);
    out.segFs = static_cast<uint16_t>(segments >> 32);
    out.segSs = static_cast<uint16_t>(segments >> 48);
    // Floating state is copied only when the kernel supplied it; otherwise fltSave and mxCsr stay
    // zero.
    if (context->uc_mcontext.fpregs) {
        static_assert(sizeof(*context->uc_mcontext.fpregs) == sizeof out.fltSave);
        std::memcpy(out.fltSave, context->uc_mcontext.fpregs, sizeof out.fltSave);
        out.mxCsr = context->uc_mcontext.fpregs->mxcsr;
    }
    file.Align(16);
    return file.Write(&out, sizeof out);
}
#else
// Other machines: the thread is listed without registers or stack.
uintptr_t StackPointer(const ucontext_t*) {
    return 0;
}

LocationDescriptor WriteContext(DumpFile&, const ucontext_t*) {
    return {};
}
#endif

// A new file of the handler's own. Whatever lies at the name (an older dump, or a link
// someone planted to another file) is removed, never written through or truncated.
int CreateDumpFile() {
    const int flags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
    int fd = open(dumpPath, flags, 0644);
    if (fd < 0 && errno == EEXIST && unlink(dumpPath) == 0)
        fd = open(dumpPath, flags, 0644);
    return fd;
}

// The front is reserved first and filled last, because the header and directory need the offsets
// of streams not yet written. A failed write leaves zeros, not a shorter file.
void WriteDump(int signal, const siginfo_t* info, const ucontext_t* context, pid_t thread) {
    int fd = CreateDumpFile();
    if (fd < 0)
        return;
    DumpFile file(fd);
    Directory directory[kStreamCount];
    size_t streams = 0;
    file.Reserve(sizeof(Header) + sizeof directory);
    auto add = [&](uint32_t type, LocationDescriptor where) {
        directory[streams++] = Directory{type, where};
    };

    // A copy, so the string offset of this dump does not change the global record.
    SystemInfo system = systemInfo;
    system.csdVersionRva = file.WriteString(csdVersion, std::strlen(csdVersion));
    add(SystemInfoStream, file.WriteObject(system));

    // Read once and used three times: to find the stack, to collect modules and as a stream of its
    // own.
    size_t mapsSize = ReadWholeFile("/proc/self/maps", mapsText, sizeof mapsText);
    LocationDescriptor threadContext = WriteContext(file, context);
    MemoryDescriptor stack = WriteStack(file, StackPointer(context), mapsText, mapsSize);

    ExceptionStream exception;
    exception.threadId = static_cast<uint32_t>(thread);
    exception.exceptionCode = static_cast<uint32_t>(signal);
    if (info) {
        exception.exceptionFlags = static_cast<uint32_t>(info->si_code);
        // Only a fault the kernel raised has an address; a sent signal carries its sender.
        if (info->si_code > 0)
            exception.exceptionAddress = reinterpret_cast<uintptr_t>(info->si_addr);
    }
    exception.threadContext = threadContext;
    add(ExceptionStreamType, file.WriteObject(exception));

    Thread crashed;
    crashed.threadId = exception.threadId;
    crashed.stack = stack;
    crashed.threadContext = threadContext;
    add(ThreadListStream, WriteList(file, &crashed, 1));
    // The memory list names the stack range only when one was captured.
    add(MemoryListStream, WriteList(file, &stack, stack.memory.dataSize > 0 ? 1 : 0));
    add(ModuleListStream, WriteModuleList(file, CollectModules(mapsText, mapsSize)));
    add(LinuxMapsStream, file.Write(mapsText, mapsSize));
    size_t statusSize = ReadWholeFile("/proc/self/status", statusText, sizeof statusText);
    add(LinuxProcStatusStream, file.Write(statusText, statusSize));

    Header header;
    header.numberOfStreams = static_cast<uint32_t>(streams);
    header.streamDirectoryRva = sizeof header;
    header.timeDateStamp = static_cast<uint32_t>(time(nullptr));
    file.WriteAt(0, &header, sizeof header);
    // The directory sits right after the header, matching streamDirectoryRva.
    file.WriteAt(sizeof header, directory, streams * sizeof(Directory));
    close(fd);
}

void DisableCoreDumps() {
    rlimit none{0, 0};
    // Both soft and hard limits go to zero, so nothing the process starts later can raise them
    // again.
    setrlimit(RLIMIT_CORE, &none);
    // A core_pattern that pipes to a collector does not look at the limit.
    prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
}

// Restores the default action and unblocks the signal, which the handler's mask holds, then sends
// it to this very thread so the process ends by that signal; _exit with 128 + signal only runs if
// the signal does not end it.
[[noreturn]] void DieOf(int signal, pid_t thread) {
    struct sigaction standard {};
    standard.sa_handler = SIG_DFL;
    sigaction(signal, &standard, nullptr);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signal);
    pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
    syscall(SYS_tgkill, getpid(), thread, signal);
    _exit(128 + signal);
}

// The first thread to swap 0 for its id writes the dump; others wait forever for the writer to end
// the process. A second crash on the thread that already claimed the dump skips writing and dies
// at once.
void OnFatalSignal(int signal, siginfo_t* info, void* context) {
    DisableCoreDumps();
    pid_t thread = CurrentThreadId();
    pid_t owner = 0;
    if (dumpingThread.compare_exchange_strong(owner, thread))
        WriteDump(signal, info, static_cast<const ucontext_t*>(context), thread);
    else if (owner != thread)
        for (;;) // another thread is writing the dump and ends the process when done
            pause();
    DieOf(signal, thread);
}

void DescribeSystem() {
    systemInfo.processorArchitecture = kProcessorArchitecture;
    systemInfo.platformId = kPlatformLinux;
    // sysconf answers -1 on failure; the clamp turns that into 1 and caps the count to fit one
    // byte.
    long processors = sysconf(_SC_NPROCESSORS_ONLN);
    systemInfo.numberOfProcessors = static_cast<uint8_t>(std::clamp(processors, 1L, 255L));
    utsname names{};
    if (uname(&names) == 0) {
        unsigned major = 0, minor = 0, patch = 0;
        // A release such as "6.1.0-x" gives 6, 1 and 0; parts that do not parse stay 0.
        std::sscanf(names.release, "%u.%u.%u", &major, &minor, &patch);
        systemInfo.majorVersion = major;
        systemInfo.minorVersion = minor;
        systemInfo.buildNumber = patch;
        std::snprintf(csdVersion, sizeof csdVersion, "%s %s %s %s", names.sysname, names.release,
                      names.version, names.machine);
    }
#if defined(__x86_64__)
    unsigned a = 0, b = 0, c = 0, d = 0;
    if (__get_cpuid(0, &a, &b, &c, &d)) {
        // CPUID leaf 0 returns the vendor text in ebx, edx, ecx, in that order.
        systemInfo.vendorId[0] = b, systemInfo.vendorId[1] = d, systemInfo.vendorId[2] = c;
    }
    if (__get_cpuid(1, &a, &b, &c, &d)) {
        systemInfo.versionInformation = a;
        systemInfo.featureInformation = d;
        // For a = 0x000906EA: stepping 0xA, model 0xE, family 6, extended model 9, so model 0x9E,
        // level 6 and revision 0x9E0A.
        unsigned family = (a >> 8) & 0xF;
        unsigned model = (a >> 4) & 0xF;
        if (family == 6 || family == 0xF)
            model += ((a >> 16) & 0xF) << 4;
        if (family == 0xF)
            family += (a >> 20) & 0xFF;
        systemInfo.processorLevel = static_cast<uint16_t>(family);
        systemInfo.processorRevision = static_cast<uint16_t>((model << 8) | (a & 0xF));
    }
    if (__get_cpuid(0x80000001, &a, &b, &c, &d))
        systemInfo.amdExtendedCpuFeatures = d;
#endif
}

// The handler's own stack for one thread, given back when the thread ends.
class AlternateStack {
public:
    // Does nothing if the thread already has an alternate stack; memory stays null then, and the
    // destructor leaves that stack alone.
    AlternateStack() {
        stack_t current{};
        // A stack someone else gave this thread (a sanitizer's) does just as well.
        if (sigaltstack(nullptr, &current) != 0 || !(current.ss_flags & SS_DISABLE))
            return;
        void* block = mmap(nullptr, kAlternateStackSize, PROT_READ | PROT_WRITE,
                           MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (block == MAP_FAILED)
            return;
        stack_t ours{};
        ours.ss_sp = block;
        ours.ss_size = kAlternateStackSize;
        // A mapping the kernel refused is unmapped again, so nothing leaks.
        if (sigaltstack(&ours, nullptr) == 0)
            memory = block;
        else
            munmap(block, kAlternateStackSize);
    }

    // The stack is switched off before it is unmapped, so the thread never points at freed memory.
    ~AlternateStack() {
        if (!memory)
            return;
        stack_t off{};
        off.ss_flags = SS_DISABLE;
        sigaltstack(&off, nullptr);
        munmap(memory, kAlternateStackSize);
    }

    AlternateStack(const AlternateStack&) = delete;
    AlternateStack& operator=(const AlternateStack&) = delete;

private:
    void* memory = nullptr;
};

} // namespace

namespace platform {

// The thread_local is built on a thread's first call and destroyed at its exit; later calls do
// nothing, and calls before installation set up nothing.
void PrepareThreadForCrashDump() {
    if (!installed.load())
        return;
    thread_local AlternateStack stack;
}

// False for an empty path or one with no room left for the terminator. Returns true only when the
// handler was set for every signal in kFatalSignals.
bool InstallCrashDumpHandler(const std::string& path) {
    if (path.empty() || path.size() >= sizeof dumpPath)
        return false;
    // Copies the terminator too, so dumpPath is a complete C string.
    std::memcpy(dumpPath, path.c_str(), path.size() + 1);
    DescribeSystem();
    pageSize = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    // The pipe is opened once and reused when install runs again.
    if (probePipe[0] < 0 && pipe2(probePipe, O_CLOEXEC) != 0)
        probePipe[0] = probePipe[1] = -1; // build ids are then left out
    // A crash the handler never sees (a thread we did not start that runs out of stack)
    // must not leave a core either. Only the soft limit: programs we start may raise it.
    rlimit core{};
    // Only the soft limit is lowered, so processes started later may raise it back.
    if (getrlimit(RLIMIT_CORE, &core) == 0) {
        core.rlim_cur = 0;
        setrlimit(RLIMIT_CORE, &core);
    }
    // Set before PrepareThreadForCrashDump, which does nothing until it is set, so the installing
    // thread gets its stack.
    installed = true;
    PrepareThreadForCrashDump();

    struct sigaction action {};
    action.sa_sigaction = OnFatalSignal;
    // SA_ONSTACK lets the handler run even when the crash came from running out of the thread's
    // own stack.
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    for (int signal : kFatalSignals) // one crash at a time on a thread
        sigaddset(&action.sa_mask, signal);
    bool all = true;
    for (int signal : kFatalSignals)
        all = sigaction(signal, &action, nullptr) == 0 && all;
    return all;
}

// False when the Windows path has no host equivalent; otherwise the same as the host-path
// overload.
bool InstallCrashDumpHandler(const std::wstring& windowsDumpPath) {
    std::optional<std::string> host = WindowsToHostPath(windowsDumpPath);
    return host && InstallCrashDumpHandler(*host);
}

} // namespace platform
