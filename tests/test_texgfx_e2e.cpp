// The render-to-texture and sky showcases run against the real program: each
// script from tools/examples, then frames saved and checked as a viewer would.
#include "demo_program.h"

using namespace demotest;

namespace {

const std::string kExamples = std::string(QUORVAL_SOURCE_DIR) + "/tools/examples/";

struct Box {
    int x0, y0, x1, y1;
};

// Pixels of the box for which test(pixel) holds.
template <class Test>
int count(const Image& img, Box b, Test test) {
    int n = 0;
    for (int y = b.y0; y < b.y1; ++y)
        for (int x = b.x0; x < b.x1; ++x) n += test(img.at(x, y)) ? 1 : 0;
    return n;
}

int area(Box b) { return (b.x1 - b.x0) * (b.y1 - b.y0); }

}  // namespace

class ShowcaseProgram : public DemoProgram {
protected:
    Image own;  // the frame the script saved itself, as in its picture in docs/

    // Starts the program and runs the script to its end.
    void runScript(const char* name) {
        if (!getenv("DISPLAY")) GTEST_SKIP() << "needs a display (Xvfb)";
        launch();
        ASSERT_TRUE(waitUntilAnswering()) << "the program never answered on its ring";
        ASSERT_EQ(ctl("-f '" + kExamples + name + "'"), 0) << name << " ran to its end";
        std::vector<Image> shots = waitForScreenshots(before, 1);
        ASSERT_EQ(shots.size(), 1u) << "the script's own screenshot";
        own = shots[0];
    }

    Image save(size_t number) {
        EXPECT_EQ(ctl("scene save"), 0);
        std::vector<Image> shots = waitForScreenshots(before, number);
        EXPECT_EQ(shots.size(), number);
        return shots.empty() ? Image() : shots.back();
    }

    void stop() {
        EXPECT_EQ(ctl("scene stop"), 0);
        EXPECT_EQ(waitForExit(20), 0);
    }
};

