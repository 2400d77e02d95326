#include "platform/shell/icon_export.h"

#include "platform/host/dead_temporaries.h"
#include "platform/kernel/pe_resources.h"

#include <cairo.h>
#include <fcntl.h>
#include <png.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

namespace {

namespace fs = std::filesystem;

// Icons larger than this come from a damaged or hostile file.
constexpr int kMaxIconSize = 1024;
// Real icons hold a dozen images or so; a directory naming more is not followed further.
constexpr std::size_t kMaxImages = 64;
// An .ico or .png file, or one image inside an executable, is never larger than this.
constexpr std::uint32_t kMaxSourceBytes = 16u << 20;
constexpr std::uint32_t kMaxGroupBytes = 6 + 14 * 0xFFFF;
constexpr std::uint32_t kRtIcon = 3;
constexpr std::uint32_t kRtGroupIcon = 14;
constexpr std::string_view kPngSignature = "\x89PNG\r\n\x1A\n";
constexpr std::uint32_t kBitmapInfoHeaderSize = 40;
constexpr int kPngDepth = 32; // a PNG image counts as full colour with alpha
constexpr int kGenericIconSizes[] = {256, 128, 64, 48, 32, 16};

// A square picture, 4 bytes a pixel in R, G, B, A order, alpha not premultiplied.
struct Pixels {
    int size = 0;
    std::vector<unsigned char> rgba;
};

// One image a source offers: its size and colour depth from its header, and its bytes
// on demand.
struct Candidate {
    int size = 0;
    int depth = 0;
    std::function<std::optional<std::string>()> load;
};

class HostFile {
public:
    explicit HostFile(const std::string& path) : fd(open(path.c_str(), O_RDONLY | O_CLOEXEC)) {}
    ~HostFile() {
        if (fd >= 0)
            close(fd);
    }
    HostFile(const HostFile&) = delete;
    HostFile& operator=(const HostFile&) = delete;

    bool IsOpen() const { return fd >= 0; }

    // Exactly `count` bytes at `offset`, or nothing.
    std::optional<std::string> Read(std::uint64_t offset, std::uint32_t count) const {
        if (count > kMaxSourceBytes || offset > static_cast<std::uint64_t>(INT64_MAX))
            return std::nullopt;
        std::string bytes(count, '\0');
        std::size_t got = 0;
        while (got < count) {
            ssize_t n =
                pread(fd, bytes.data() + got, count - got, static_cast<off_t>(offset + got));
            if (n <= 0)
                return std::nullopt;
            got += static_cast<std::size_t>(n);
        }
        return bytes;
    }

    // The whole file when it is no larger than kMaxSourceBytes.
    std::optional<std::string> ReadAll() const {
        struct stat info;
        if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size > kMaxSourceBytes)
            return std::nullopt;
        return Read(0, static_cast<std::uint32_t>(info.st_size));
    }

private:
    int fd;
};

std::uint32_t BigEndian32(std::string_view bytes, std::size_t at) {
    if (bytes.size() < at + 4)
        return 0;
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < 4; ++i)
        value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
    return value;
}

bool IsPng(std::string_view bytes) {
    return bytes.starts_with(kPngSignature);
}

bool IsIconDirectory(std::string_view bytes) {
    return bytes.size() >= 6 && ReadU16(bytes, 0) == 0 && ReadU16(bytes, 2) == 1;
}

bool IsUsableSize(std::int64_t size) {
    return size >= 1 && size <= kMaxIconSize;
}

// The size and depth an image's header gives: a PNG's IHDR, or the BITMAPINFOHEADER of a
// DIB whose height counts the image and its mask. Nothing for a non-square image.
std::optional<Candidate> ReadShape(std::string_view head) {
    Candidate shape;
    if (IsPng(head)) {
        std::uint32_t width = BigEndian32(head, 16);
        if (head.size() < 24 || head.substr(12, 4) != "IHDR" || width != BigEndian32(head, 20))
            return std::nullopt;
        shape.size = static_cast<int>(std::min<std::uint32_t>(width, kMaxIconSize + 1));
        shape.depth = kPngDepth;
    } else {
        if (ReadU32(head, 0) < kBitmapInfoHeaderSize)
            return std::nullopt;
        auto width = static_cast<std::int32_t>(ReadU32(head, 4));
        auto height = static_cast<std::int32_t>(ReadU32(head, 8));
        if (!IsUsableSize(width) || static_cast<std::int64_t>(width) * 2 != height)
            return std::nullopt;
        shape.size = width;
        shape.depth = ReadU16(head, 14);
    }
    if (!IsUsableSize(shape.size))
        return std::nullopt;
    return shape;
}

