// Screenshots: numbered PNG files in the data folder that never overwrite.
#include <gtest/gtest.h>

#include <FreeImage.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/camera.h"
#include "engine_fixture.h"
#include "interaction/screenshot.h"

namespace {

class ScreenshotTest : public EngineTest {
protected:
    std::string dir;

    void SetUp() override {
        EngineTest::SetUp();
        char pattern[] = "/tmp/quorval-shots-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = std::string(pattern) + "/";
        snprintf(e->dataDir, sizeof e->dataDir, "%s", dir.c_str());
    }
    void TearDown() override {
        for (int n = 1; n <= 5; ++n) remove(shot(n).c_str());
        rmdir(dir.c_str());
        EngineTest::TearDown();
    }

    std::string shot(int n) { return dir + "screen" + std::to_string(n) + ".png"; }
    static bool exists(const std::string& path) {
        struct stat st;
        return stat(path.c_str(), &st) == 0;
    }
    static void touch(const std::string& path, const char* text) {
        FILE* f = fopen(path.c_str(), "w");
        fputs(text, f);
        fclose(f);
    }
    static std::string contents(const std::string& path) {
        FILE* f = fopen(path.c_str(), "r");
        char buffer[64] = {};
        size_t n = f ? fread(buffer, 1, sizeof buffer - 1, f) : 0;
        if (f) fclose(f);
        return std::string(buffer, n);
    }

    // The colour at (x, y) from the top-left of a saved PNG.
    static Rgb pngPixel(const std::string& path, int x, int y, int* width = nullptr) {
        FIBITMAP* b = FreeImage_Load(FIF_PNG, path.c_str(), 0);
        if (!b) return {-1, -1, -1};
        if (width) *width = int(FreeImage_GetWidth(b));
        RGBQUAD q;
        FreeImage_GetPixelColor(b, unsigned(x), FreeImage_GetHeight(b) - 1 - unsigned(y), &q);
        FreeImage_Unload(b);
        return {q.rgbRed, q.rgbGreen, q.rgbBlue};
    }
};

TEST_F(ScreenshotTest, SavesTheVisibleFrameAsPng) {
    setClearColor(e, 1.0f, 0.5f, 0.0f, 1.0f);
    drawFrames(2);
    EXPECT_EQ(saveScreenshot(e), 1);
    ASSERT_TRUE(exists(shot(1)));
    int width = 0;
    EXPECT_TRUE(near(pngPixel(shot(1), 5, 5, &width), Rgb{255, 128, 0})) << pngPixel(shot(1), 5, 5);
    EXPECT_EQ(width, kWidth);
    EXPECT_EQ(saveScreenshot(e), 1);
    EXPECT_TRUE(exists(shot(2)));
}

TEST_F(ScreenshotTest, NumberingFillsTheFirstGapAndNeverOverwrites) {
    touch(shot(1), "one");
    touch(shot(3), "three");
    drawFrames();
    saveScreenshot(e);
    EXPECT_TRUE(exists(shot(2)));
    EXPECT_EQ(contents(shot(1)), "one");
    EXPECT_EQ(contents(shot(3)), "three");
    saveScreenshot(e);
    EXPECT_TRUE(exists(shot(4))) << "numbers continue after the consecutive run";
    EXPECT_EQ(contents(shot(3)), "three");
}

TEST_F(ScreenshotTest, UncreatableFileWritesNothing) {
    snprintf(e->dataDir, sizeof e->dataDir, "%s", (dir + "missing-folder/").c_str());
    drawFrames();
    EXPECT_EQ(saveScreenshot(e), 1);
    EXPECT_FALSE(exists(dir + "missing-folder/screen1.png"));
    EXPECT_FALSE(exists(shot(1)));
}

TEST_F(ScreenshotTest, StereoShotHoldsTheWholeWindow) {
    setClearColor(e, 0.0f, 1.0f, 0.0f, 1.0f);
    e->stereo = 1;
    drawFrames(2);
    saveScreenshot(e);
    int width = 0;
    EXPECT_TRUE(near(pngPixel(shot(1), 5, 5, &width), Rgb{0, 255, 0}));
    EXPECT_EQ(width, kWidth) << "both halves, side by side";
}

}  // namespace
