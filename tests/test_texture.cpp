// Texture manager against a real GL context: images written with FreeImage
// into a temporary data folder, loaded, uploaded and read back.
#include <FreeImage.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "assets/texture.h"
#include "core/gl.h"
#include "engine_fixture.h"

namespace fs = std::filesystem;

namespace {

// Channels are held as red, green, blue, alpha whatever byte order FreeImage uses in memory.
// Textures without an alpha channel read back with alpha 255, so the expected values for 24-bit
// images carry 255 too.
struct Rgba {
    uint8_t r, g, b, a;
};

// Saves a w x h image of bpp 24 or 32 whose pixel (x, y), y counted from the
// bottom row, has colour f(x, y).
template <class F>
bool writeImage(const fs::path& path, int w, int h, int bpp, FREE_IMAGE_FORMAT fif, F f) {
    // The pixels are filled through a FreeImage bitmap in memory, which is then encoded to the
    // path in the format fif. The caller has to pick a format that can store the given bpp.
    FIBITMAP* dib = FreeImage_Allocate(w, h, bpp);
    for (int y = 0; y < h; ++y) {
        // Each row is looked up by itself because FreeImage pads rows to a multiple of four bytes;
        // stepping on from the previous row would drift at 24 bits when the width is not a
        // multiple of four.
        BYTE* row = FreeImage_GetScanLine(dib, y);
        for (int x = 0; x < w; ++x) {
            Rgba c = f(x, y);
            // The step is 3 bytes at 24 bits and 4 at 32. The FI_RGBA_ constants then give each
            // channel's place inside the pixel, as FreeImage's byte order depends on the platform.
            BYTE* p = row + x * (bpp / 8);
            p[FI_RGBA_RED] = c.r;
            p[FI_RGBA_GREEN] = c.g;
            p[FI_RGBA_BLUE] = c.b;
            // A 24-bit pixel has no fourth byte: writing alpha there would land on the next pixel,
            // or past the end of the row for the last one.
            if (bpp == 32) p[FI_RGBA_ALPHA] = c.a;
        }
    }
    bool ok = FreeImage_Save(fif, dib, path.c_str(), 0);
    FreeImage_Unload(dib);
    return ok;
}

// Encodes as PNG whatever extension the path has. PNG is lossless, so the file holds exactly c; at
// the default 24 bits its alpha is dropped.
bool writeSolid(const fs::path& path, int w, int h, Rgba c, int bpp = 24) {
    return writeImage(path, w, h, bpp, FIF_PNG, [&](int, int) { return c; });
}

// An 8-bit image with the given palette entries; pixel index = f(x, y).
template <class F>
bool writePaletted(const fs::path& path, int w, int h, const std::vector<Rgba>& palette, FREE_IMAGE_FORMAT fif, F f) {
    FIBITMAP* dib = FreeImage_Allocate(w, h, 8);
    // An 8-bit FreeImage bitmap comes with 256 palette entries. Those past the end of the given
    // list are set to black, so an index out of the list still has a defined colour.
    RGBQUAD* pal = FreeImage_GetPalette(dib);
    for (int i = 0; i < 256; ++i) {
        Rgba c = i < int(palette.size()) ? palette[size_t(i)] : Rgba{0, 0, 0, 255};
        pal[i].rgbRed = c.r, pal[i].rgbGreen = c.g, pal[i].rgbBlue = c.b, pal[i].rgbReserved = 0;
    }
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) FreeImage_GetScanLine(dib, y)[x] = BYTE(f(x, y));
    bool ok = FreeImage_Save(fif, dib, path.c_str(), 0);
    FreeImage_Unload(dib);
    return ok;
}

// A palette in which index i is grey level i. An image written with it counts as greyscale and
// loads as one channel, with the pixel indices as its brightness: index 77 reads back as 77.
std::vector<Rgba> greyRamp() {
    std::vector<Rgba> ramp;
    for (int i = 0; i < 256; ++i) ramp.push_back({uint8_t(i), uint8_t(i), uint8_t(i), 255});
    return ramp;
}

// The uint8_t channels are promoted to int before the subtraction, so 3 - 5 gives -2 and not 254.
// The default tolerance of 2 leaves room for rounding in scaling and upload.
bool closeTo(Rgba a, Rgba b, int tolerance = 2) {
    return abs(a.r - b.r) <= tolerance && abs(a.g - b.g) <= tolerance && abs(a.b - b.b) <= tolerance &&
           abs(a.a - b.a) <= tolerance;
}

// Used by the failure messages. Without the int casts a stream would print the uint8_t channels as
// characters.
std::ostream& operator<<(std::ostream& os, Rgba c) {
    return os << "(" << int(c.r) << ", " << int(c.g) << ", " << int(c.b) << ", " << int(c.a) << ")";
}

}  // namespace

// Gives each test an engine with a GL context and an empty data folder of its own, plus helpers
// that read textures back from GL. Tests compare the engine's record with what GL reports, since
// the two could disagree.
class TextureTest : public EngineTest {
protected:
    // The parent of the data folder. A file placed directly in it lies outside what the engine may
    // load, which the test of refused names relies on.
    fs::path root;

    void SetUp() override {
        EngineTest::SetUp();
        // The random suffix keeps test processes that run at the same time out of each other's
        // folders.
        root = fs::temp_directory_path() / ("quorval_tex_" + std::to_string(std::random_device{}()));
        fs::create_directories(root / "Data");
        // The engine's own data folder is replaced after the base SetUp. The path ends in a slash,
        // and names such as "sub/inner" are relative to it.
        snprintf(e->dataDir, kPathSize, "%s/", (root / "Data").c_str());
    }
    void TearDown() override {
        // The engine goes first and the files after it. The error_code form of remove_all reports
        // a failure in ec and does not throw out of TearDown.
        EngineTest::TearDown();
        std::error_code ec;
        fs::remove_all(root, ec);
    }
    fs::path data(const std::string& file) { return root / "Data" / file; }