void AddCandidate(std::vector<Candidate>& candidates, std::string_view head,
                  std::function<std::optional<std::string>()> load) {
    if (std::optional<Candidate> shape = ReadShape(head)) {
        shape->load = std::move(load);
        candidates.push_back(std::move(*shape));
    }
}

std::optional<Pixels> DecodePng(std::string_view bytes) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size()))
        return std::nullopt;
    std::unique_ptr<png_image, void (*)(png_image*)> release(&image, png_image_free);
    if (image.width != image.height || !IsUsableSize(image.width))
        return std::nullopt;
    image.format = PNG_FORMAT_RGBA;
    Pixels pixels{static_cast<int>(image.width), std::vector<unsigned char>(PNG_IMAGE_SIZE(image))};
    if (!png_image_finish_read(&image, nullptr, pixels.rgba.data(), 0, nullptr))
        return std::nullopt;
    return pixels;
}

// A device-independent bitmap as icons store it: header, palette, the colour rows and
// then the AND mask's rows, both bottom-up. Mask bits set mark transparent pixels, unless
// 32-bit colour carries alpha of its own.
std::optional<Pixels> DecodeDib(std::string_view bytes) {
    std::optional<Candidate> shape = ReadShape(bytes);
    std::uint32_t headerSize = ReadU32(bytes, 0);
    int bits = shape ? shape->depth : 0;
    std::uint32_t compression = ReadU32(bytes, 16);
    std::uint32_t colorsUsed = ReadU32(bytes, 32);
    if (!shape || headerSize > bytes.size() || compression != 0 ||
        (bits != 1 && bits != 4 && bits != 8 && bits != 24 && bits != 32))
        return std::nullopt;
    const std::size_t size = static_cast<std::size_t>(shape->size);
    std::size_t paletteSize = 0;
    if (bits <= 8) {
        paletteSize = colorsUsed != 0 ? colorsUsed : 1u << bits;
        if (paletteSize > 256)
            return std::nullopt;
    }
    const std::size_t colorStride = (size * bits + 31) / 32 * 4;
    const std::size_t maskStride = (size + 31) / 32 * 4;
    const std::size_t palette = headerSize;
    const std::size_t colorRows = palette + 4 * paletteSize;
    const std::size_t maskRows = colorRows + colorStride * size;
    if (maskRows + maskStride * size > bytes.size())
        return std::nullopt;

    auto byteAt = [&](std::size_t at) { return static_cast<unsigned char>(bytes[at]); };
    Pixels pixels{shape->size, std::vector<unsigned char>(size * size * 4)};
    bool anyAlpha = false;
    for (std::size_t y = 0; y < size; ++y) {
        const std::size_t row = colorRows + (size - 1 - y) * colorStride;
        for (std::size_t x = 0; x < size; ++x) {
            unsigned char* out = &pixels.rgba[(y * size + x) * 4];
            std::size_t color = 0;
            if (bits <= 8) {
                const std::size_t bit = x * bits;
                const unsigned index =
                    (byteAt(row + bit / 8) >> (8 - bits - bit % 8)) & ((1u << bits) - 1);
                if (index >= paletteSize) {
                    out[3] = 0xFF; // a colour the palette lacks shows black
                    continue;
                }
                color = palette + 4 * index;
            } else {
                color = row + x * (bits / 8);
            }
            out[0] = byteAt(color + 2);
            out[1] = byteAt(color + 1);
            out[2] = byteAt(color);
            out[3] = bits == 32 ? byteAt(color + 3) : 0xFF;
            anyAlpha = anyAlpha || (bits == 32 && out[3] != 0);
        }
    }
    if (anyAlpha)
        return pixels;
    for (std::size_t y = 0; y < size; ++y) {
        const std::size_t row = maskRows + (size - 1 - y) * maskStride;
        for (std::size_t x = 0; x < size; ++x) {
            const bool transparent = (byteAt(row + x / 8) >> (7 - x % 8)) & 1;
            pixels.rgba[(y * size + x) * 4 + 3] = transparent ? 0 : 0xFF;
        }
    }
    return pixels;
}

