// A real engine in a 256 x 192 hidden window, driven through its command ring
// on virtual time, with hand-built quads: the screen effects and flares are
// judged by the pixels of finished frames.
#pragma once
#include <FreeImage.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "assets/texture.h"
#include "command/dispatch.h"
#include "core/camera.h"
#include "interaction/screenshot.h"
#include "test_command_fixture.h"
#include "test_object_draw_scene.h"

class EffectsTest : public CommandTest {
protected:
    static constexpr int kW = 256, kH = 192;
    static constexpr float kDepth = 10;  // quads stand this far in front of the camera

    StartOptions options() override {
        StartOptions o = CommandTest::options();
        o.placement = {0, 0, kH, kW};
        return o;
    }

    void SetUp() override {
        CommandTest::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_EQ(e->width, kW);
        setClearColor(e, 0, 0, 0, 1);
    }

    // One frame, with the clock moved on a little more than the runner's
    // interval so timers of 10 ms expire at every frame.
    void frame(int count = 1) {
        for (int i = 0; i < count; ++i) {
            commandtest::virtualTick += 1;
            drain();
        }
    }

    // Screen position (from the top-left) of a point at depth kDepth in front
    // of the camera at the origin, for the 60 degree field of view.
    int sx(float x) const { return int(std::lround(e->width / 2.0 + x / halfWidthAt() * e->width / 2.0)); }
    int sy(float y) const { return int(std::lround(e->height / 2.0 - y / halfHeightAt() * e->height / 2.0)); }
    double halfHeightAt() const { return std::tan(30.0 * M_PI / 180.0) * kDepth; }
    double halfWidthAt() const { return halfHeightAt() * double(e->width) / double(e->height); }
    // Half the edge of a quad of half size `half`, in pixels.
    int px(float half) const { return int(half / halfWidthAt() * e->width / 2.0); }

    // An unlit quad of the given colour at (x, y) in front of the camera.
    cObject* quad(float x, float y, float half, float r, float g, float b, float depth = kDepth) {
        const float rgba[4] = {r, g, b, 1};
        return testscene::addQuad(e, x, y, -depth, half, rgba);
    }

    void moveTo(cObject* o, float x, float y) {
        o->position[0] = x;
        o->position[1] = y;
        updatePlacement(o);
        o->moved = 1;
    }

    // A solid-colour texture through the texture manager, as the engine makes its own.
    int solidTexture(int r, int g, int b, int side = 8) {
        std::vector<uint8_t> rgb;
        for (int i = 0; i < side * side; ++i) rgb.insert(rgb.end(), {uint8_t(r), uint8_t(g), uint8_t(b)});
        int index = createBufferTexture(e, rgb.data(), side, side, GL_REPEAT);
        EXPECT_GT(index, 0);
        return index;
    }

    // Fills every free texture record with a placeholder; returns them.
    std::vector<int> fillTextureTable() {
        std::vector<int> taken;
        for (int i = 1; i < kTextureSlots; ++i)
            if (!e->textures[i].loaded) {
                e->textures[i].loaded = 1;
                taken.push_back(i);
            }
        return taken;
    }
    void freeRecords(const std::vector<int>& records) {
        for (int i : records) deleteTexture(e, i);
    }

    int loadedRecords() {
        int n = 0;
        for (const TextureRecord& t : e->textures) n += t.loaded ? 1 : 0;
        return n;
    }

    int sum(const Rgb& c) const { return c.r + c.g + c.b; }
};

// The finished frame as the engine saves it just before the swap: what a
// viewer sees, also when a pass draws into the back buffer after the swap.
class SavedFrame {
public:
    explicit SavedFrame(cEngine* engine) : e(engine) {
        char pattern[] = "/tmp/quorval-effects-XXXXXX";
        if (mkdtemp(pattern)) dir = std::string(pattern) + "/";
        snprintf(saved, sizeof saved, "%s", e->dataDir);
        snprintf(e->dataDir, sizeof e->dataDir, "%s", dir.c_str());
    }
    ~SavedFrame() {
        snprintf(e->dataDir, sizeof e->dataDir, "%s", saved);
        for (int n = 1; n <= count; ++n) remove((dir + "screen" + std::to_string(n) + ".png").c_str());
        rmdir(dir.c_str());
    }

    // Asks for the next finished frame; `run` draws it; then it is read back.
    template <class F>
    void capture(F run) {
        saveScreenshot(e);
        run();
        flushScreenshots(e);  // written by the writer threads
        ++count;
        load(dir + "screen" + std::to_string(count) + ".png");
    }

    Rgb at(int x, int y) const {
        if (x < 0 || y < 0 || x >= width || y >= height) return {-1, -1, -1};
        const uint8_t* p = &rgb[(size_t(y) * width + x) * 3];
        return {p[0], p[1], p[2]};
    }

private:
    void load(const std::string& path) {
        width = height = 0;
        FIBITMAP* b = FreeImage_Load(FIF_PNG, path.c_str(), 0);
        ASSERT_NE(b, nullptr) << path;
        width = int(FreeImage_GetWidth(b));
        height = int(FreeImage_GetHeight(b));
        rgb.assign(size_t(width) * height * 3, 0);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                RGBQUAD q;
                FreeImage_GetPixelColor(b, unsigned(x), unsigned(height - 1 - y), &q);
                uint8_t* p = &rgb[(size_t(y) * width + x) * 3];
                p[0] = q.rgbRed, p[1] = q.rgbGreen, p[2] = q.rgbBlue;
            }
        FreeImage_Unload(b);
    }

    cEngine* e;
    std::string dir;
    char saved[kPathSize] = {};
    int count = 0;
    int width = 0, height = 0;
    std::vector<uint8_t> rgb;
};