// The upper part of the frame is sky: blue, bright near the sun, never the
// demo's plain background colour. Boxes still falling from high up cross the
// top of the view for a moment, one of them now and then in a colour close
// to the background's, so frames are looked at until the sky stands clear.
TEST_F(ShowcaseProgram, SkyboxShowsTheRoomUnderASky) {
    runScript("skybox.txt");
    Box sky{0, 0, 1200, 150};
    Image shot;
    int background = -1, blueOrBright = 0;
    for (size_t n = 2; n < 12 && !(background == 0 && blueOrBright > area(sky) / 2); ++n) {
        shot = save(n);
        ASSERT_EQ(shot.width, 1200);
        background = count(shot, sky, [](const uint8_t* p) { return abs(p[0]) <= 3 && abs(p[1] - 77) <= 3 && abs(p[2] - 128) <= 3; });
        blueOrBright = count(shot, sky, [](const uint8_t* p) { return (p[2] > p[0] + 30 && p[2] > 150) || p[0] > 230; });
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
    EXPECT_EQ(background, 0) << "the background colour shows where the sky should be";
    EXPECT_GT(blueOrBright, area(sky) / 2);
    // Lower down the room: the boxes and walls are drawn over the sky.
    Box room{0, 500, 1200, 800};
    int grey = count(shot, room, [](const uint8_t* p) { return abs(p[0] - p[1]) < 12 && abs(p[1] - p[2]) < 20; });
    EXPECT_LT(grey, area(room) * 9 / 10) << "the room is drawn in front of the sky's land";
    stop();
}

// A live reflection includes the sky as it is now: tinting the sky red turns
// the ball's reflected sky red, which a loaded cube map never would.
// The script's own frame already shows the live reflection: the ball's lower
// part mirrors the room's floor (terracotta for this seed), where the loaded
// sky cube map it starts with has a grey-green ground.
TEST_F(ShowcaseProgram, ReflectionMirrorsTheSceneLive) {
    struct Seed {
        Seed() { setenv("QUORVAL_SEED", "4242", 1); }
        ~Seed() { unsetenv("QUORVAL_SEED"); }
    } seed;
    runScript("reflection.txt");
    ASSERT_EQ(own.width, 1200);
    Box floorInBall{520, 505, 690, 560};
    int floorColoured = count(own, floorInBall, [](const uint8_t* p) { return p[0] > p[1] + 30 && p[0] > p[2] + 30; });
    // A healthy frame mirrors the floor over about four fifths of the box,
    // one taken before the live map shows has next to none; on a loaded
    // machine the live map may not have all its faces yet at the script's
    // frame (a third seen).
    EXPECT_GT(floorColoured, area(floorInBall) / 5) << "the script's frame shows the ball's first cube map";
    const Image& before = own;
    EXPECT_EQ(ctl("skybox color 1 0.2 0.2"), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    Image after = save(2);
    ASSERT_EQ(after.width, 1200);
    ASSERT_EQ(before.width, 1200);
    Box ball{400, 250, 800, 600};
    int turnedRed = 0;
    for (int y = ball.y0; y < ball.y1; ++y)
        for (int x = ball.x0; x < ball.x1; ++x) {
            const uint8_t *a = before.at(x, y), *b = after.at(x, y);
            if (a[2] > a[0] + 40 && b[0] > b[2] + 40) ++turnedRed;
        }
    EXPECT_GT(turnedRed, 3000) << "the sky in the ball follows the sky itself";
    stop();
}

// The panel starts dark; once the other camera's view is rendered into its
// texture it shows the room seen from above. The script's own frame shows it
// already, and so does a later one, with the boxes moved in between: the dark
// first picture never changes. The seed is fixed because the floor's colour
// is random and can be as dark as that picture (seed 1797725177: deep purple).
TEST_F(ShowcaseProgram, MonitorShowsTheOtherCamera) {
    struct Seed {
        Seed() { setenv("QUORVAL_SEED", "4242", 1); }
        ~Seed() { unsetenv("QUORVAL_SEED"); }
    } seed;
    runScript("monitor.txt");
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    Image later = save(2);
    Box panel{450, 120, 750, 420};
    for (const Image* shot : {&own, &later}) {
        ASSERT_EQ(shot->width, 1200);
        int lit = count(*shot, panel, [](const uint8_t* p) { return std::max({p[0], p[1], p[2]}) > 60; });
        EXPECT_GT(lit, area(panel) * 6 / 10) << (shot == &own ? "the script's frame" : "a second later")
                                             << ": the panel still shows its dark first picture";
    }
    int changed = 0;
    for (int y = panel.y0; y < panel.y1; ++y)
        for (int x = panel.x0; x < panel.x1; ++x) {
            const uint8_t *p = own.at(x, y), *q = later.at(x, y);
            if (abs(p[0] - q[0]) + abs(p[1] - q[1]) + abs(p[2] - q[2]) > 30) ++changed;
        }
    EXPECT_GT(changed, area(panel) / 50) << "the panel shows one still picture, not the falling boxes";
    stop();
}

// The block's texture changes between two frames a moment apart (frames cycle
// every 150 ms, the coordinates scroll every 30 ms) and stays the warm pattern.
TEST_F(ShowcaseProgram, ScrollingTextureMovesAndCycles) {
    runScript("scrolling.txt");
    Image a = save(2);
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    Image b = save(3);
    ASSERT_EQ(b.width, 1200);
    Box block{500, 150, 740, 400};
    int warm = count(b, block, [](const uint8_t* p) { return p[0] > p[1] && p[1] >= p[2] && p[0] > 60; });
    EXPECT_GT(warm, area(block) * 7 / 10);
    int changed = 0;
    for (int y = block.y0; y < block.y1; ++y)
        for (int x = block.x0; x < block.x1; ++x) {
            const uint8_t *p = a.at(x, y), *q = b.at(x, y);
            if (abs(p[0] - q[0]) + abs(p[1] - q[1]) + abs(p[2] - q[2]) > 30) ++changed;
        }
    EXPECT_GT(changed, area(block) / 5);
    stop();
}