    // Level-0 texels of a 2D texture in the given format, rows bottom-up.
    std::vector<uint8_t> texels(int index, GLenum format, int channels) {
        const TextureRecord& t = e->textures[index];
        // The buffer is sized from the engine's record, not from GL. If the record were smaller
        // than the real texture, glGetTexImage would write past the end, so the recorded size has
        // to be right.
        std::vector<uint8_t> out(size_t(t.width) * t.height * channels);
        glBindTexture(GL_TEXTURE_2D, t.glName);
        // Packs the rows without padding, so texel (x, y) starts at (y * width + x) * channels.
        // With GL's default alignment of 4, a row whose byte length is not a multiple of four
        // would be padded.
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glGetTexImage(GL_TEXTURE_2D, 0, format, GL_UNSIGNED_BYTE, out.data());
        return out;
    }
    Rgba texel(int index, int x, int y) {
        // Reads the whole level for one texel. GL fills in absent channels: an RGB texture gives
        // alpha 255, while a luminance texture gives its value in red with green and blue at 0, so
        // tests of one-channel textures look at r alone.
        std::vector<uint8_t> rgba = texels(index, GL_RGBA, 4);
        const uint8_t* p = &rgba[(size_t(y) * e->textures[index].width + x) * 4];
        return {p[0], p[1], p[2], p[3]};
    }
    // A level that was never defined reports width 0, which lets the filter tests tell whether
    // mipmaps exist by asking for level 1.
    GLint levelParameter(int index, GLenum name, int level = 0) {
        GLint value = 0;
        glBindTexture(GL_TEXTURE_2D, e->textures[index].glName);
        glGetTexLevelParameteriv(GL_TEXTURE_2D, level, name, &value);
        return value;
    }
    GLint parameter(int index, GLenum name) {
        GLint value = 0;
        glBindTexture(GL_TEXTURE_2D, e->textures[index].glName);
        glGetTexParameteriv(GL_TEXTURE_2D, name, &value);
        return value;
    }
};

// ---- Sizes ----

TEST(TextureSizes, FloorPowerOfTwo) {
    // The result is the largest power of two not above the input, held between 64 and 4096: 127
    // gives 64, 300 gives 256, 5000 gives 4096. Zero and negative sizes give the minimum.
    const int cases[][2] = {{0, 64},      {-5, 64},     {63, 64},     {64, 64},     {127, 64},
                            {128, 128},   {300, 256},   {4095, 2048}, {4096, 4096}, {5000, 4096},
                            {100000, 4096}};
    for (auto& c : cases) EXPECT_EQ(floorPowerOfTwo(c[0]), c[1]) << c[0];
}

TEST_F(TextureTest, RenderSizesRoundUpWithinGlLimits) {
    GLint maxSize = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxSize);
    // Each row holds the size passed in, the size expected back and whether it fits. Unlike
    // floorPowerOfTwo this rounds up, so 65 becomes 128; 4097 is past the limit, returns false and
    // is left unchanged.
    const int cases[][3] = {{1, 64, 1}, {64, 64, 1}, {65, 128, 1}, {1000, 1024, 1}, {4096, 4096, 1}, {4097, 4097, 0}};
    for (auto& c : cases) {
        int size = c[0];
        bool fits = fitRenderSize(&size);
        // Depends on the driver: where the rounded size is more than GL allows, the call returns
        // false and leaves GL's limit in size. With a limit of 2048, the 4096 row would expect
        // false and 2048.
        if (c[1] > maxSize && c[2]) {
            EXPECT_FALSE(fits);
            EXPECT_EQ(size, maxSize);
            continue;
        }
        EXPECT_EQ(fits, bool(c[2])) << c[0];
        EXPECT_EQ(size, c[1]) << c[0];
    }
}

TEST_F(TextureTest, ImagesAreScaledToPowerOfTwoSides) {
    struct Case {
        int w, h, wantW, wantH;
    };
    // Each side is rounded by itself, so the shape may change: 300 x 200 becomes 256 x 128, and 1
    // x 70 becomes 64 x 64. Sides below 64 grow, sides above 4096 shrink.
    const Case cases[] = {{300, 200, 256, 128}, {32, 32, 64, 64}, {64, 64, 64, 64}, {5000, 5000, 4096, 4096},
                          {1, 70, 64, 64}, {4100, 65, 4096, 64}};
    for (const Case& c : cases) {
        std::string name = "size" + std::to_string(c.w) + "x" + std::to_string(c.h);
        ASSERT_TRUE(writeSolid(data(name + ".png"), c.w, c.h, {200, 100, 50, 255}));
        int index = loadTexture(e, name.c_str(), GL_REPEAT);
        ASSERT_GT(index, 0) << name;
        EXPECT_EQ(e->textures[index].width, c.wantW) << name;
        EXPECT_EQ(e->textures[index].height, c.wantH) << name;
        EXPECT_EQ(levelParameter(index, GL_TEXTURE_WIDTH), c.wantW) << name;
        EXPECT_EQ(levelParameter(index, GL_TEXTURE_HEIGHT), c.wantH) << name;
        EXPECT_TRUE(closeTo(texel(index, c.wantW / 2, c.wantH / 2), {200, 100, 50, 255})) << name;
        deleteTexture(e, index);  // keeps memory low for the big case
    }
}

TEST_F(TextureTest, PositiveSizeCapSqueezesIntoASquare) {
    // A positive cap sets both sides: 512 x 256 becomes 128 x 128 and loses its 2:1 shape. A
    // negative cap keeps the shape, as the next test shows.
    e->textureSizeCap = 128;
    ASSERT_TRUE(writeSolid(data("wide.png"), 512, 256, {10, 20, 30, 255}));
    int index = loadTexture(e, "wide", GL_REPEAT);
    ASSERT_GT(index, 0);
    EXPECT_EQ(e->textures[index].width, 128);
    EXPECT_EQ(e->textures[index].height, 128);
    EXPECT_EQ(levelParameter(index, GL_TEXTURE_WIDTH), 128);
}

