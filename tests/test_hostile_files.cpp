// Files an attacker can place in the data folder: odd file kinds, links out
// of it, sizes no asset has, image headers that promise gigabytes, formats
// with fragile decoders, damaged data. None may crash, block, take more than
// its bound or reach outside the data folder.
#include <FreeImage.h>
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "assets/cube_map.h"
#include "assets/texture.h"
#include "command/dispatch.h"
#include "core/data_folder.h"
#include "effects/skybox.h"
#include "core/extensions.h"
#include "interaction/font.h"
#include "lighting/programs.h"
#include "scene/object.h"
#include "test_command_fixture.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// ---- image bytes ----

std::vector<uint8_t> encode(FREE_IMAGE_FORMAT fif, FIBITMAP* dib, int flags = 0) {
    FIMEMORY* memory = FreeImage_OpenMemory();
    std::vector<uint8_t> out;
    if (FreeImage_SaveToMemory(fif, dib, memory, flags)) {
        BYTE* data = nullptr;
        DWORD size = 0;
        FreeImage_AcquireMemory(memory, &data, &size);
        out.assign(data, data + size);
    }
    FreeImage_CloseMemory(memory);
    return out;
}

// A 64 x 64 image: red left half, blue right half, in every format FreeImage writes.
std::vector<uint8_t> halves(FREE_IMAGE_FORMAT fif, int bpp = 24, int flags = 0) {
    FIBITMAP* dib = FreeImage_Allocate(64, 64, 24);
    for (int y = 0; y < 64; ++y) {
        BYTE* row = FreeImage_GetScanLine(dib, y);
        for (int x = 0; x < 64; ++x) {
            row[x * 3 + FI_RGBA_RED] = x < 32 ? 255 : 0;
            row[x * 3 + FI_RGBA_GREEN] = 0;
            row[x * 3 + FI_RGBA_BLUE] = x < 32 ? 0 : 255;
        }
    }
    FIBITMAP* use = dib;
    if (bpp == 8) use = FreeImage_ColorQuantize(dib, FIQ_WUQUANT);
    if (bpp == 96) use = FreeImage_ConvertToRGBF(dib);
    std::vector<uint8_t> out = encode(fif, use, flags);
    if (use != dib) FreeImage_Unload(use);
    FreeImage_Unload(dib);
    return out;
}

void put32le(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + size_t(i)] = uint8_t(v >> (8 * i));
}
void put32be(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + size_t(i)] = uint8_t(v >> (8 * (3 - i)));
}

// A DXT1 surface of side x side whose every block is pure red; `blocks`
// bytes of block data follow the header (all of them when negative).
std::vector<uint8_t> dds(uint32_t side, long blockBytes = -1) {
    std::vector<uint8_t> b(128, 0);
    memcpy(&b[0], "DDS ", 4);
    put32le(b, 4, 124);
    put32le(b, 8, 0x1007);  // caps, height, width, pixel format
    put32le(b, 12, side);
    put32le(b, 16, side);
    put32le(b, 76, 32);
    put32le(b, 80, 0x4);  // four-character code
    memcpy(&b[84], "DXT1", 4);
    put32le(b, 108, 0x1000);
    uint64_t all = uint64_t((side + 3) / 4) * ((side + 3) / 4) * 8;
    size_t n = blockBytes < 0 ? size_t(all) : size_t(blockBytes);
    for (size_t i = 0; i < n; ++i) {
        static const uint8_t block[8] = {0x00, 0xf8, 0x00, 0xf8, 0, 0, 0, 0};  // both colours red, index 0
        b.push_back(block[i % 8]);
    }
    return b;
}

// The start-of-frame segment of a JPEG told to promise w x h.
std::vector<uint8_t> jpegSized(uint16_t w, uint16_t h) {
    std::vector<uint8_t> b = halves(FIF_JPEG);
    for (size_t i = 2; i + 9 < b.size(); ++i)
        if (b[i] == 0xff && b[i + 1] == 0xc0) {
            b[i + 5] = uint8_t(h >> 8);
            b[i + 6] = uint8_t(h);
            b[i + 7] = uint8_t(w >> 8);
            b[i + 8] = uint8_t(w);
            break;
        }
    return b;
}

