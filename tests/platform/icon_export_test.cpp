/*
 * Tests of the icon export into a hicolor theme folder: source pictures are drawn with cairo or
 * ImageMagick, packed into .ico files by icotool, into executables by MinGW, or hand-built byte by
 * byte, and then passed to platform::ExportIconToTheme. Each export writes
 * data/icons/hicolor/<n>x<n>/apps/<name>.png under the fixture's temporary folder, and its pixels
 * are compared one by one with the picture the size came from. The fixture's TempDir is shared by
 * all helpers, so every source, intermediate and export of one test lives in one folder.
 * PeIconTest's SetUp must build the executable before each of its tests reads it.
 */
#include "platform/shell/icon_export.h"

#include "support/host_command.h"
#include "support/mingw_program.h"
#include "support/temp_prefix.h"

#include <cairo.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

using namespace testing_support;

namespace {

using Surface = std::unique_ptr<cairo_surface_t, void (*)(cairo_surface_t*)>;

Surface LoadPng(const std::string& path) {
    // cairo hands back an error surface rather than null when the file cannot be read, so callers
    // check cairo_surface_status before using the pixels.
    return Surface(cairo_image_surface_create_from_png(path.c_str()), cairo_surface_destroy);
}

// Differences between two PNG files as cairo reads them (premultiplied 0xAARRGGBB), or ""
// when they hold the same picture.
std::string ComparePngs(const std::string& actualPath, const std::string& expectedPath) {
    Surface actual = LoadPng(actualPath);
    Surface expected = LoadPng(expectedPath);
    if (cairo_surface_status(actual.get()) != CAIRO_STATUS_SUCCESS)
        return actualPath + " is no readable PNG";
    // The expected picture sets the size, and a size mismatch is reported before any pixel is
    // read.
    const int width = cairo_image_surface_get_width(expected.get());
    const int height = cairo_image_surface_get_height(expected.get());
    if (cairo_image_surface_get_width(actual.get()) != width ||
        cairo_image_surface_get_height(actual.get()) != height)
        return actualPath + " has another size";
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            std::uint32_t a = 0;
            std::uint32_t e = 0;
            // Rows are addressed through the stride, since cairo may pad them; reading one native
            // uint32 gives the premultiplied 0xAARRGGBB value.
            std::memcpy(&a,
                        cairo_image_surface_get_data(actual.get()) +
                            y * cairo_image_surface_get_stride(actual.get()) + 4 * x,
                        4);
            std::memcpy(&e,
                        cairo_image_surface_get_data(expected.get()) +
                            y * cairo_image_surface_get_stride(expected.get()) + 4 * x,
                        4);
            // Only the first differing pixel in row order is reported, for example " differs at
            // 3,0: ff102030, not ff102031".
            if (a != e) {
                char where[96];
                std::snprintf(where, sizeof where, " differs at %d,%d: %08x, not %08x", x, y, a, e);
                return actualPath + where;
            }
        }
    }
    return "";
}

// A picture of `size` pixels that differs with `hue`: a disc, a half-transparent bar and
// an antialiased line over a transparent ground.
void DrawPicture(const std::string& path, int size, double hue) {
    Surface surface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, size, size),
                    cairo_surface_destroy);
    cairo_t* cr = cairo_create(surface.get());
    // Drawing is done in 16 units whatever the size, so a 48-pixel picture is scaled by 3 and
    // every size shows the same shapes.
    cairo_scale(cr, size / 16.0, size / 16.0);
    cairo_set_source_rgb(cr, hue, 0.5, 1 - hue);
    // 6.3 radians is slightly past a full turn, so the disc is closed.
    cairo_arc(cr, 7, 7, 5.5, 0, 6.3);
    cairo_fill(cr);
    cairo_set_source_rgba(cr, 1 - hue, hue, 0.2, 0.5);
    cairo_rectangle(cr, 2, 11, 12, 3);
    cairo_fill(cr);
    cairo_set_source_rgba(cr, 0.1, 0.1, 0.1, 0.8);
    cairo_move_to(cr, 1, 15);
    cairo_line_to(cr, 15, 1);
    cairo_stroke(cr);
    cairo_destroy(cr);
    ASSERT_EQ(cairo_surface_write_to_png(surface.get(), path.c_str()), CAIRO_STATUS_SUCCESS);
}