TEST_F(TextureTest, NegativeSizeCapFitsTheLongerSide) {
    // The longer side, 512, has to come down to 256, a factor of two. The shorter side is divided
    // by the same factor, from 128 to 64.
    e->textureSizeCap = -256;
    ASSERT_TRUE(writeImage(data("strip.png"), 512, 128, 24, FIF_PNG,
                           [](int x, int) { return x < 256 ? Rgba{255, 0, 0, 255} : Rgba{0, 0, 255, 255}; }));
    Image image;
    // Calls the loader directly to show at which stage the cap applies: the image still has its
    // full size here, and the reduction happens when the texture is made from it.
    ASSERT_TRUE(loadImage(e, (root / "Data" / "strip").c_str(), &image));
    EXPECT_EQ(image.width, 512) << "the loader keeps the power-of-two size";
    EXPECT_EQ(image.height, 128);

    for (int mode : {6, 1}) {  // with and without mipmaps
        setFilterMode(e, mode);
        int index = loadTexture(e, "strip", GL_REPEAT);
        ASSERT_GT(index, 0);
        EXPECT_EQ(e->textures[index].width, 256) << "mode " << mode;
        EXPECT_EQ(e->textures[index].height, 64) << "mode " << mode;
        EXPECT_EQ(levelParameter(index, GL_TEXTURE_WIDTH), 256);
        EXPECT_EQ(levelParameter(index, GL_TEXTURE_HEIGHT), 64);
        // Columns 10 and 245 of 256 lie far from the colour boundary at 128, so blending during
        // the reduction cannot reach them.
        EXPECT_TRUE(closeTo(texel(index, 10, 32), {255, 0, 0, 255})) << texel(index, 10, 32);
        EXPECT_TRUE(closeTo(texel(index, 245, 32), {0, 0, 255, 255})) << texel(index, 245, 32);
        // Textures are shared by name, so without this the second mode would get the first mode's
        // texture back and test nothing new.
        deleteTexture(e, index);
    }
}

// ---- Pixel formats ----

TEST_F(TextureTest, ColourOrderAndAlphaSurviveTheUpload) {
    // Left half red, right half blue, top rows green; alpha falls to the right.
    auto pattern = [](int x, int y) {
        // The image is bottom-up, so rows from 48 on are the top quarter. Alpha is 255 - x: column
        // 5 has 250 and column 40 has 215, which shows up a shifted or mirrored row as well as a
        // lost alpha channel.
        if (y >= 48) return Rgba{0, 255, 0, uint8_t(255 - x)};
        return x < 32 ? Rgba{255, 0, 0, uint8_t(255 - x)} : Rgba{0, 0, 255, uint8_t(255 - x)};
    };
    ASSERT_TRUE(writeImage(data("rgba.png"), 64, 64, 32, FIF_PNG, pattern));
    ASSERT_TRUE(writeImage(data("rgb.png"), 64, 64, 24, FIF_PNG, pattern));
    int rgba = loadTexture(e, "rgba", GL_REPEAT);
    int rgb = loadTexture(e, "rgb", GL_REPEAT);
    ASSERT_GT(rgba, 0);
    ASSERT_GT(rgb, 0);
    EXPECT_EQ(e->textures[rgba].channels, 4);
    EXPECT_EQ(e->textures[rgb].channels, 3);
    EXPECT_TRUE(closeTo(texel(rgba, 5, 5), {255, 0, 0, 250})) << texel(rgba, 5, 5);
    EXPECT_TRUE(closeTo(texel(rgba, 40, 5), {0, 0, 255, 215})) << texel(rgba, 40, 5);
    EXPECT_TRUE(closeTo(texel(rgba, 5, 60), {0, 255, 0, 250})) << "rows stay bottom-up";
    // The same pattern saved at 24 bits lost its alpha, so column 40 reads 255 here where the
    // 32-bit file gives 215.
    EXPECT_TRUE(closeTo(texel(rgb, 40, 5), {0, 0, 255, 255})) << texel(rgb, 40, 5);
}