std::vector<uint8_t> pngSized(uint32_t w, uint32_t h) {
    std::vector<uint8_t> b = halves(FIF_PNG);
    put32be(b, 16, w);
    put32be(b, 20, h);
    return b;
}

std::vector<uint8_t> tgaHeaderOnly(uint16_t w, uint16_t h) {
    std::vector<uint8_t> b(18, 0);
    b[2] = 2;
    b[12] = uint8_t(w);
    b[13] = uint8_t(w >> 8);
    b[14] = uint8_t(h);
    b[15] = uint8_t(h >> 8);
    b[16] = 24;
    return b;
}

std::vector<uint8_t> bmpSized(int32_t w, int32_t h) {
    std::vector<uint8_t> b = halves(FIF_BMP);
    put32le(b, 18, uint32_t(w));
    put32le(b, 22, uint32_t(h));
    return b;
}

std::vector<uint8_t> text(const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); }

std::vector<uint8_t> psdHeader(uint32_t w, uint32_t h) {
    std::vector<uint8_t> b(26, 0);
    memcpy(&b[0], "8BPS", 4);
    b[5] = 1;   // version
    b[13] = 3;  // channels
    put32be(b, 14, h);
    put32be(b, 18, w);
    b[23] = 8;  // depth
    b[25] = 3;  // RGB
    b.resize(4096, 0x41);
    return b;
}

std::vector<uint8_t> cut(std::vector<uint8_t> b, size_t keep) {
    b.resize(std::min(keep, b.size()));
    return b;
}

// Debug output of one call.
std::string messagesOf(const std::function<void()>& run) {
    testing::internal::CaptureStderr();
    run();
    return testing::internal::GetCapturedStderr();
}

bool decodes(const std::vector<uint8_t>& bytes, const char* name, Image* out, int maxSide = 16384) {
    return decodeImage(bytes.data(), bytes.size(), name, maxSide, 0, out);
}

}  // namespace

// ---- images, no GL needed ----

class HostileImages : public ::testing::Test {
protected:
    static void SetUpTestSuite() { FreeImage_Initialise(FALSE); }
    static void TearDownTestSuite() { FreeImage_DeInitialise(); }
};

TEST_F(HostileImages, EveryDecodedFormatLoadsTheRightPixels) {
    std::vector<uint8_t> tgaRle = halves(FIF_TARGA, 24, TARGA_SAVE_RLE);
    ASSERT_EQ(tgaRle[2], 10) << "the encoder wrote run-length packets";
    const struct {
        const char* name;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"a.png", halves(FIF_PNG)},       {"a.jpg", halves(FIF_JPEG, 24, JPEG_QUALITYSUPERB)},
        {"a.tga", halves(FIF_TARGA)},     {"rle.tga", tgaRle},
        {"a.bmp", halves(FIF_BMP)},       {"pal.bmp", halves(FIF_BMP, 8)},
        {"a.dds", dds(64)},
        // The content decides, not the name.
        {"named.jpg", halves(FIF_PNG)},
    };
    for (const auto& c : cases) {
        Image image;
        ASSERT_TRUE(decodes(c.bytes, c.name, &image)) << c.name;
        ASSERT_EQ(image.width, 64) << c.name;
        ASSERT_EQ(image.height, 64) << c.name;
        const uint8_t* left = &image.pixels[size_t(10 * 64 + 5) * image.channels];
        EXPECT_GT(left[0], 200) << c.name;
        EXPECT_LT(left[2], 60) << c.name;
        if (std::string(c.name) == "a.dds") continue;  // all red
        const uint8_t* right = &image.pixels[size_t(10 * 64 + 60) * image.channels];
        EXPECT_LT(right[0], 60) << c.name;
        EXPECT_GT(right[2], 200) << c.name;
    }
}

