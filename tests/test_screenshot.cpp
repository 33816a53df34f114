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
#include "test_object_draw_scene.h"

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

TEST_F(ScreenshotTest, SavesTheNextFinishedFrameAsPng) {
    setClearColor(e, 1.0f, 0.5f, 0.0f, 1.0f);
    // A blue square in the upper left quarter: rows or columns written in the
    // wrong order would move it.
    const float blue[4] = {0, 0, 1, 1};
    testscene::addQuad(e, -1.2f, 0.8f, -5, 0.5f, blue);
    drawFrames(2);
    EXPECT_EQ(saveScreenshot(e), 1);
    EXPECT_FALSE(exists(shot(1))) << "taken from the frame being finished, not before";
    drawFrames();
    ASSERT_TRUE(exists(shot(1)));
    int width = 0;
    EXPECT_TRUE(near(pngPixel(shot(1), 5, 5, &width), Rgb{255, 128, 0})) << pngPixel(shot(1), 5, 5);
    EXPECT_EQ(width, kWidth);
    int blueSeen = 0;
    for (int y = 0; y < kHeight; y += 4)
        for (int x = 0; x < kWidth; x += 4) {
            Rgb onScreen = pixel(x, y), inFile = pngPixel(shot(1), x, y);
            ASSERT_TRUE(near(inFile, onScreen)) << "at " << x << ", " << y << ": " << inFile << " on screen " << onScreen;
            if (near(onScreen, Rgb{0, 0, 255})) {
                ++blueSeen;
                EXPECT_LT(x, kWidth / 2);
                EXPECT_LT(y, kHeight / 2);
            }
        }
    EXPECT_GT(blueSeen, 4) << "the square is in the picture";
    drawFrames();
    EXPECT_FALSE(exists(shot(2))) << "one request, one file";
    EXPECT_EQ(saveScreenshot(e), 1);
    drawFrames();
    EXPECT_TRUE(exists(shot(2)));
}

// After the swap the back buffer holds whatever the driver leaves there (a
// flipping driver hands back an older frame). The file must hold the frame
// as finished, overlays and statistics text included, whatever is in the
// back buffer when the request arrives.
TEST_F(ScreenshotTest, CapturesTheFinishedFrameBeforeTheSwap) {
    setClearColor(e, 0.0f, 0.0f, 1.0f, 1.0f);
    e->showStats = 1;
    drawFrames(2);
    glClearColor(1, 0, 1, 1);  // what a flip might leave behind
    glClear(GL_COLOR_BUFFER_BIT);
    glClearColor(0, 0, 1, 1);
    saveScreenshot(e);
    drawFrames();
    ASSERT_TRUE(exists(shot(1)));
    EXPECT_TRUE(near(pngPixel(shot(1), kWidth - 5, kHeight - 5), Rgb{0, 0, 255})) << pngPixel(shot(1), 120, 90);
    int text = 0;
    for (int y = 8; y < 30; ++y)
        for (int x = 8; x < 60; ++x) {
            Rgb c = pngPixel(shot(1), x, y);
            if (c.r > 150 && c.g > 150) ++text;
        }
    EXPECT_GT(text, 10) << "the statistics text is part of the finished frame";
}

// "save" and "stop" in one drain: the program stops after the frame that holds the shot.
TEST_F(ScreenshotTest, AShotAskedForWithStopIsStillWritten) {
    setClearColor(e, 0.0f, 1.0f, 0.0f, 1.0f);
    drawFrames(2);
    saveScreenshot(e);
    e->running = 0;
    drawFrames();
    ASSERT_TRUE(exists(shot(1)));
    EXPECT_TRUE(near(pngPixel(shot(1), 5, 5), Rgb{0, 255, 0}));
    drawFrames();
    EXPECT_FALSE(exists(shot(2))) << "stopped, no frame follows";
}

TEST_F(ScreenshotTest, NumberingFillsTheFirstGapAndNeverOverwrites) {
    touch(shot(1), "one");
    touch(shot(3), "three");
    saveScreenshot(e);
    drawFrames();
    EXPECT_TRUE(exists(shot(2)));
    EXPECT_EQ(contents(shot(1)), "one");
    EXPECT_EQ(contents(shot(3)), "three");
    saveScreenshot(e);
    saveScreenshot(e);  // two presses before one frame: two files
    drawFrames();
    EXPECT_TRUE(exists(shot(4))) << "numbers continue after the consecutive run";
    EXPECT_TRUE(exists(shot(5)));
    EXPECT_EQ(contents(shot(3)), "three");
}

TEST_F(ScreenshotTest, UncreatableFileWritesNothing) {
    snprintf(e->dataDir, sizeof e->dataDir, "%s", (dir + "missing-folder/").c_str());
    EXPECT_EQ(saveScreenshot(e), 1);
    drawFrames();
    EXPECT_FALSE(exists(dir + "missing-folder/screen1.png"));
    EXPECT_FALSE(exists(shot(1)));
    EXPECT_EQ(e->screenshotRequests, 0) << "the request is used up, not retried every frame";
}

TEST_F(ScreenshotTest, StereoShotHoldsTheWholeWindow) {
    setClearColor(e, 0.0f, 1.0f, 0.0f, 1.0f);
    e->stereo = 1;
    saveScreenshot(e);
    drawFrames(2);
    int width = 0;
    EXPECT_TRUE(near(pngPixel(shot(1), 5, 5, &width), Rgb{0, 255, 0}));
    EXPECT_EQ(width, kWidth) << "both halves, side by side";
}

}  // namespace