TEST_F(TextureTest, OddPixelFormatsBecomeFormatsGlAccepts) {
    struct Case {
        const char* file;
        int channels;
        Rgba expected;  // texel read back as RGBA at (8, 8)
        int tolerance;
    };
    // 16-bit grey PNG.
    {
        // AllocateT makes bitmaps with more than 8 bits per channel. The value 0x8000 is the
        // middle of the 16-bit range, and its high byte is 128, the grey expected after conversion
        // to 8 bits.
        FIBITMAP* dib = FreeImage_AllocateT(FIT_UINT16, 64, 64);
        for (int y = 0; y < 64; ++y) {
            auto* row = reinterpret_cast<uint16_t*>(FreeImage_GetScanLine(dib, y));
            for (int x = 0; x < 64; ++x) row[x] = 0x8000;
        }
        ASSERT_TRUE(FreeImage_Save(FIF_PNG, dib, data("grey16.png").c_str(), 0));
        FreeImage_Unload(dib);
    }
    // 48-bit RGB PNG.
    {
        FIBITMAP* dib = FreeImage_AllocateT(FIT_RGB16, 64, 64);
        for (int y = 0; y < 64; ++y) {
            auto* row = reinterpret_cast<FIRGB16*>(FreeImage_GetScanLine(dib, y));
            // FIRGB16 has named fields with red first, so no FI_RGBA_ offsets are needed. Reduced
            // to 8 bits the colour is 255, 64, 0.
            for (int x = 0; x < 64; ++x) row[x] = {0xFFFF, 0x4000, 0x0000};
        }
        ASSERT_TRUE(FreeImage_Save(FIF_PNG, dib, data("rgb48.png").c_str(), 0));
        FreeImage_Unload(dib);
    }
    // 2 bytes per pixel: RGB565 bitmap.
    {
        FIBITMAP* dib = FreeImage_Allocate(64, 64, 16, FI16_565_RED_MASK, FI16_565_GREEN_MASK, FI16_565_BLUE_MASK);
        for (int y = 0; y < 64; ++y) {
            auto* row = reinterpret_cast<uint16_t*>(FreeImage_GetScanLine(dib, y));
            // Red has five bits in 565, so 31 is its maximum and must widen to 255; a plain shift
            // by three would give 248 and miss the tolerance of 1.
            for (int x = 0; x < 64; ++x) row[x] = uint16_t(31 << FI16_565_RED_SHIFT);  // pure red
        }
        ASSERT_TRUE(FreeImage_Save(FIF_BMP, dib, data("rgb565.bmp").c_str(), 0));
        FreeImage_Unload(dib);
    }
    ASSERT_TRUE(writePaletted(data("grey8.png"), 64, 64, greyRamp(), FIF_PNG, [](int, int) { return 77; }));
    // The tested texel (8, 8) lies in the left half and so has index 1, orange. Index 0 is black,
    // which makes a palette that was not applied easy to see.
    ASSERT_TRUE(writePaletted(data("palette.png"), 64, 64, {{0, 0, 0, 255}, {255, 128, 0, 255}, {0, 0, 255, 255}},
                              FIF_PNG, [](int x, int) { return x < 32 ? 1 : 2; }));
    ASSERT_TRUE(writePaletted(data("palette.bmp"), 64, 64, {{0, 0, 0, 255}, {20, 200, 60, 255}}, FIF_BMP,
                              [](int, int) { return 1; }));
    ASSERT_TRUE(writeSolid(data("photo.jpg"), 64, 64, {40, 160, 220, 255}));

    const Case cases[] = {
        {"grey16.png", 1, {128, 128, 128, 255}, 1},   {"rgb48.png", 3, {255, 64, 0, 255}, 1},
        {"rgb565.bmp", 3, {255, 0, 0, 255}, 1},      {"grey8.png", 1, {77, 77, 77, 255}, 0},
        {"palette.png", 3, {255, 128, 0, 255}, 0},   {"palette.bmp", 3, {20, 200, 60, 255}, 0},
        {"photo.jpg", 3, {40, 160, 220, 255}, 6},
    };
    for (const Case& c : cases) {
        // The names carry their extensions here, which keeps palette.png and palette.bmp apart.
        int index = loadTexture(e, c.file, GL_REPEAT);
        ASSERT_GT(index, 0) << c.file;
        EXPECT_EQ(e->textures[index].channels, c.channels) << c.file;
        // One-channel textures are read as luminance, at offset 8 * 64 + 8 for texel (8, 8). Read
        // as RGBA they would have green and blue at 0 and not match the grey in the table.
        if (c.channels == 1) {
            EXPECT_EQ(levelParameter(index, GL_TEXTURE_LUMINANCE_SIZE), 8) << c.file;
            EXPECT_NEAR(texels(index, GL_LUMINANCE, 1)[8 * 64 + 8], c.expected.r, c.tolerance) << c.file;
        } else {
            EXPECT_EQ(levelParameter(index, GL_TEXTURE_BLUE_SIZE), 8) << c.file;
            // No alpha bits means that GL stores the image as plain RGB; an opaque alpha channel
            // would read back the same colours and go unnoticed by the comparison below.
            EXPECT_EQ(levelParameter(index, GL_TEXTURE_ALPHA_SIZE), 0) << c.file;
            EXPECT_TRUE(closeTo(texel(index, 8, 8), c.expected, c.tolerance)) << c.file << " " << texel(index, 8, 8);
        }
    }
}

TEST_F(TextureTest, JpgAndPngExtensionsAreTriedInOrder) {
    // The two files differ in colour, so the texel shows which one was opened: blue for png, red
    // for jpg.
    ASSERT_TRUE(writeSolid(data("both.png"), 64, 64, {0, 0, 255, 255}));
    ASSERT_TRUE(writeSolid(data("both.jpg"), 64, 64, {255, 0, 0, 255}));
    ASSERT_TRUE(writeSolid(data("only.png"), 64, 64, {0, 255, 0, 255}));
    int both = loadTexture(e, "both", GL_REPEAT);
    int only = loadTexture(e, "only", GL_REPEAT);
    ASSERT_GT(both, 0);
    ASSERT_GT(only, 0);
    EXPECT_GT(texel(both, 8, 8).r, 200) << "jpg comes before png";
    EXPECT_GT(texel(only, 8, 8).g, 200);
    EXPECT_EQ(loadTexture(e, "absent", GL_REPEAT), 0);
    // The stream is a temporary, closed at the end of the statement, so the text is on disk before
    // the load looks at it. A file that cannot be decoded gives 0, just like a missing one.
    std::ofstream(data("notimage.png")) << "plain text, not an image";
    EXPECT_EQ(loadTexture(e, "notimage", GL_REPEAT), 0);
    // The bare name now exists, but as a directory. The search has to go on to folder.png and not
    // stop at the first path that exists.
    fs::create_directories(data("folder"));
    ASSERT_TRUE(writeSolid(data("folder.png"), 64, 64, {0, 255, 0, 255}));
    EXPECT_GT(loadTexture(e, "folder", GL_REPEAT), 0) << "a folder of the same name is not an image";
}

// ---- Letter case and names from outside ----

TEST_F(TextureTest, LetterCaseIsIgnoredWhenNoExactNameExists) {
    ASSERT_TRUE(writeSolid(data("hall_01_lite.png"), 64, 64, {90, 90, 90, 255}));
    int index = loadTexture(e, "hall_01_LITE", GL_REPEAT);
    ASSERT_GT(index, 0);
    EXPECT_STREQ(e->textures[index].name, "hall_01_LITE");
    // findTexture compares names with their case. The record keeps the spelling of the request,
    // not that of the file, so asking again in the same spelling finds it.
    EXPECT_EQ(findTexture(e, "hall_01_lite"), -1) << "the name kept is the one asked for";

    // Needs a file system that tells upper from lower case; elsewhere the second file would
    // replace the first.
    ASSERT_TRUE(writeSolid(data("Tile.png"), 64, 64, {255, 0, 0, 255}));
    ASSERT_TRUE(writeSolid(data("tile.png"), 64, 64, {0, 0, 255, 255}));
    int exact = loadTexture(e, "tile", GL_REPEAT);
    ASSERT_GT(exact, 0);
    EXPECT_GT(texel(exact, 8, 8).b, 200) << "an exact match wins";

    ASSERT_TRUE(writeSolid(data("MIXED.png"), 64, 64, {0, 0, 255, 255}));
    // Neither file matches "mixed" exactly, so both are candidates once case is ignored. The order
    // of the extensions then decides, also for an extension in capitals.
    ASSERT_TRUE(writeImage(data("Mixed.JPG"), 64, 64, 24, FIF_JPEG, [](int, int) { return Rgba{255, 0, 0, 255}; }));
    int mixed = loadTexture(e, "mixed", GL_REPEAT);
    ASSERT_GT(mixed, 0);
    EXPECT_GT(texel(mixed, 8, 8).r, 200) << "jpg still comes before png";
    EXPECT_EQ(loadTexture(e, "nothing_like_it", GL_REPEAT), 0);
}