// Every one of these once reached a decoder and took gigabytes or crashed.
TEST_F(HostileImages, SizesBeyondTheTextureLimitAreRefusedBeforeDecoding) {
    const struct {
        const char* name;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"png 30000", pngSized(30000, 30000)},      {"png wide", pngSized(1u << 20, 1)},
        {"png zero", pngSized(0, 64)},              {"jpeg 65500", jpegSized(65500, 65500)},
        {"tga 65535", tgaHeaderOnly(65535, 65535)}, {"bmp 100000", bmpSized(100000, 100000)},
        {"bmp top-down", bmpSized(64, -100000)},    {"dds 32768", dds(32768, 200)},
    };
    for (const auto& c : cases) {
        Image image;
        std::string said = messagesOf([&] { EXPECT_FALSE(decodes(c.bytes, "x.img", &image)) << c.name; });
        // Said by the header check, so no decoder ever saw the file.
        EXPECT_NE(said.find("beyond the texture limit"), std::string::npos) << c.name << ": " << said;
    }
    // The limit is the driver's: just above it is refused, at it accepted.
    Image image;
    EXPECT_FALSE(decodes(halves(FIF_PNG), "a.png", &image, 63));
    EXPECT_TRUE(decodes(halves(FIF_PNG), "a.png", &image, 64));
}

// A PNG under the limit that could not hold its pixels: deflate packs at most
// 1032 bytes into one.
// A sequential JPEG needs two bits per block at least.
TEST_F(HostileImages, APngOrJpegTooShortForItsPixelsIsRefused) {
    const struct {
        const char* name;
        std::vector<uint8_t> bytes;
    } cases[] = {{"bomb.png", pngSized(16000, 16000)}, {"bomb.jpg", jpegSized(16000, 16000)}};
    for (const auto& c : cases) {
        Image image;
        std::string said = messagesOf([&] { EXPECT_FALSE(decodes(c.bytes, c.name, &image)) << c.name; });
        EXPECT_NE(said.find("more pixels than its bytes"), std::string::npos) << c.name << ": " << said;
    }
}

TEST_F(HostileImages, FormatsOutsideTheListAreRefusedWhateverTheName) {
    const struct {
        const char* name;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"psd.png", psdHeader(64, 64)},
        {"hdr.png", text("#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y 30000 +X 30000\n" + std::string(64, '\0'))},
        {"tiff.png", halves(FIF_TIFF)},
        {"gif.jpg", halves(FIF_GIF, 8)},
        {"ppm.png", halves(FIF_PPMRAW)},
        {"ico.png", halves(FIF_ICO)},
        {"pfm.png", halves(FIF_PFM, 96)},
        {"exr.png", halves(FIF_EXR, 96)},
        {"pcx.png", text(std::string("\x0a\x05\x01\x08", 4) + std::string(124, '\0'))},
        {"noise.png", text(std::string(256, '\x5a'))},
    };
    for (const auto& c : cases) {
        ASSERT_FALSE(c.bytes.empty()) << c.name << ": the encoder wrote nothing";
        Image image;
        std::string said = messagesOf([&] { EXPECT_FALSE(decodes(c.bytes, c.name, &image)) << c.name; });
        EXPECT_NE(said.find("refused"), std::string::npos) << c.name << ": " << said;
    }
}

// Damage the decoder reports is said; damage it cannot see is refused.
TEST_F(HostileImages, DamagedFilesAreReportedOrRefused) {
    std::vector<uint8_t> png = halves(FIF_PNG), jpeg = halves(FIF_JPEG), tga = halves(FIF_TARGA);
    std::vector<uint8_t> tgaRle = halves(FIF_TARGA, 24, TARGA_SAVE_RLE), bmp = halves(FIF_BMP), surface = dds(64);
    std::vector<uint8_t> flipped = png;
    flipped[flipped.size() / 2] ^= 0x5a;  // inside the pixel data: its checksum no longer holds
    const struct {
        const char* name;
        std::vector<uint8_t> bytes;
        bool loads;
        const char* said;
    } cases[] = {
        {"cut.png", cut(png, png.size() / 2), false, "damaged"},
        {"flipped.png", flipped, false, "damaged"},
        {"cut.jpg", cut(jpeg, jpeg.size() - 40), true, "damaged image"},
        {"headless.jpg", cut(jpeg, jpeg.size() / 3), false, "damaged image"},
        {"cut.tga", cut(tga, tga.size() / 2), false, "cut short"},
        {"cut-rle.tga", cut(tgaRle, tgaRle.size() / 2), false, "cut short"},
        {"cut.bmp", cut(bmp, bmp.size() - 100), false, "cut short"},
        {"cut.dds", cut(surface, surface.size() - 8), false, "cut short"},
        {"header.png", cut(png, 20), false, "unreadable"},
        {"header.dds", cut(surface, 100), false, "unreadable"},
    };
    for (const auto& c : cases) {
        Image image;
        bool loaded = false;
        std::string said = messagesOf([&] { loaded = decodes(c.bytes, c.name, &image); });
        EXPECT_EQ(loaded, c.loads) << c.name << ": " << said;
        EXPECT_NE(said.find(c.said), std::string::npos) << c.name << ": " << said;
    }
}