std::optional<Pixels> DecodeImage(const Candidate& candidate) {
    std::optional<std::string> bytes = candidate.load();
    if (!bytes)
        return std::nullopt;
    std::optional<Pixels> pixels = IsPng(*bytes) ? DecodePng(*bytes) : DecodeDib(*bytes);
    if (!pixels || pixels->size != candidate.size)
        return std::nullopt;
    return pixels;
}

// The images of an .ico file: ICONDIR, then an entry of 16 bytes an image, whose last
// two fields give the image's length and offset in the file.
std::vector<Candidate> IcoCandidates(std::shared_ptr<const std::string> file) {
    std::vector<Candidate> candidates;
    const std::string_view bytes = *file;
    const std::size_t count = std::min<std::size_t>(ReadU16(bytes, 4), kMaxImages);
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t entry = 6 + 16 * i;
        if (entry + 16 > bytes.size())
            break;
        const std::uint32_t length = ReadU32(bytes, entry + 8);
        const std::uint32_t offset = ReadU32(bytes, entry + 12);
        if (offset > bytes.size() || bytes.size() - offset < length)
            continue;
        AddCandidate(candidates, bytes.substr(offset, std::min<std::uint32_t>(length, 64)),
                     [file, offset, length]() -> std::optional<std::string> {
                         return file->substr(offset, length);
                     });
    }
    return candidates;
}

// The icon group `index` picks: the index-th group in the directory's order when not
// negative, the group with the resource ID -index when negative.
std::optional<PeResourceEntry> PickGroup(const PeResources& resources,
                                         const std::vector<PeResourceEntry>& types, int index) {
    std::optional<PeResourceEntry> groupType = FindNumbered(types, kRtGroupIcon);
    if (!groupType)
        return std::nullopt;
    std::vector<PeResourceEntry> groups = resources.Children(*groupType);
    if (index < 0)
        return FindNumbered(groups, static_cast<std::uint32_t>(-static_cast<std::int64_t>(index)));
    if (static_cast<std::size_t>(index) >= groups.size())
        return std::nullopt;
    return groups[static_cast<std::size_t>(index)];
}

// The images of an icon group: GRPICONDIR, then an entry of 14 bytes an image, whose
// last field is the ID of the RT_ICON resource holding it.
std::vector<Candidate> PeCandidates(std::shared_ptr<const HostFile> file, int index) {
    std::optional<PeResources> opened = PeResources::Open(
        [file](std::uint64_t offset, std::uint32_t count) { return file->Read(offset, count); });
    if (!opened)
        return {};
    auto resources = std::make_shared<const PeResources>(std::move(*opened));
    std::vector<PeResourceEntry> types = resources->Types();
    std::optional<PeResourceEntry> group = PickGroup(*resources, types, index);
    std::optional<PeResourceData> groupData =
        group ? resources->FirstLanguage(*group) : std::nullopt;
    std::optional<std::string> directory =
        groupData ? resources->ReadAll(*groupData, kMaxGroupBytes) : std::nullopt;
    std::optional<PeResourceEntry> iconType = FindNumbered(types, kRtIcon);
    if (!directory || !IsIconDirectory(*directory) || !iconType)
        return {};
    std::vector<PeResourceEntry> icons = resources->Children(*iconType);

    std::vector<Candidate> candidates;
    const std::size_t count = std::min<std::size_t>(ReadU16(*directory, 4), kMaxImages);
    for (std::size_t i = 0; i < count && 6 + 14 * (i + 1) <= directory->size(); ++i) {
        std::optional<PeResourceEntry> icon =
            FindNumbered(icons, ReadU16(*directory, 6 + 14 * i + 12));
        std::optional<PeResourceData> data = icon ? resources->FirstLanguage(*icon) : std::nullopt;
        std::optional<std::string> head =
            data ? resources->Read(*data, 0, std::min<std::uint32_t>(data->size, 64))
                 : std::nullopt;
        if (!head)
            continue;
        AddCandidate(candidates, *head, [resources, data = *data] {
            return resources->ReadAll(data, kMaxSourceBytes);
        });
    }
    return candidates;
}