// A picture with few colours and only opaque or transparent pixels, as palette images
// hold them: `colours` stripes (white and black for two) beside a transparent corner.
void DrawFlatPicture(const std::string& path, int size, int colours) {
    Surface surface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, size, size),
                    cairo_surface_destroy);
    cairo_t* cr = cairo_create(surface.get());
    // Without antialiasing no edge colours appear, so the picture keeps only its stripe colours
    // plus full transparency, which a palette and a 1-bit mask can hold.
    cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
    for (int i = 0; i < colours; ++i) {
        // With two colours, red and green are 0 then 1; otherwise red rises as (i + 1) / colours,
        // green falls to match, and blue cycles through 0, 0.5 and 1.
        const double level = colours == 2 ? i : (i + 1.0) / colours;
        cairo_set_source_rgb(cr, level, colours == 2 ? level : 1 - level, (i % 3) / 2.0);
        // Each stripe is one pixel taller than its share so rounding leaves no gaps, and the next
        // stripe paints over the overlap.
        cairo_rectangle(cr, 0, i * size / double(colours), size, size / double(colours) + 1);
        cairo_fill(cr);
    }
    // CLEAR sets the corner to fully transparent zero pixels; with size 16 the corner is 16 / 3 =
    // 5 pixels square.
    cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
    cairo_rectangle(cr, 0, 0, size / 3, size / 3);
    cairo_fill(cr);
    cairo_destroy(cr);
    ASSERT_EQ(cairo_surface_write_to_png(surface.get(), path.c_str()), CAIRO_STATUS_SUCCESS);
}

void RunOrFail(const std::string& command) {
    CommandResult run = RunHostCommand(command);
    // A failed ASSERT here only ends this helper, so the calling test goes on and reports later
    // mismatches too; the message carries the command and its output.
    ASSERT_EQ(run.status, 0) << command << ":\n" << run.output;
}

class IconExportTest : public testing::Test {
protected:
    std::string Path(const std::string& name) const { return folder.Path() + "/" + name; }
    std::string DataHome() const { return folder.Path() + "/data"; }
    // For size 48 and the default name this gives <data>/icons/hicolor/48x48/apps/game.png.
    std::string Exported(int size, const std::string& name = "game") const {
        return DataHome() + "/icons/hicolor/" + std::to_string(size) + "x" + std::to_string(size) +
               "/apps/" + name + ".png";
    }
    // Every file under the data folder, relative to it.
    std::vector<std::string> DataFiles() const {
        std::vector<std::string> files;
        // The error_code overload makes a missing data folder yield an empty list instead of
        // throwing.
        std::error_code error;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(DataHome(), error))
            if (entry.is_regular_file())
                files.push_back(entry.path().lexically_relative(DataHome()).string());
        // Sorting makes the list independent of directory order; as strings "256x256" sorts before
        // "32x32".
        std::sort(files.begin(), files.end());
        return files;
    }
    // `pictures` drawn at their sizes into <name>-<size>.png, and `icoName` made of them
    // by icotool: the first BMP-encoded, the others as PNG ("raw") entries.
    void MakeIco(const std::string& icoName, const std::string& name, std::vector<int> sizes,
                 double hue) {
        std::string command = "icotool -c -o " + ShellQuote(Path(icoName));
        for (int size : sizes) {
            std::string picture = Path(name + "-" + std::to_string(size) + ".png");
            DrawPicture(picture, size, hue);
            // The check compares values, not positions, so any later size equal to the first is
            // also written without -r.
            command += (size == sizes.front() ? " " : " -r ") + ShellQuote(picture);
        }
        RunOrFail(command);
    }
    void ExpectExported(const std::vector<int>& sizes, const std::string& source,
                        const std::string& iconName = "game") {
        // An empty string from ComparePngs means the exported size matches <source>-<size>.png,
        // which MakeIco wrote.
        for (int size : sizes)
            EXPECT_EQ(ComparePngs(Exported(size, iconName),
                                  Path(source + "-" + std::to_string(size) + ".png")),
                      "");
    }

    // Every path the tests use lies under this folder.
    TempDir folder;
};