// ---- the engine's loads ----

class HostileFilesTest : public CommandTest {
protected:
    fs::path dir, outside;

    void SetUp() override {
        CommandTest::SetUp();
        if (HasFatalFailure()) return;
        std::string base = (fs::temp_directory_path() / ("quorval-hostile-" + std::to_string(getpid()))).string();
        dir = base + "-data";
        outside = base + "-outside";
        fs::remove_all(dir);
        fs::remove_all(outside);
        fs::create_directories(dir);
        fs::create_directories(outside);
        snprintf(e->dataDir, kPathSize, "%s/", dir.c_str());
    }

    void TearDown() override {
        CommandTest::TearDown();
        std::error_code ignored;
        fs::remove_all(dir, ignored);
        fs::remove_all(outside, ignored);
    }

    static void writeFile(const fs::path& p, const std::vector<uint8_t>& bytes) {
        std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), long(bytes.size()));
    }

    // "load NAME" through the ring; the runner must not stop at it.
    int load(const char* name) {
        int slot = post(KindLoad, name);
        drain();
        return resultOf(slot);
    }

    // The ring still answers after the hostile load.
    void ringStillRuns() {
        int slot = post(KindStatus, "cCamPX");
        drain();
        float r = 0;
        EXPECT_EQ(slotState(&producer, slot, &r), SlotConsumed);
        releaseClaim(&producer, slot);
    }
};

