// The real demo keeps drawing and answering for a minute and a half: every
// 5 s a command answers within 5 s and the saved frame is a new one.
#include "demo_program.h"

using namespace demotest;

namespace {

// Pixels whose colour differs clearly between two frames of the same size.
int changedPixels(const Image& a, const Image& b) {
    int changed = 0;
    for (int y = 0; y < a.height; ++y)
        for (int x = 0; x < a.width; ++x) {
            const uint8_t *p = a.at(x, y), *q = b.at(x, y);
            if (abs(p[0] - q[0]) + abs(p[1] - q[1]) + abs(p[2] - q[2]) > 30) ++changed;
        }
    return changed;
}

}  // namespace

TEST_F(DemoProgram, KeepsDrawingAndAnsweringForNinetySeconds) {
    if (!getenv("DISPLAY")) GTEST_SKIP() << "needs a display (Xvfb)";
    launch();
    ASSERT_TRUE(waitUntilAnswering()) << "the program never answered on its ring";

    Image previous;
    auto start = std::chrono::steady_clock::now();
    for (int rounds = 1; rounds <= 18; ++rounds) {
        std::this_thread::sleep_until(start + std::chrono::seconds(5 * rounds));
        SCOPED_TRACE(::testing::Message() << "round " << rounds << ", "
                                          << std::chrono::duration_cast<std::chrono::seconds>(
                                                 std::chrono::steady_clock::now() - start)
                                                 .count()
                                          << " s in");
        // A small turn of the camera: the boxes come to rest, the view must still change.
        ASSERT_EQ(ctl("scene spincam 6 0", 5000), 0) << "a command answers within 5 s";
        std::set<std::string> saved = screenshots();
        ASSERT_EQ(ctl("scene save", 5000), 0) << "a save answers within 5 s";
        std::vector<Image> shot = waitForScreenshots(saved, 1, 5);
        ASSERT_EQ(shot.size(), 1u) << "the frame is saved within 5 s";
        Image frame = std::move(shot[0]);
        if (previous.width == frame.width && previous.height == frame.height) {
            EXPECT_GT(changedPixels(previous, frame), frame.width * frame.height / 100) << "a new frame was drawn";
        }
        previous = std::move(frame);
        for (const std::string& n : newScreenshots(saved)) remove((kData + n).c_str());
    }

    EXPECT_EQ(ctl("scene stop", 5000), 0);
    EXPECT_EQ(waitForExit(20), 0) << "stop ends the program with exit code 0";
}