TEST_F(IconExportTest, IcoWithThreeSizesGivesEachSizeAsItsSourcePicture) {
    // 48 as a 32-bit BMP with its mask, 32 and 256 as PNG entries (256 is 0 in ICONDIR).
    MakeIco("three.ico", "three", {48, 32, 256}, 0.2);
    // The sizes come back largest first, not in the order the .ico lists them.
    EXPECT_EQ(platform::ExportIconToTheme(Path("three.ico"), 0, "game", DataHome()),
              (std::vector<int>{256, 48, 32}));
    ExpectExported({256, 48, 32}, "three");
    EXPECT_EQ(DataFiles(), (std::vector<std::string>{"icons/hicolor/256x256/apps/game.png",
                                                     "icons/hicolor/32x32/apps/game.png",
                                                     "icons/hicolor/48x48/apps/game.png"}))
        << "the files appear whole, with no temporary left behind";

    // Another source under the same name replaces it, sizes it lacks included.
    MakeIco("one.ico", "one", {32}, 0.9);
    EXPECT_EQ(platform::ExportIconToTheme(Path("one.ico"), 0, "game", DataHome()),
              (std::vector<int>{32}));
    ExpectExported({32}, "one");
    EXPECT_FALSE(HostPathExists(Exported(48)));
    EXPECT_FALSE(HostPathExists(Exported(256)));

    platform::RemoveIconFromTheme("game", DataHome());
    EXPECT_FALSE(HostPathExists(Exported(32)));

    // Names that would leave the theme's folders are refused.
    for (const char* name : {"", "../game", ".hidden", "a/b"})
        EXPECT_TRUE(platform::ExportIconToTheme(Path("three.ico"), 0, name, DataHome()).empty())
            << name;
    EXPECT_EQ(DataFiles(), std::vector<std::string>{});
}

// icotool writes palette images at the depth it is given: each depth's pixels, and the
// mask's transparency, come out as drawn.
TEST_F(IconExportTest, BmpImagesOfEveryDepthDecodeToTheirPixels) {
    struct Case {
        int bits;
        int size;
        int colours;
    };
    for (const Case& test :
         {Case{1, 16, 2}, Case{4, 20, 6}, Case{8, 24, 40}, Case{24, 32, 40}, Case{32, 40, 40}}) {
        SCOPED_TRACE(test.bits);
        const std::string name = "flat" + std::to_string(test.bits);
        DrawFlatPicture(Path(name + "-" + std::to_string(test.size) + ".png"), test.size,
                        test.colours);
        RunOrFail("icotool -c -b " + std::to_string(test.bits) + " -o " +
                  ShellQuote(Path(name + ".ico")) + " " +
                  ShellQuote(Path(name + "-" + std::to_string(test.size) + ".png")));
        EXPECT_EQ(platform::ExportIconToTheme(Path(name + ".ico"), 0, name, DataHome()),
                  std::vector<int>{test.size});
        ExpectExported({test.size}, name, name);
    }
}

std::string U16(unsigned value) {
    // Little-endian, low byte first: U16(0x0102) gives the bytes 02 01.
    return {char(value), char(value >> 8)};
}
std::string U32(std::uint32_t value) {
    // The low half is written first, so U32(40) gives 28 00 00 00.
    return U16(value & 0xFFFF) + U16(value >> 16);
}