TEST_F(TextureTest, NamesOutsideTheDataFolderAreRefused) {
    // The file really exists, so a result of 0 below comes from refusing the name and not from a
    // failed search. The folder sub is made for the same reason: "sub/../../outside" would
    // otherwise lead nowhere.
    ASSERT_TRUE(writeSolid(root / "outside.png", 64, 64, {1, 2, 3, 255}));
    fs::create_directories(data("sub"));
    ASSERT_TRUE(writeSolid(data("sub/inner.png"), 64, 64, {1, 2, 3, 255}));
    std::string absolute = (root / "outside").string();
    for (const char* name : {"../outside", "sub/../../outside", "..", absolute.c_str(), "", "sub\\..\\..\\outside"}) {
        EXPECT_EQ(loadTexture(e, name, GL_REPEAT), 0) << name;
        EXPECT_EQ(loadEmbossTexture(e, name), 0) << name;
    }
    EXPECT_EQ(loadTexture(e, nullptr, GL_REPEAT), 0);
    EXPECT_GT(loadTexture(e, "sub/inner", GL_REPEAT), 0) << "subfolders of the data folder are fine";
    std::string longName(300, 'x');
    EXPECT_EQ(loadTexture(e, longName.c_str(), GL_REPEAT), 0);
}

// ---- Filters ----

TEST_F(TextureTest, FilterModesSetTheirParameters) {
    ASSERT_TRUE(writeSolid(data("f.png"), 64, 64, {9, 9, 9, 255}));
    bool anisotropy = hasExtension("GL_EXT_texture_filter_anisotropic");
    // What GL should report for a texture loaded in one filter mode. Both filters and the mipmaps
    // are checked because a mipmap filter on a texture without mipmaps would leave it incomplete.
    struct Case {
        int mode, min, mag;
        float maxAniso;  // 0: left at GL's 1.0
        bool mipmaps;
    };
    const Case cases[] = {
        {0, GL_NEAREST, GL_NEAREST, 0, false},
        {1, GL_LINEAR, GL_LINEAR, 0, false},
        {2, GL_LINEAR_MIPMAP_NEAREST, GL_LINEAR, 0, true},
        {3, GL_LINEAR, GL_LINEAR, 2.0f, false},
        {4, GL_LINEAR_MIPMAP_NEAREST, GL_LINEAR, 8.0f, true},
        {5, GL_LINEAR_MIPMAP_LINEAR, GL_LINEAR, 0, true},
        {6, GL_LINEAR_MIPMAP_LINEAR, GL_LINEAR, 8.0f, true},
        {42, GL_LINEAR_MIPMAP_NEAREST, GL_LINEAR, 0, true},  // unknown modes mean 2
    };
    // Held back, a driver that stalls on anisotropic filtering never gets the level.
    for (uint8_t heldBack : {0, 1})
        for (const Case& c : cases) {
            e->anisotropyHeldBack = heldBack;
            setFilterMode(e, c.mode);
            // Set after setFilterMode and before the load, which is when the level reaches the
            // texture. Modes 4 and 6 expect this 8, while mode 3 expects 2 with the same setting.
            e->anisotropy = 8;
            int index = loadTexture(e, "f", GL_REPEAT);
            ASSERT_GT(index, 0);
            EXPECT_EQ(parameter(index, GL_TEXTURE_MIN_FILTER), c.min) << "mode " << c.mode;
            EXPECT_EQ(parameter(index, GL_TEXTURE_MAG_FILTER), c.mag) << "mode " << c.mode;
            // Level 1 of a 64-texel texture is 32 wide if mipmaps were made and reports 0 if not.
            EXPECT_EQ(levelParameter(index, GL_TEXTURE_WIDTH, 1) == 32, c.mipmaps) << "mode " << c.mode;
            if (anisotropy) {
                GLfloat aniso = 0;
                glGetTexParameterfv(GL_TEXTURE_2D, GL_TEXTURE_MAX_ANISOTROPY_EXT, &aniso);
                // A level of 1 is GL's default and means no anisotropic filtering. It is expected
                // for modes that do not ask for it and for all modes while it is held back.
                float expected = c.maxAniso && !heldBack ? c.maxAniso : 1.0f;
                EXPECT_FLOAT_EQ(aniso, expected) << "mode " << c.mode << ", held back " << int(heldBack);
            }
            deleteTexture(e, index);
        }
}

TEST_F(TextureTest, SwitchesNormaliseTheModeBeforeUpload) {
    ASSERT_TRUE(writeSolid(data("n.png"), 64, 64, {9, 9, 9, 255}));
    struct Case {
        int mode;
        uint8_t anisotropic, trilinear;
        int normalised;
    };
    // Columns are the mode, the anisotropic and trilinear switches, and the mode after loading.
    // Switching on trilinear turns 1 into 5, and both switches turn it into 6. Without the
    // anisotropic switch 3 falls to 1, 4 to 2 and 6 to 5. Mode 0 stays as it is.
    const Case cases[] = {{1, 0, 1, 5}, {1, 1, 1, 6}, {3, 0, 0, 1}, {4, 0, 0, 2}, {6, 0, 0, 5},
                          {1, 1, 0, 3}, {2, 1, 0, 4}, {5, 1, 0, 6}, {0, 1, 0, 0}};
    for (const Case& c : cases) {
        // The fields are written directly because setFilterMode would set the switches to suit the
        // mode, and no mismatch would be left for the load to resolve.
        e->filterMode = c.mode;
        e->anisotropic = c.anisotropic;
        e->trilinear = c.trilinear;
        int index = loadTexture(e, "n", GL_REPEAT);
        ASSERT_GT(index, 0);
        EXPECT_EQ(e->filterMode, c.normalised) << c.mode << " " << int(c.anisotropic) << int(c.trilinear);
        deleteTexture(e, index);
    }
}

