// The real program under the display: it builds the demo scene, answers
// quorvalctl on its own ring, saves screenshots and stops with exit code 0.
#include "demo_program.h"

using namespace demotest;

// Launches the demo as a separate process, controls it through ring commands and judges it by its
// saved pictures. Two saves about a second apart are compared pixel by pixel for motion and
// background, then a stop command must end the process. The size checks come first because both
// images are read at the same coordinates.
TEST_F(DemoProgram, BoxesFallOnScreenAndStopEndsTheProgramCleanly) {
    if (!getenv("DISPLAY")) GTEST_SKIP() << "needs a display (Xvfb)";
    launch();
    ASSERT_TRUE(waitUntilAnswering()) << "the program never answered on its ring";

    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_EQ(ctl("scene save"), 0);
    std::this_thread::sleep_for(std::chrono::seconds(1));
    EXPECT_EQ(ctl("scene save"), 0);
    std::vector<Image> shots = waitForScreenshots(before, 2);
    ASSERT_EQ(shots.size(), 2u);
    const Image &a = shots[0], &b = shots[1];
    ASSERT_EQ(a.width, 1200);
    ASSERT_EQ(a.height, 800);
    ASSERT_EQ(b.width, a.width);
    int changed = 0, background = 0, total = a.width * a.height;
    for (int y = 0; y < a.height; ++y)
        for (int x = 0; x < a.width; ++x) {
            const uint8_t *p = a.at(x, y), *q = b.at(x, y);
            if (abs(p[0] - q[0]) + abs(p[1] - q[1]) + abs(p[2] - q[2]) > 30) ++changed;
            // The clear colour in bytes: 0.3 x 255 = 76.5 and 0.5 x 255 = 127.5, so 77 and 128
            // give or take rounding.
            if (abs(q[0] - 0) <= 2 && abs(q[1] - 77) <= 2 && abs(q[2] - 128) <= 2) ++background;
        }
    EXPECT_GT(changed, total / 200) << "the boxes moved between the two shots";
    EXPECT_GT(background, total / 50) << "the scene's background colour (0, 0.3, 0.5) shows";

    EXPECT_EQ(ctl("scene stop"), 0);
    EXPECT_EQ(waitForExit(20), 0) << "stop ends the program with exit code 0";
}