// Of two images of one size the one with more colours is taken, wherever it stands.
TEST_F(IconExportTest, TheDeepestImageOfASizeWins) {
    DrawFlatPicture(Path("poor-32.png"), 32, 6);
    DrawPicture(Path("rich-32.png"), 32, 0.4);
    // Changing into the folder lets icotool write the two files under plain names.
    RunOrFail("cd " + ShellQuote(folder.Path()) +
              " && icotool -c -b 4 -o poor.ico poor-32.png && icotool -c -o rich.ico -r "
              "rich-32.png");
    // One file of both, joined by hand: ICONDIR, each file's entry with its image's new
    // offset, the images.
    std::string directory = U16(0) + U16(1) + U16(2);
    std::string images;
    for (const char* name : {"poor.ico", "rich.ico"}) {
        const std::string ico = ReadHostFile(Path(name));
        // A one-image .ico has a 6-byte header and one 16-byte entry, so its image starts at byte
        // 22.
        const std::string image = ico.substr(22);
        // The entry's first 8 bytes (width, height, colour count, reserved, planes, bit count) are
        // kept, and its size and offset are rewritten: the first image lands at 6 + 32 = 38, the
        // second after it. The richer image stands second.
        directory += ico.substr(6, 8) + U32(std::uint32_t(image.size())) +
                     U32(std::uint32_t(6 + 2 * 16 + images.size()));
        images += image;
    }
    WriteHostFile(Path("both.ico"), directory + images);
    EXPECT_EQ(platform::ExportIconToTheme(Path("both.ico"), 0, "game", DataHome()),
              std::vector<int>{32});
    ExpectExported({32}, "rich");
}

// A 32-bit image whose alpha is all zero takes its transparency from the AND mask.
TEST_F(IconExportTest, ThirtyTwoBitImageWithoutAlphaUsesItsMask) {
    const int size = 4;
    // BITMAPINFOHEADER: size 40, width 4, height 8 because the colour rows and the mask are
    // counted together, 1 plane, 32 bits, then six zero fields.
    std::string dib = U32(40) + U32(size) + U32(2 * size) + U16(1) + U16(32) + std::string(24, 0);
    for (int row = 0; row < size; ++row) // bottom-up: the last row first
        for (int x = 0; x < size; ++x)
            dib += std::string{char(0x30 + x), char(0x60 + row), char(0x90), 0};
    // Mask rows, bottom-up, 4 bytes each: the top row and the left column are transparent.
    for (unsigned bits : {0x80u, 0x80u, 0x80u, 0xF0u})
        dib += std::string{char(bits), 0, 0, 0};
    // ICONDIR with one entry: 4 by 4, no palette, 1 plane, 32 bits, the DIB's length, and offset
    // 22 right after the entry.
    std::string ico = U16(0) + U16(1) + U16(1) + std::string{size, size, 0, 0} + U16(1) + U16(32) +
                      U32(std::uint32_t(dib.size())) + U32(22) + dib;
    WriteHostFile(Path("mask.ico"), ico);
    ASSERT_EQ(platform::ExportIconToTheme(Path("mask.ico"), 0, "game", DataHome()),
              std::vector<int>{size});

    Surface exported = LoadPng(Exported(size));
    ASSERT_EQ(cairo_surface_status(exported.get()), CAIRO_STATUS_SUCCESS);
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            std::uint32_t pixel = 0;
            std::memcpy(&pixel,
                        cairo_image_surface_get_data(exported.get()) +
                            y * cairo_image_surface_get_stride(exported.get()) + 4 * x,
                        4);
            const bool transparent = y == 0 || x == 0;
            // Premultiplying by full alpha leaves the colour unchanged; green is flipped back to
            // top-down order, so row 0 would have 0x60 + 3.
            const std::uint32_t opaque = 0xFF000000u | 0x90u << 16 |
                                         std::uint32_t(0x60 + size - 1 - y) << 8 |
                                         std::uint32_t(0x30 + x);
            // Transparent pixels are expected as all zero, the premultiplied form of full
            // transparency.
            EXPECT_EQ(pixel, transparent ? 0u : opaque) << x << "," << y;
        }
    }
}

TEST_F(IconExportTest, SquarePngIsExportedAtItsSizeAndOtherPngsAreNot) {
    DrawPicture(Path("square-64.png"), 64, 0.7);
    // The index 3 does not stop a single PNG from being exported at its own size.
    EXPECT_EQ(platform::ExportIconToTheme(Path("square-64.png"), 3, "game", DataHome()),
              std::vector<int>{64});
    ExpectExported({64}, "square");

    RunOrFail("convert -size 64x32 xc:red " + ShellQuote(Path("wide.png")));
    // 2000 pixels is past what any icon holds, though a flat picture makes a small file.
    RunOrFail("convert -size 2000x2000 xc:red " + ShellQuote(Path("huge.png")));
    for (const char* name : {"wide.png", "huge.png"})
        EXPECT_TRUE(platform::ExportIconToTheme(Path(name), 0, "other", DataHome()).empty())
            << name;
    // Only the first export's file remains, so the refused PNGs left nothing behind.
    EXPECT_EQ(DataFiles(), std::vector<std::string>{"icons/hicolor/64x64/apps/game.png"});
}