TEST_F(TextureTest, SetFilterModeChoosesTheSwitches) {
    // Columns are the mode asked for, the mode stored, and the anisotropic and trilinear switches.
    // An unknown mode such as -7 is stored as 2.
    const int cases[][4] = {{0, 0, 0, 0}, {1, 1, 0, 0}, {2, 2, 0, 0}, {3, 3, 1, 0},
                            {4, 4, 1, 0}, {5, 5, 0, 1}, {6, 6, 1, 1}, {-7, 2, 0, 0}};
    for (auto& c : cases) {
        // Both switches start on, so a 0 in the table shows that the call cleared the switch and
        // did not merely leave it alone.
        e->anisotropic = e->trilinear = 1;
        setFilterMode(e, c[0]);
        EXPECT_EQ(e->filterMode, c[1]) << c[0];
        EXPECT_EQ(e->anisotropic, c[2]) << c[0];
        EXPECT_EQ(e->trilinear, c[3]) << c[0];
    }
}

TEST_F(TextureTest, CompressionIsUsedWhenSwitchedOn) {
    if (!hasExtension("GL_EXT_texture_compression_s3tc")) GTEST_SKIP() << "no S3TC on this driver";
    ASSERT_TRUE(writeSolid(data("c3.png"), 64, 64, {255, 0, 0, 255}));
    ASSERT_TRUE(writeSolid(data("c4.png"), 64, 64, {0, 0, 255, 128}, 32));
    e->compressedTextures = 1;
    int rgb = loadTexture(e, "c3", GL_REPEAT);
    int rgba = loadTexture(e, "c4", GL_REPEAT);
    ASSERT_GT(rgb, 0);
    ASSERT_GT(rgba, 0);
    EXPECT_EQ(levelParameter(rgb, GL_TEXTURE_COMPRESSED), GL_TRUE);
    // Without alpha the format is DXT1, with alpha DXT5. Both are lossy, which is why the colour
    // check below allows a difference of 8.
    EXPECT_EQ(levelParameter(rgb, GL_TEXTURE_INTERNAL_FORMAT), GL_COMPRESSED_RGB_S3TC_DXT1_EXT);
    EXPECT_EQ(levelParameter(rgba, GL_TEXTURE_INTERNAL_FORMAT), GL_COMPRESSED_RGBA_S3TC_DXT5_EXT);
    EXPECT_TRUE(closeTo(texel(rgb, 8, 8), {255, 0, 0, 255}, 8)) << texel(rgb, 8, 8);
}

// ---- Sharing, deleting, swapping ----

TEST_F(TextureTest, SameNameSharesOneRecord) {
    ASSERT_TRUE(writeSolid(data("shared.png"), 64, 64, {9, 9, 9, 255}));
    int first = loadTexture(e, "shared", GL_CLAMP_TO_EDGE);
    // Asks for a different wrap on purpose: the name is already loaded, so the existing record
    // comes back and the wrap argument has no effect.
    int second = loadTexture(e, "shared", GL_REPEAT);
    ASSERT_GT(first, 0);
    EXPECT_EQ(second, first);
    EXPECT_EQ(parameter(first, GL_TEXTURE_WRAP_S), GL_CLAMP_TO_EDGE) << "the second wrap is not applied";
    EXPECT_EQ(findTexture(e, "shared"), first);
    EXPECT_EQ(findTexture(e, "SHARED"), -1);
    EXPECT_EQ(findTexture(e, nullptr), -1);
}

TEST_F(TextureTest, DeleteFreesTheRecordAndItsGlTexture) {
    ASSERT_TRUE(writeSolid(data("a.png"), 64, 64, {9, 9, 9, 255}));
    ASSERT_TRUE(writeSolid(data("b.png"), 64, 64, {9, 9, 9, 255}));
    int a = loadTexture(e, "a", GL_REPEAT);
    int b = loadTexture(e, "b", GL_REPEAT);
    ASSERT_GT(a, 0);
    // The GL name is copied first because deleteTexture zeroes it in the record, and it is needed
    // afterwards to ask GL whether the texture is gone.
    GLuint name = e->textures[a].glName;
    ASSERT_TRUE(glIsTexture(name));
    deleteTexture(e, a);
    EXPECT_FALSE(glIsTexture(name));
    EXPECT_EQ(e->textures[a].loaded, 0);
    EXPECT_EQ(e->textures[a].glName, 0u);
    EXPECT_EQ(e->textures[a].name[0], 0);
    EXPECT_EQ(findTexture(e, "a"), -1);
    // Deleting one record does not move the others: b keeps its index, so parts that refer to it
    // stay valid.
    EXPECT_EQ(loadTexture(e, "b", GL_REPEAT), b);
    EXPECT_EQ(loadTexture(e, "a", GL_REPEAT), a) << "the first free record is taken again";
    // Indices outside the table must be ignored.
    deleteTexture(e, 255);
    deleteTexture(e, -1);

    clearTextures(e);
    for (int i = 0; i < kTextureSlots; ++i) EXPECT_EQ(e->textures[i].loaded, 0);
    EXPECT_EQ(findTexture(e, "b"), -1);
}

