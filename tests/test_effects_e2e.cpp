// The effect showcases run against the real program through quorvalctl; the
// saved frames show what each effect adds.
#include "demo_program.h"

using namespace demotest;

namespace {

const std::string kExamples = std::string(QUORVAL_SOURCE_DIR) + "/tools/examples/";

int brightness(const uint8_t* p) { return p[0] + p[1] + p[2]; }

class EffectsShowcase : public DemoProgram {
protected:
    void SetUp() override {
        if (!getenv("DISPLAY")) GTEST_SKIP() << "needs a display (Xvfb)";
        launch();
        ASSERT_TRUE(waitUntilAnswering()) << "the program never answered on its ring";
    }

    int script(const char* name) { return ctl("-f '" + kExamples + name + "'"); }

    // Saves the next frame and reads it back.
    Image shot() {
        std::set<std::string> seen = screenshots();
        EXPECT_EQ(ctl("scene save"), 0);
        std::vector<Image> images = waitForScreenshots(seen, 1);
        return images.empty() ? Image() : images[0];
    }
};

TEST_F(EffectsShowcase, BloomAndGlowBrightenTheSurroundingsOfTheirObjectsOnly) {
    ASSERT_EQ(script("bloom_glow.txt"), 0);
    Image on = shot();
    ASSERT_EQ(ctl("bloom active 0 0"), 0);
    ASSERT_EQ(ctl("glow active 0 0"), 0);
    Image off = shot();
    ASSERT_EQ(on.width, 1200);
    ASSERT_EQ(off.width, 1200);

    // Pixels the effects brightened, by third of the picture: the white cube
    // (bloom) on the left, the light-mapped cube (glow) on the right; the dim
    // cube at the bottom of the middle stays as it was.
    int brighter[3] = {}, orange = 0, dim = 0;
    for (int y = 0; y < on.height; ++y)
        for (int x = 0; x < on.width; ++x) {
            const uint8_t *a = on.at(x, y), *b = off.at(x, y);
            if (brightness(a) > brightness(b) + 30) {
                ++brighter[x * 3 / on.width];
                if (x > 2 * on.width / 3 && a[0] > a[2] + 40) ++orange;
                if (x >= 530 && x < 670 && y >= 570 && y < 690) ++dim;  // inside the dim cube
            }
        }
    EXPECT_GT(brighter[0], 2000) << "bloom around the white cube";
    EXPECT_GT(brighter[2], 2000) << "glow around the light-mapped cube";
    EXPECT_GT(orange, brighter[2] / 2) << "the glow has the light map's colour";
    EXPECT_LT(dim, 140 * 120 / 100) << "the dim cube is left as it is";
    EXPECT_LT(brightness(on.at(20, 20)), 6) << "the background stays black";
    EXPECT_EQ(ctl("scene stop"), 0);
}

TEST_F(EffectsShowcase, FlareShinesWhereTheRoomsLightIs) {
    // The script's own frame is judged by the next test, with the boxes
    // taken away: here one that hid the light a moment before the save
    // leaves the glare faded out in it (one run in ten under load).
    ASSERT_EQ(script("flares.txt"), 0);

    // The light is left of the centre, a little below it. Falling boxes can
    // hide it for seconds (a box tumbling just in front of the camera covers
    // a third of the picture), so frames are looked at until the glare shows
    // or the boxes have long settled.
    int best = 0;
    for (int attempt = 0; attempt < 40 && best < 300; ++attempt) {
        Image img = shot();
        ASSERT_EQ(img.width, 1200);
        int white = 0;
        for (int y = 380; y < 470; ++y)
            for (int x = 420; x < 520; ++x) white += brightness(img.at(x, y)) > 700;
        best = std::max(best, white);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
    EXPECT_GT(best, 300) << "a white glare at the light";

    ASSERT_EQ(ctl("flare active 0 0"), 0);
    Image off = shot();
    int white = 0;
    for (int y = 380; y < 470; ++y)
        for (int x = 420; x < 520; ++x) white += brightness(off.at(x, y)) > 700;
    EXPECT_LT(white, best / 4) << "gone when the flare is off";
    EXPECT_EQ(ctl("scene stop"), 0);
}

// The script's own frame, as in its picture, shows the glare: it has faded
// in by the time the script saves. The demo's falling boxes are taken away
// first, so none can hide the light at that moment.
TEST_F(EffectsShowcase, FlareScriptSavesItsFrameOnceTheGlareHasFadedIn) {
    std::string boxes;
    for (int slot = 3; slot < 259; ++slot) boxes += "delete cObject " + std::to_string(slot) + "\n";
    std::string path = "/tmp/quorval-e2e-boxes-" + std::to_string(getpid()) + ".txt";
    FILE* f = fopen(path.c_str(), "w");
    ASSERT_NE(f, nullptr);
    fputs(boxes.c_str(), f);
    fclose(f);
    int deleted = ctl("-f '" + path + "'");
    remove(path.c_str());
    ASSERT_EQ(deleted, 0);

    std::set<std::string> seen = screenshots();
    ASSERT_EQ(script("flares.txt"), 0);
    std::vector<Image> own = waitForScreenshots(seen, 1);
    ASSERT_EQ(own.size(), 1u);
    ASSERT_EQ(own[0].width, 1200);
    int white = 0;
    for (int y = 380; y < 470; ++y)
        for (int x = 420; x < 520; ++x) white += brightness(own[0].at(x, y)) > 700;
    EXPECT_GT(white, 300) << "a white glare at the light in the script's own frame";
    EXPECT_EQ(ctl("scene stop"), 0);
}

TEST_F(EffectsShowcase, BlurPaintsTheLastFrameBehindTheNextAsTheCameraMoves) {
    ASSERT_EQ(script("blur.txt"), 0);
    for (int i = 0; i < 15; ++i) {
        ASSERT_EQ(ctl("scene spincam 2 0"), 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
    }
    Image img = shot();
    ASSERT_EQ(img.width, 1200);
    // Without blur the room stands on its blue background (0, 77, 128); with
    // it the old frames are painted over the cleared background every frame
    // and fade, so the background has gone dark and trails show at the edges.
    int background = 0, dark = 0, total = img.width * img.height;
    for (int y = 0; y < img.height; ++y)
        for (int x = 0; x < img.width; ++x) {
            const uint8_t* p = img.at(x, y);
            background += abs(p[0] - 0) <= 2 && abs(p[1] - 77) <= 2 && abs(p[2] - 128) <= 2;
            dark += brightness(p) < 40;
        }
    EXPECT_LT(background, total / 1000) << "no plain cleared background left";
    EXPECT_GT(dark, total / 50) << "the faded background";
    EXPECT_LT(dark, total * 9 / 10) << "the room is still drawn";

    ASSERT_EQ(ctl("blur active 0 0"), 0);
    Image off = shot();
    int plain = 0;
    for (int y = 0; y < off.height; ++y)
        for (int x = 0; x < off.width; ++x) {
            const uint8_t* p = off.at(x, y);
            plain += abs(p[0] - 0) <= 2 && abs(p[1] - 77) <= 2 && abs(p[2] - 128) <= 2;
        }
    EXPECT_GT(plain, total / 50) << "switched off, the blue background is back";
    EXPECT_EQ(ctl("scene stop"), 0);
}

}  // namespace