TEST_F(IconExportTest, GenericGameIconComesAtTheUsualSizes) {
    EXPECT_EQ(platform::ExportGenericGameIcon("generic", DataHome()),
              (std::vector<int>{256, 128, 64, 48, 32, 16}));
    for (int size : {256, 128, 64, 48, 32, 16}) {
        Surface icon = LoadPng(Exported(size, "generic"));
        ASSERT_EQ(cairo_surface_status(icon.get()), CAIRO_STATUS_SUCCESS) << size;
        EXPECT_EQ(cairo_image_surface_get_width(icon.get()), size);
        EXPECT_EQ(cairo_image_surface_get_height(icon.get()), size);
        // Something is drawn, and the corners stay transparent.
        std::uint32_t corner = 0;
        std::uint32_t middle = 0;
        const unsigned char* data = cairo_image_surface_get_data(icon.get());
        const int stride = cairo_image_surface_get_stride(icon.get());
        std::memcpy(&corner, data, 4);
        // The middle pixel is read at (size / 2, size / 2); its top byte is alpha, and the corner
        // must be zero in all four channels.
        std::memcpy(&middle, data + size / 2 * stride + 4 * (size / 2), 4);
        EXPECT_EQ(corner, 0u) << size;
        EXPECT_EQ(middle >> 24, 0xFFu) << size;
    }
}

// Executables built by MinGW-w64 with two icon groups, as 64- and 32-bit PE files.
class PeIconTest : public IconExportTest, public testing::WithParamInterface<std::string> {
protected:
    // The resource script gives the two icon groups IDs 5 and 9; an empty result from
    // BuildMingwProgram counts as success, and a failed ASSERT here stops the test before its body
    // runs.
    void SetUp() override {
        MakeIco("first.ico", "first", {16, 32}, 0.1);
        MakeIco("second.ico", "second", {48, 32}, 0.8);
        ASSERT_EQ(BuildMingwProgram(folder.Path(), "icons",
                                    "5 ICON \"first.ico\"\n9 ICON \"second.ico\"\n", GetParam()),
                  "");
        exe = Path("icons-" + GetParam() + ".exe");
    }
    std::string exe;
};

TEST_P(PeIconTest, GroupsArePickedByPositionOrByNegatedId) {
    struct Case {
        int index;
        std::vector<int> sizes;
        const char* source;
    };
    // A non-negative index counts groups in order; a negative one selects the group whose ID is
    // its negation, so -9 means group 9.
    for (const Case& test : {Case{0, {32, 16}, "first"}, Case{-5, {32, 16}, "first"},
                             Case{1, {48, 32}, "second"}, Case{-9, {48, 32}, "second"}}) {
        SCOPED_TRACE(test.index);
        EXPECT_EQ(platform::ExportIconToTheme(exe, test.index, "game", DataHome()), test.sizes);
        ExpectExported(test.sizes, test.source);
    }
    // 2 is past the two groups, -1 and -7 name unused IDs, -65536 is beyond any 16-bit ID, and
    // INT32_MIN cannot be negated in an int; each must give no sizes.
    for (int missing : {2, -1, -7, -65536, INT32_MIN})
        EXPECT_TRUE(platform::ExportIconToTheme(exe, missing, "none", DataHome()).empty())
            << missing;
}