TEST_F(TextureTest, RecordZeroIsNeverHandedOut) {
    // 0 means "no texture" to material slots: without a font in record 0, a
    // texture stored there would be silently dropped by every part using it.
    clearTextures(e);
    ASSERT_TRUE(writeSolid(data("first.png"), 64, 64, {9, 9, 9, 255}));
    ASSERT_TRUE(writeSolid(data("first_BUMP.png"), 64, 64, {9, 9, 9, 255}));
    ASSERT_TRUE(writeSolid(data("second_BUMP.png"), 64, 64, {9, 9, 9, 255}));
    // The indices follow from first-free allocation starting at 1: the pair takes 1 and 2, the
    // plain texture 3, the buffer 4, and the second pair 5 and 6.
    EXPECT_EQ(loadEmbossTexture(e, "first_BUMP"), 1) << "an emboss pair on an empty table";
    EXPECT_EQ(loadTexture(e, "first", GL_REPEAT), 3);
    std::vector<uint8_t> rgb(64 * 64 * 3, 0);
    EXPECT_EQ(createBufferTexture(e, rgb.data(), 64, 64, GL_CLAMP), 4);
    EXPECT_EQ(loadEmbossTexture(e, "second_BUMP"), 5);
    EXPECT_EQ(e->textures[0].loaded, 0);
}

TEST_F(TextureTest, FullTableLoadsNothing) {
    ASSERT_TRUE(writeSolid(data("late.png"), 64, 64, {9, 9, 9, 255}));
    // Marks the records as taken without making GL textures, which is enough because the search
    // for a free record goes by this flag. The three ways of creating a texture must then all
    // return 0.
    for (int i = 0; i < kTextureSlots; ++i) e->textures[i].loaded = 1;
    EXPECT_EQ(loadTexture(e, "late", GL_REPEAT), 0);
    EXPECT_EQ(loadEmbossTexture(e, "late"), 0);
    std::vector<uint8_t> rgb(64 * 64 * 3, 0);
    EXPECT_EQ(createBufferTexture(e, rgb.data(), 64, 64, GL_CLAMP), 0);
    for (int i = 1; i < kTextureSlots; ++i) e->textures[i].loaded = 0;
}

TEST_F(TextureTest, SwappedNamesRedirectLaterLoads) {
    ASSERT_TRUE(writeSolid(data("red.png"), 64, 64, {255, 0, 0, 255}));
    ASSERT_TRUE(writeSolid(data("blue.png"), 64, 64, {0, 0, 255, 128}, 32));
    int red = loadTexture(e, "red", GL_REPEAT);
    int blue = loadTexture(e, "blue", GL_REPEAT);
    GLuint redName = e->textures[red].glName;
    // Name and channel count change places while the GL textures stay. Afterwards record red is
    // called "blue" and has 4 channels but still shows red pixels, so a later load of "red"
    // returns the record with the blue picture.
    swapTextureNames(e, red, blue);
    EXPECT_EQ(findTexture(e, "red"), blue);
    EXPECT_EQ(loadTexture(e, "blue", GL_REPEAT), red);
    EXPECT_EQ(e->textures[red].channels, 4);
    EXPECT_EQ(e->textures[blue].channels, 3);
    EXPECT_EQ(e->textures[red].glName, redName) << "GL textures stay in their records";
    EXPECT_GT(texel(red, 8, 8).r, 200);

    swapTextureNames(e, red, 254);  // an empty record: nothing happens
    swapTextureNames(e, red, 300);
    EXPECT_EQ(findTexture(e, "blue"), red);
}

// ---- Buffer, render and emboss textures ----

TEST_F(TextureTest, BufferTextureHoldsThePixels) {
    std::vector<uint8_t> rgb(64 * 64 * 3);
    for (size_t i = 0; i < rgb.size(); i += 3) rgb[i] = 10, rgb[i + 1] = 200, rgb[i + 2] = 30;
    setFilterMode(e, 1);
    // The pixels are tightly packed RGB bytes. The texture comes from no file, so its record is
    // named BUF plus its index, which gives it a name of its own in the table.
    int index = createBufferTexture(e, rgb.data(), 64, 64, GL_CLAMP_TO_EDGE);
    ASSERT_GT(index, 0);
    EXPECT_EQ(std::string(e->textures[index].name), "BUF" + std::to_string(index));
    EXPECT_EQ(e->textures[index].channels, 3);
    EXPECT_EQ(e->textures[index].width, 64);
    EXPECT_TRUE(closeTo(texel(index, 3, 3), {10, 200, 30, 255}));
}

TEST_F(TextureTest, RenderTexturesFollowTheWindowSize) {
    int index = 40;
    // The caller picks the record, here an arbitrary one; no texture has to be in it beforehand.
    // The second call below replaces what the first one made.
    ASSERT_TRUE(recreateRenderTexture(e, index, false));
    EXPECT_EQ(e->textures[index].width, 64) << "96-pixel window height rounds down to 64";
    EXPECT_EQ(e->textures[index].height, 64);
    EXPECT_EQ(levelParameter(index, GL_TEXTURE_WIDTH), 64);
    EXPECT_EQ(parameter(index, GL_TEXTURE_WRAP_S), GL_CLAMP);
    EXPECT_EQ(parameter(index, GL_TEXTURE_MIN_FILTER), GL_LINEAR);
    EXPECT_STREQ(e->textures[index].name, "BUF40");
    GLuint first = e->textures[index].glName;

    // Mode 6 uses mipmaps and anisotropy, unlike the plain linear filter of a render texture, so a
    // mode changed during creation and not put back would show in the two checks that follow.
    setFilterMode(e, 6);
    ASSERT_TRUE(recreateRenderTexture(e, index, true));
    EXPECT_FALSE(glIsTexture(first)) << "the old texture is freed";
    EXPECT_EQ(e->filterMode, 6) << "the filter mode comes back";
    EXPECT_EQ(e->anisotropic, 1);
    glBindTexture(GL_TEXTURE_CUBE_MAP, e->textures[index].glName);
    // All six faces need storage of the same size; with one missing, the cube map would be
    // incomplete and could not be sampled.
    for (int face = 0; face < 6; ++face) {
        GLint w = 0;
        glGetTexLevelParameteriv(GL_TEXTURE_CUBE_MAP_POSITIVE_X + face, 0, GL_TEXTURE_WIDTH, &w);
        EXPECT_EQ(w, 64) << "face " << face;
    }
    glBindTexture(GL_TEXTURE_CUBE_MAP, 0);
    glDisable(GL_TEXTURE_2D);
    // Indices outside the table return false.
    EXPECT_FALSE(recreateRenderTexture(e, 255, false));
    EXPECT_FALSE(recreateRenderTexture(e, -1, false));
}