std::vector<Candidate> Candidates(const std::string& sourceHostPath, int index) {
    auto file = std::make_shared<const HostFile>(sourceHostPath);
    std::optional<std::string> head = file->IsOpen() ? file->Read(0, 8) : std::nullopt;
    if (!head)
        return {};
    if (head->starts_with("MZ"))
        return PeCandidates(file, index);
    if (!IsPng(*head) && !IsIconDirectory(*head))
        return {};
    std::optional<std::string> whole = file->ReadAll();
    if (!whole)
        return {};
    auto bytes = std::make_shared<const std::string>(std::move(*whole));
    if (IsIconDirectory(*bytes))
        return IcoCandidates(bytes);
    // A PNG that is not square has no place among the theme's sizes and is left out.
    std::vector<Candidate> candidates;
    AddCandidate(candidates, *bytes, [bytes] { return std::optional<std::string>(*bytes); });
    return candidates;
}

std::optional<std::string> EncodePng(const Pixels& pixels) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(pixels.size);
    image.height = static_cast<png_uint_32>(pixels.size);
    image.format = PNG_FORMAT_RGBA;
    png_alloc_size_t length = 0;
    if (!png_image_write_to_memory(&image, nullptr, &length, 0, pixels.rgba.data(), 0, nullptr))
        return std::nullopt;
    std::string bytes(length, '\0');
    if (!png_image_write_to_memory(&image, bytes.data(), &length, 0, pixels.rgba.data(), 0,
                                   nullptr))
        return std::nullopt;
    bytes.resize(length);
    return bytes;
}

bool IsPlainName(const std::string& name) {
    return !name.empty() && name.front() != '.' && name.find('/') == std::string::npos;
}

std::string ThemeFolder(const std::string& dataHome) {
    return dataHome + "/icons/hicolor";
}

std::string SizeFolderName(int size) {
    return std::to_string(size) + "x" + std::to_string(size);
}

// The file appears whole or not at all: it is written under a temporary name that
// carries the process id (so that a writer killed on the way leaves nothing the next
// one keeps) and then renamed.
bool WriteWhole(const std::string& folder, const std::string& name, const std::string& bytes) {
    std::error_code error;
    fs::create_directories(folder, error);
    const std::string prefix = name + ".tmp-";
    RemoveTemporariesOfDeadProcesses(folder, prefix);
    std::string temporary = folder + "/" + prefix + std::to_string(getpid()) + "-XXXXXX";
    int fd = mkstemp(temporary.data());
    if (fd < 0)
        return false;
    bool written = write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size()) &&
                   fchmod(fd, 0644) == 0;
    written = close(fd) == 0 && written;
    if (written && rename(temporary.c_str(), (folder + "/" + name).c_str()) == 0)
        return true;
    unlink(temporary.c_str());
    return false;
}

bool WriteToTheme(const Pixels& pixels, const std::string& iconName, const std::string& dataHome) {
    std::optional<std::string> png = EncodePng(pixels);
    return png && WriteWhole(ThemeFolder(dataHome) + "/" + SizeFolderName(pixels.size) + "/apps",
                             iconName + ".png", *png);
}

// Removes the theme's sizes of `iconName` but those in `keep`, and tells icon caches that
// the theme changed, as its folder's time does.
void PruneTheme(const std::string& iconName, const std::string& dataHome,
                const std::vector<int>& keep) {
    const std::string theme = ThemeFolder(dataHome);
    std::error_code error;
    for (const fs::directory_entry& folder : fs::directory_iterator(theme, error)) {
        std::string name = folder.path().filename().string();
        bool kept = std::any_of(keep.begin(), keep.end(),
                                [&](int size) { return name == SizeFolderName(size); });
        if (!kept)
            fs::remove(folder.path() / "apps" / (iconName + ".png"), error);
    }
    utimensat(AT_FDCWD, theme.c_str(), nullptr, 0);
}

// Writes the best picture of each size, largest size first, and returns the sizes written.
std::vector<int> ExportBest(std::vector<Candidate> candidates, const std::string& iconName,
                            const std::string& dataHome) {
    std::stable_sort(candidates.begin(), candidates.end(), [](const auto& a, const auto& b) {
        return a.size != b.size ? a.size > b.size : a.depth > b.depth;
    });
    std::vector<int> written;
    for (const Candidate& candidate : candidates) {
        if (!written.empty() && written.back() == candidate.size)
            continue;
        std::optional<Pixels> pixels = DecodeImage(candidate);
        if (pixels && WriteToTheme(*pixels, iconName, dataHome))
            written.push_back(candidate.size);
    }
    if (!written.empty())
        PruneTheme(iconName, dataHome, written);
    return written;
}

