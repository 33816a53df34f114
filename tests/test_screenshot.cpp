// Screenshots: numbered PNG files in the data folder that never overwrite,
// written whole by a thread of their own.
#include <gtest/gtest.h>

#include <FreeImage.h>
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <thread>
#include <vector>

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
        flushScreenshots(e);
        for (const std::string& n : names()) remove((dir + n).c_str());
        rmdir(dir.c_str());
        EngineTest::TearDown();
    }

    // Frames, then the writer thread's files: what a viewer finds afterwards.
    void drawFrames(int count = 1) {
        EngineTest::drawFrames(count);
        flushScreenshots(e);
    }

    // Every name in the data folder.
    std::vector<std::string> names() {
        std::vector<std::string> out;
        if (DIR* d = opendir(dir.c_str())) {
            while (dirent* entry = readdir(d))
                if (entry->d_name[0] != '.' || (strcmp(entry->d_name, ".") && strcmp(entry->d_name, "..")))
                    out.push_back(entry->d_name);
            closedir(d);
        }
        return out;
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

    // What a frame's end does: a picture of the request number `i` (noise when
    // asked, slow to encode at the best compression; plain grey otherwise) in
    // the back buffer, then the capture. The top rows say which request it is.
    void captureRequest(int i, bool noisy, uint32_t* noise) {
        std::vector<uint8_t> image(size_t(kWidth) * kHeight * 3);
        for (size_t p = 0; p < image.size(); ++p) {
            *noise = *noise * 1664525u + 1013904223u;
            image[p] = noisy ? uint8_t(*noise >> 24) : 90;
        }
        for (int y = kHeight - 8; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x) {
                uint8_t* p = &image[(size_t(y) * kWidth + x) * 3];
                p[0] = uint8_t(20 * i), p[1] = 255, p[2] = 0;
            }
        glDrawBuffer(GL_BACK);
        glViewport(0, 0, kWidth, kHeight);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        glDisable(GL_DEPTH_TEST);
        glDisable(GL_TEXTURE_2D);
        glDisable(GL_LIGHTING);
        glRasterPos2f(-1, -1);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        glDrawPixels(kWidth, kHeight, GL_RGB, GL_UNSIGNED_BYTE, image.data());
        saveScreenshot(e);
        captureScreenshots(e);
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

// A program that waits for screenN.png to appear reads it at once: every file
// it ever finds must be a whole PNG, and no temporary file stays behind.
TEST_F(ScreenshotTest, AReaderNeverSeesHalfAFile) {
    std::atomic<bool> done{false};
    std::atomic<int> torn{0}, whole{0};
    std::thread reader([&] {
        std::set<std::string> checked;
        while (!done.load()) {
            for (int n = 1; n <= 40; ++n) {
                std::string path = shot(n);
                if (checked.count(path)) continue;
                FILE* f = fopen(path.c_str(), "rb");
                if (!f) continue;
                std::vector<unsigned char> bytes(1 << 20);
                size_t size = fread(bytes.data(), 1, bytes.size(), f);
                fclose(f);
                checked.insert(path);
                // A PNG ends with its IEND chunk: 8 bytes of name and check sum.
                static const unsigned char kEnd[8] = {'I', 'E', 'N', 'D', 0xAE, 0x42, 0x60, 0x82};
                bool complete = size > 20 && memcmp(&bytes[size - 8], kEnd, 8) == 0;
                (complete ? whole : torn)++;
            }
        }
    });
    setClearColor(e, 0.2f, 0.6f, 0.9f, 1.0f);
    for (int i = 0; i < 40; ++i) {
        saveScreenshot(e);
        EngineTest::drawFrames();  // no flush: files land while the reader looks
    }
    flushScreenshots(e);
    done = true;
    reader.join();
    EXPECT_EQ(torn.load(), 0) << "a reader opened a file that was still being written";
    for (int n = 1; n <= 40; ++n) EXPECT_TRUE(near(pngPixel(shot(n), 3, 3), Rgb{51, 153, 230})) << n;
    EXPECT_FALSE(exists(shot(41)));
    for (const std::string& n : names())
        EXPECT_EQ(n.rfind("screen", 0), 0u) << "only screenshots stay in the folder: " << n;
}

// Another program saving screenN.png files into the same folder while the
// engine writes its own: nobody's file is replaced and every shot finds a
// number of its own.
TEST_F(ScreenshotTest, NumbersHoldAgainstAnotherWriter) {
    std::atomic<bool> done{false};
    std::atomic<int> theirs{0};
    std::thread other([&] {
        for (int n = 1; n <= 60 && !done.load(); ++n) {
            std::string path = shot(n);
            FILE* f = fopen(path.c_str(), "wx");  // only a free name, like the engine
            if (!f) continue;
            fputs("theirs", f);
            fclose(f);
            ++theirs;
            std::this_thread::sleep_for(std::chrono::microseconds(300));
        }
    });
    setClearColor(e, 1.0f, 0.0f, 0.0f, 1.0f);
    for (int i = 0; i < 20; ++i) {
        saveScreenshot(e);
        EngineTest::drawFrames();
    }
    flushScreenshots(e);
    done = true;
    other.join();
    int ours = 0, kept = 0;
    for (int n = 1; n <= 80; ++n) {
        if (!exists(shot(n))) continue;
        if (contents(shot(n)) == "theirs")
            ++kept;
        else if (near(pngPixel(shot(n), 3, 3), Rgb{255, 0, 0}))
            ++ours;
        else
            ADD_FAILURE() << "screen" << n << ".png is neither theirs nor a whole shot";
    }
    EXPECT_EQ(ours, 20) << "every request got its own file";
    EXPECT_EQ(kept, theirs.load()) << "no file of the other writer was replaced";
}

// Writers encode side by side, and a noisy frame takes far longer than a
// plain one: the files must still carry the numbers in the order asked for.
TEST_F(ScreenshotTest, FilesKeepTheOrderAskedForWhateverEachTakesToEncode) {
    uint32_t noise = 12345;
    const int shots = 12;
    for (int i = 0; i < shots; ++i) captureRequest(i, i % 2 == 0, &noise);
    flushScreenshots(e);
    for (int n = 1; n <= shots; ++n) {
        Rgb marker = pngPixel(shot(n), 3, 3);
        EXPECT_TRUE(near(marker, Rgb{20 * (n - 1), 255, 0})) << "screen" << n << ".png holds " << marker;
    }
}

// Shut-down right after a burst: every writer is still encoding and the
// queue is full, and all of it is written, in order, before it returns.
TEST_F(ScreenshotTest, ABurstRightBeforeShutdownIsWrittenWhole) {
    uint32_t noise = 777;
    const int shots = kScreenshotWriters + kScreenshotQueue;
    for (int i = 0; i < shots; ++i) captureRequest(i, true, &noise);
    releaseScreenshots(e);  // what shut-down does first
    for (int n = 1; n <= shots; ++n) {
        Rgb marker = pngPixel(shot(n), 3, 3);
        EXPECT_TRUE(near(marker, Rgb{20 * (n - 1), 255, 0})) << "screen" << n << ".png holds " << marker;
    }
}

// The writer thread's queue holds a few frames; shots asked for faster than
// they are written make the frame loop wait rather than get lost, and the
// shut-down writes what is still queued.
TEST_F(ScreenshotTest, ShotsQueuedAtShutdownAreAllWritten) {
    setClearColor(e, 0.0f, 0.0f, 1.0f, 1.0f);
    for (int i = 0; i < kScreenshotQueue * 3; ++i) {
        saveScreenshot(e);
        EngineTest::drawFrames();
    }
    releaseScreenshots(e);  // what shut-down does first
    for (int n = 1; n <= kScreenshotQueue * 3; ++n) EXPECT_TRUE(near(pngPixel(shot(n), 3, 3), Rgb{0, 0, 255})) << n;
    EXPECT_EQ(e->screenshotWriter, nullptr);
    saveScreenshot(e);  // a later shot starts a writer again
    drawFrames();
    EXPECT_TRUE(exists(shot(kScreenshotQueue * 3 + 1)));
}

}  // namespace