TEST_F(TextureTest, EmbossPairHoldsHalfTheHeightAndHalfItsInverse) {
    ASSERT_TRUE(writePaletted(data("h.png"), 64, 64, greyRamp(), FIF_PNG, [](int, int) { return 200; }));
    setFilterMode(e, 1);
    // Returns the first index of a pair: the halved height is at a and the halved inverse at a +
    // 1. For height 200 these are 100 and (255 - 200) / 2 = 27.5, hence the tolerance of 1.
    int a = loadEmbossTexture(e, "h");
    ASSERT_GT(a, 0);
    EXPECT_EQ(e->textures[a + 1].loaded, 1);
    EXPECT_STREQ(e->textures[a + 1].name, "h");
    EXPECT_EQ(e->textures[a].channels, 1);
    EXPECT_EQ(e->textures[a + 1].channels, 1);
    EXPECT_NEAR(texel(a, 4, 4).r, 100, 1);
    EXPECT_NEAR(texel(a + 1, 4, 4).r, 27, 1);
    EXPECT_EQ(parameter(a, GL_TEXTURE_WRAP_S), GL_REPEAT);
    EXPECT_EQ(loadEmbossTexture(e, "h"), a) << "shared by name";

    GLfloat scale = 0;
    // The red scale is GL state that outlives the upload, so a leftover factor would change the
    // brightness of textures loaded later.
    glGetFloatv(GL_RED_SCALE, &scale);
    EXPECT_EQ(scale, 1.0f) << "pixel transfer is reset";

    // A pair needs two neighbouring free records: the hole at 2 is skipped.
    for (int i = 1; i < 10; ++i) e->textures[i].loaded = (i != 2 && i != 7 && i != 8);
    // The loop may have marked h's own pair as free, so it is marked as taken again. If h sits at
    // 1 and 2, the free records below 10 are then 7 and 8.
    e->textures[a].loaded = e->textures[a + 1].loaded = 1;
    ASSERT_TRUE(writePaletted(data("g.png"), 64, 64, greyRamp(), FIF_PNG, [](int, int) { return 10; }));
    int b = loadEmbossTexture(e, "g");
    // Where h landed depends on what the engine had loaded before. If its pair covers 7 or 8, no
    // two neighbours are free below 9 and the new pair must lie beyond 8.
    if (a != 7 && a + 1 != 7 && a != 8 && a + 1 != 8) {
        EXPECT_EQ(b, 7);
    } else {
        EXPECT_GT(b, 8);
    }
}

TEST_F(TextureTest, EmbossPairStaysAlikeUnderASizeCap) {
    // The longer side, 256, is halved to 128 and the width follows from 64 to 32. Both textures of
    // the pair need the same size, as they are laid over each other.
    e->textureSizeCap = -128;
    setFilterMode(e, 6);
    // The height equals the row number, so it rises from the bottom. Row 2 of the halved texture
    // comes from about row 5 of the image: roughly 2 in the height map and (255 - 5) / 2 = 125 in
    // the inverse.
    ASSERT_TRUE(writePaletted(data("tall.png"), 64, 256, greyRamp(), FIF_PNG, [](int, int y) { return y; }));
    int a = loadEmbossTexture(e, "tall");
    ASSERT_GT(a, 0);
    EXPECT_EQ(e->textures[a].width, 32);
    EXPECT_EQ(e->textures[a].height, 128);
    EXPECT_EQ(e->textures[a + 1].width, 32);
    EXPECT_EQ(e->textures[a + 1].height, 128);
    EXPECT_EQ(levelParameter(a + 1, GL_TEXTURE_HEIGHT), 128);
    // Bottom rows are dark in the height map and bright in the inverse.
    EXPECT_LT(texel(a, 4, 2).r, 10);
    EXPECT_GT(texel(a + 1, 4, 2).r, 115);
}

// ---- What a viewer sees ----

TEST_F(TextureTest, LoadedTextureCoversAQuad) {
    ASSERT_TRUE(writeImage(data("halves.png"), 64, 64, 24, FIF_PNG,
                           [](int x, int) { return x < 32 ? Rgba{255, 0, 0, 255} : Rgba{0, 255, 0, 255}; }));
    // Nearest filtering takes single texels, so red and green do not blend where they meet.
    setFilterMode(e, 0);
    int index = loadTexture(e, "halves", GL_REPEAT);
    ASSERT_GT(index, 0);
    // Draws a normal frame first; the quad is then drawn over it with plain GL calls, and the
    // pixels are read back from that.
    drawFrames();
    // With both matrices at identity, the corners from -1 to 1 cover the whole viewport. The
    // engine's matrices are pushed first and popped after the quad.
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
    // With lighting on, glColor would not set the colour, and with the depth test on, the frame
    // just drawn could hide the quad.
    glDisable(GL_LIGHTING);
    glDisable(GL_DEPTH_TEST);
    glEnable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, e->textures[index].glName);
    // White leaves the texels unchanged when the texture is multiplied by the current colour.
    glColor4f(1, 1, 1, 1);
    glBegin(GL_QUADS);
    glTexCoord2f(0, 0), glVertex2f(-1, -1);
    glTexCoord2f(1, 0), glVertex2f(1, -1);
    glTexCoord2f(1, 1), glVertex2f(1, 1);
    glTexCoord2f(0, 1), glVertex2f(-1, 1);
    glEnd();
    glFinish();
    glDisable(GL_TEXTURE_2D);
    glEnable(GL_DEPTH_TEST);
    // The modelview stack is current here and is popped first, then the projection. Modelview is
    // made current again at the end.
    glPopMatrix();
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    // Row 48 is the middle of the 96-pixel window. The two columns lie well inside the left and
    // right halves, so the texture's s must run from left to right.
    EXPECT_TRUE(near(pixel(20, 48), Rgb{255, 0, 0})) << pixel(20, 48);
    EXPECT_TRUE(near(pixel(108, 48), Rgb{0, 255, 0})) << pixel(108, 48);
}