// Our own icon for games without one: a game pad, drawn on a 256-unit square.
void DrawGamePad(cairo_t* cr, int size) {
    cairo_scale(cr, size / 256.0, size / 256.0);
    // The body, a stadium with round ends, and its two grips.
    cairo_set_source_rgb(cr, 0.20, 0.24, 0.32);
    cairo_arc(cr, 72, 128, 56, M_PI / 2, 3 * M_PI / 2);
    cairo_arc(cr, 184, 128, 56, -M_PI / 2, M_PI / 2);
    cairo_close_path(cr);
    cairo_fill(cr);
    cairo_arc(cr, 68, 176, 44, 0, 2 * M_PI);
    cairo_fill(cr);
    cairo_arc(cr, 188, 176, 44, 0, 2 * M_PI);
    cairo_fill(cr);
    // The cross on the left.
    cairo_set_source_rgb(cr, 0.90, 0.92, 0.95);
    cairo_rectangle(cr, 56, 100, 24, 72);
    cairo_rectangle(cr, 32, 124, 72, 24);
    cairo_fill(cr);
    // Four buttons on the right, each its own colour.
    struct Button {
        double x, y, r, g, b;
    };
    for (const Button& button :
         {Button{188, 108, 0.30, 0.75, 0.35}, Button{212, 136, 0.90, 0.30, 0.25},
          Button{164, 136, 0.25, 0.55, 0.95}, Button{188, 164, 0.95, 0.80, 0.20}}) {
        cairo_set_source_rgb(cr, button.r, button.g, button.b);
        cairo_arc(cr, button.x, button.y, 14, 0, 2 * M_PI);
        cairo_fill(cr);
    }
}

std::optional<Pixels> RenderGamePad(int size) {
    std::unique_ptr<cairo_surface_t, void (*)(cairo_surface_t*)> surface(
        cairo_image_surface_create(CAIRO_FORMAT_ARGB32, size, size), cairo_surface_destroy);
    std::unique_ptr<cairo_t, void (*)(cairo_t*)> cr(cairo_create(surface.get()), cairo_destroy);
    DrawGamePad(cr.get(), size);
    cairo_surface_flush(surface.get());
    if (cairo_status(cr.get()) != CAIRO_STATUS_SUCCESS)
        return std::nullopt;
    const unsigned char* data = cairo_image_surface_get_data(surface.get());
    const int stride = cairo_image_surface_get_stride(surface.get());
    Pixels pixels{size, std::vector<unsigned char>(static_cast<std::size_t>(size) * size * 4)};
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            // Cairo keeps native-endian 0xAARRGGBB with the colour premultiplied.
            std::uint32_t argb = 0;
            std::memcpy(&argb, data + y * stride + 4 * x, sizeof argb);
            const unsigned alpha = argb >> 24;
            unsigned char* out = &pixels.rgba[(static_cast<std::size_t>(y) * size + x) * 4];
            for (int channel = 0; channel < 3; ++channel) {
                const unsigned value = (argb >> (16 - 8 * channel)) & 0xFF;
                out[channel] =
                    alpha == 0 ? 0 : static_cast<unsigned char>((value * 255 + alpha / 2) / alpha);
            }
            out[3] = static_cast<unsigned char>(alpha);
        }
    }
    return pixels;
}

} // namespace

std::vector<int> ExportIconToTheme(const std::string& sourceHostPath, int index,
                                   const std::string& iconName, const std::string& dataHome) {
    if (!IsPlainName(iconName))
        return {};
    return ExportBest(Candidates(sourceHostPath, index), iconName, dataHome);
}

std::vector<int> ExportGenericGameIcon(const std::string& iconName, const std::string& dataHome) {
    if (!IsPlainName(iconName))
        return {};
    std::vector<int> written;
    for (int size : kGenericIconSizes) {
        std::optional<Pixels> pixels = RenderGamePad(size);
        if (pixels && WriteToTheme(*pixels, iconName, dataHome))
            written.push_back(size);
    }
    if (!written.empty())
        PruneTheme(iconName, dataHome, written);
    return written;
}

void RemoveIconFromTheme(const std::string& iconName, const std::string& dataHome) {
    if (IsPlainName(iconName))
        PruneTheme(iconName, dataHome, {});
}

} // namespace platform