// Damaged copies of good files beside the files themselves: what is damaged is left
// out, and nothing reads astray (the sanitizers watch).
TEST_P(PeIconTest, DamagedSourcesAreLeftOut) {
    // second.ico: ICONDIR, the entries of the 48 BMP and the 32 PNG, then their images.
    const std::string ico = ReadHostFile(Path("second.ico"));
    const std::string pe = ReadHostFile(exe);
    auto patched = [](std::string bytes, std::size_t at, const std::string& with) {
        return bytes.replace(at, with.size(), with);
    };
    // The two 16-byte entries start at 6 and 22, so the first image begins at 38; within an entry
    // the size sits at +8 and the offset at +12, which gives the bytes 14, 18, 30 and 34 patched
    // below.
    const std::size_t bmpAt = 38;
    const std::size_t pngAt = ico.find("\x89PNG", bmpAt);
    // Width 4096 and height 8192, the doubled height a BMP inside an icon carries.
    const std::string hugeBmp = U32(4096) + U32(8192);
    // Width and height of 4096 each, big-endian as PNG stores them, written 16 bytes into the PNG,
    // where the IHDR width starts.
    const std::string hugePng = std::string("\0\0\x10\0\0\0\x10\0", 8);
    // In the executable: the second group's GRPICONDIR (its first entry the 48 image) and
    // the 48 image's BITMAPINFOHEADER.
    const std::size_t groupAt = pe.find(U16(0) + U16(1) + U16(2) + "\x30\x30");
    const std::size_t bmpInPe = pe.find(U32(40) + U32(48) + U32(96));
    ASSERT_NE(groupAt, std::string::npos);
    ASSERT_NE(bmpInPe, std::string::npos);
    // Each 14-byte group entry ends with the icon's 2-byte ID at offset 12, after the 6-byte group
    // header.
    const std::size_t firstIconId = groupAt + 6 + 12;
    const std::size_t secondIconId = firstIconId + 14;

    struct Case {
        const char* what;
        std::string bytes;
        std::vector<int> sizes;
    };
    for (const Case& test : {
             Case{"the intact .ico", ico, {48, 32}},
             Case{".ico cut short", ico.substr(0, ico.size() / 2), {}},
             Case{".ico cut in its directory", ico.substr(0, 20), {}},
             Case{".ico offsets past the end",
                  patched(patched(ico, 18, U32(0x7FFFFFF0)), 34, U32(std::uint32_t(ico.size()))),
                  {}},
             Case{".ico lengths past the end",
                  patched(patched(ico, 14, U32(0xFFFFFFFF)), 30, U32(std::uint32_t(ico.size()))),
                  {}},
             Case{".ico with a 4096-pixel BMP", patched(ico, bmpAt + 4, hugeBmp), {32}},
             Case{".ico with a 4096-pixel PNG", patched(ico, pngAt + 16, hugePng), {48}},
             Case{"the intact .exe", pe, {48, 32}},
             Case{".exe whose group names a missing icon",
                  patched(pe, firstIconId, U16(0x7777)),
                  {32}},
             Case{".exe whose group names only missing icons",
                  patched(patched(pe, firstIconId, U16(0x7777)), secondIconId, U16(0)),
                  {}},
             Case{".exe with a 4096-pixel BMP", patched(pe, bmpInPe + 4, hugeBmp), {32}},
             Case{".exe cut in the group's directory", pe.substr(0, groupAt + 10), {}},
             Case{".exe cut in its headers", pe.substr(0, 0x90), {}},
         }) {
        SCOPED_TRACE(test.what);
        WriteHostFile(Path("damaged"), test.bytes);
        // The same -9 selects group 9 in the executables, while the .ico cases show that an .ico
        // is still read whole under it.
        EXPECT_EQ(platform::ExportIconToTheme(Path("damaged"), -9, "damaged", DataHome()),
                  test.sizes);
        // Removing after each case means the next one starts from an empty theme folder.
        platform::RemoveIconFromTheme("damaged", DataHome());
    }
    EXPECT_EQ(DataFiles(), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Architectures, PeIconTest,
                         testing::Values(kMingwToolchains[0], kMingwToolchains[1]),
                         [](const testing::TestParamInfo<std::string>& info) {
                             // gtest test names may not contain '-', so each toolchain name is cut
                             // at its first '-'; with none, npos keeps the whole string.
                             return info.param.substr(0, info.param.find('-'));
                         });

} // namespace