// Program and image names that are not regular files inside the data folder,
// or too large, are refused at once with the reason; the ring goes on.
TEST_F(HostileFilesTest, LoadRefusesOddFilesWithoutBlockingOrReadingThem) {
    std::vector<uint8_t> png = halves(FIF_PNG);
    writeFile(outside / "real.png", png);
    writeFile(outside / "real.frag", text("void main() { gl_FragColor = vec4(1.0); }\n"));
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> make;
        const char* said;
    };
    const Case cases[] = {
        {"dir", [](const fs::path& d) { fs::create_directory(d / "dir.vp"); }, "not a regular file"},
        {"dirfrag", [](const fs::path& d) { fs::create_directory(d / "dirfrag.frag"); }, "not a regular file"},
        {"fifo", [](const fs::path& d) { mkfifo((d / "fifo.fp").c_str(), 0600); }, "not a regular file"},
        {"fifopng", [](const fs::path& d) { mkfifo((d / "fifopng.png").c_str(), 0600); }, "not a regular file"},
        {"sparse",
         [](const fs::path& d) {
             writeFile(d / "sparse.vp", text("!!ARBvp1.0\n"));
             fs::resize_file(d / "sparse.vp", uintmax_t(64) << 30);
         },
         "too large"},
        {"passwd", [](const fs::path& d) { fs::create_symlink("/etc/passwd", d / "passwd.vp"); }, "outside"},
        {"linked", [this](const fs::path& d) { fs::create_symlink(outside / "real.png", d / "linked.png"); },
         "outside"},
        {"linkedglsl", [this](const fs::path& d) { fs::create_symlink(outside / "real.frag", d / "linkedglsl.frag"); },
         "outside"},
        {"zero", [](const fs::path& d) { fs::create_symlink("/dev/zero", d / "zero.png"); }, "not a regular file"},
        {"huge",
         [](const fs::path& d) {
             // A valid source, but far larger than any real program.
             std::string source = "void main() { gl_FragColor = vec4(1.0); }\n";
             source += std::string(10 << 20, ' ');
             writeFile(d / "huge.frag", text(source));
         },
         "too large"},
    };
    for (const Case& c : cases) {
        c.make(dir);
        // Should a probe ever block on the FIFO, a writer comes after a while
        // to set it free, and the clock shows it.
        std::thread unblock;
        std::atomic<bool> done{false};
        if (std::string(c.name).rfind("fifo", 0) == 0)
            unblock = std::thread([&done, path = (dir / (std::string(c.name) + (c.name[4] ? ".png" : ".fp"))).string()] {
                for (int i = 0; i < 400 && !done; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
                int fd = open(path.c_str(), O_WRONLY | O_NONBLOCK);
                if (fd >= 0) close(fd);
            });
        int textures = 0;
        for (int i = 0; i < kTextureSlots; ++i) textures += e->textures[i].loaded;
        auto started = Clock::now();
        int result = -1;
        std::string said = messagesOf([&] { result = load(c.name); });
        // Only a load that waited for the writer above takes that long.
        EXPECT_LT(Clock::now() - started, std::chrono::seconds(15)) << c.name << ": the load blocked";
        done = true;
        if (unblock.joinable()) unblock.join();
        EXPECT_EQ(result, 0) << c.name << ": a refused file is a failed load";
        EXPECT_NE(said.find(c.said), std::string::npos) << c.name << ": " << said;
        int after = 0;
        for (int i = 0; i < kTextureSlots; ++i) after += e->textures[i].loaded;
        EXPECT_EQ(after, textures) << c.name << ": nothing was loaded";
        ringStillRuns();
    }
}

// The readers themselves hold the line too, for the names that reach them
// without a load probe (material textures, sky faces, model textures).
TEST_F(HostileFilesTest, ReadersRefuseLinksOutAndOversizedSourcesThemselves) {
    writeFile(outside / "real.png", halves(FIF_PNG));
    writeFile(outside / "real.vp", text("!!ARBvp1.0\nMOV result.position, vertex.position;\nEND\n"));
    fs::create_symlink(outside / "real.png", dir / "linked.png");
    fs::create_symlink(outside / "real.vp", dir / "linked.vp");
    fs::create_directory_symlink(outside, dir / "lnk");
    writeFile(dir / "huge.frag", text("void main() { gl_FragColor = vec4(1.0); }\n" + std::string(300 << 10, ' ')));
    std::string said = messagesOf([&] {
        EXPECT_EQ(loadTexture(e, "linked", GL_REPEAT), 0);
        EXPECT_EQ(loadTexture(e, "lnk/real", GL_REPEAT), 0);
        EXPECT_EQ(loadArbProgram(e, "linked"), -1);
        EXPECT_EQ(loadGlslProgram(e, "huge"), -1);
    });
    EXPECT_NE(said.find("linked.png: refused (outside the data folder)"), std::string::npos) << said;
    EXPECT_NE(said.find("real.png: refused (outside the data folder)"), std::string::npos) << said;
    EXPECT_NE(said.find("linked.vp: refused (outside the data folder)"), std::string::npos) << said;
    EXPECT_NE(said.find("huge.frag: refused (too large)"), std::string::npos) << said;
    // Just under the bound a program source is read.
    writeFile(dir / "big.frag", text("void main() { gl_FragColor = vec4(1.0); }\n" + std::string(200 << 10, ' ')));
    said = messagesOf([&] { loadGlslProgram(e, "big"); });
    EXPECT_EQ(said.find("big.frag: refused"), std::string::npos) << said;
}

// A model that is there still gets its object, empty, when it may not be read.
TEST_F(HostileFilesTest, UnreadableModelsGiveEmptyObjectsAndReadNothingOutside) {
    std::string cube = "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n";
    writeFile(outside / "s.obj", text(cube));
    fs::create_directory_symlink(outside, dir / "lnk");
    fs::create_directory(dir / "folder.obj");
    writeFile(dir / "sparse.gfx", text("x"));
    fs::resize_file(dir / "sparse.gfx", uintmax_t(64) << 30);
    fs::create_symlink("/dev/zero", dir / "zero.obj");
    fs::create_symlink(outside / "s.obj", dir / "out.obj");
    writeFile(dir / "fine.obj", text(cube));
    const struct {
        const char* name;
        int meshes;
    } cases[] = {{"folder", 0}, {"sparse", 0}, {"zero", 0}, {"out", 0}, {"lnk/s", 0}, {"fine", 1}};
    for (const auto& c : cases) {
        int slot = -1;
        messagesOf([&] { slot = load(c.name); });
        ASSERT_GE(slot, 0) << c.name;
        ASSERT_NE(e->objects[slot], nullptr) << c.name;
        EXPECT_EQ(e->objects[slot]->meshCount, c.meshes) << c.name;
    }
    ringStillRuns();
}

// The glyph file and the font image: a link to an endless device is refused.
TEST_F(HostileFilesTest, AFontLinkedToAnEndlessDeviceOrOutsideIsRefused) {
    fs::create_symlink("/dev/zero", dir / "font.fnt");
    fs::create_symlink("/dev/zero", dir / "font.png");
    std::string said = messagesOf([&] { loadFont(e); });
    EXPECT_EQ(e->glyphCount, 0);
    EXPECT_NE(said.find("not a regular file"), std::string::npos) << said;
    // The real glyph file, but reached through a link out of the data folder.
    fs::remove(dir / "font.fnt");
    fs::copy_file(fs::path(QUORVAL_BIN_DIR) / "Data" / "font.fnt", outside / "font.fnt");
    fs::create_symlink(outside / "font.fnt", dir / "font.fnt");
    said = messagesOf([&] { loadFont(e); });
    EXPECT_EQ(e->glyphCount, 0);
    EXPECT_NE(said.find("font.fnt: refused (outside the data folder)"), std::string::npos) << said;
    // Copied in, it loads.
    fs::remove(dir / "font.fnt");
    fs::copy_file(outside / "font.fnt", dir / "font.fnt");
    loadFont(e);
    EXPECT_GT(e->glyphCount, 0);
}

// Sky and cube faces go through the same reader: a sky face beyond the limit
// is refused alone, one cube face refuses the whole cube map.
TEST_F(HostileFilesTest, SkyAndCubeFacesBeyondTheLimitAreRefused) {
    static const char* const skyFaces[6] = {"_top", "_bottom", "_left", "_right", "_back", "_front"};
    for (const char* f : skyFaces) writeFile(dir / (std::string("night") + f + ".png"), halves(FIF_PNG));
    writeFile(dir / "night_left.png", pngSized(30000, 30000));
    cSkybox sky(e);
    std::string skySaid = messagesOf([&] { EXPECT_GT(sky.loadFaces("night"), 0) << "the good faces load"; });
    EXPECT_NE(skySaid.find("night_left.png: refused"), std::string::npos) << skySaid;
    EXPECT_EQ(findTexture(e, "night_left"), -1);
    EXPECT_GT(findTexture(e, "night_right"), 0);

    e->envMaps = 1;
    if (!hasExtension("GL_ARB_texture_cube_map")) GTEST_SKIP() << "no cube maps on this driver";
    static const char* const faces[6] = {"_right", "_left", "_top", "_bottom", "_back", "_front"};
    for (const char* f : faces) writeFile(dir / (std::string("sky") + f + ".png"), halves(FIF_PNG));
    EXPECT_GT(loadCubeMap(e, "sky", false), 0) << "six good faces load";
    for (const char* f : faces) writeFile(dir / (std::string("bad") + f + ".png"), halves(FIF_PNG));
    writeFile(dir / "bad_top.png", pngSized(30000, 30000));
    std::string said = messagesOf([&] { EXPECT_EQ(loadCubeMap(e, "bad", false), 0); });
    EXPECT_NE(said.find("beyond the texture limit"), std::string::npos) << said;
}
