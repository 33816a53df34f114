// The particle, water and fluid showcases run against the real program
// through quorvalctl; two saved frames a little apart show each of them
// where it belongs and moving.
#include "demo_program.h"

using namespace demotest;

namespace {

const std::string kExamples = std::string(QUORVAL_SOURCE_DIR) + "/tools/examples/";

int difference(const uint8_t* p, const uint8_t* q) { return abs(p[0] - q[0]) + abs(p[1] - q[1]) + abs(p[2] - q[2]); }

// Pixels in the rectangle [x0, x1) x [y0, y1) (fractions of the frame) that
// pass `test`.
template <class F>
int countIn(const Image& img, float x0, float x1, float y0, float y1, F test) {
    int n = 0;
    for (int y = int(y0 * img.height); y < int(y1 * img.height); ++y)
        for (int x = int(x0 * img.width); x < int(x1 * img.width); ++x) n += test(x, y) ? 1 : 0;
    return n;
}

class SimShowcase : public DemoProgram {
protected:
    // Runs the script, lets it play for `settleMs`, saves two frames `gapMs` apart.
    std::vector<Image> play(const char* script, int settleMs, int gapMs) {
        launch();
        if (!waitUntilAnswering()) return {};
        if (ctl("-f '" + kExamples + script + "'") != 0) return {};
        std::this_thread::sleep_for(std::chrono::milliseconds(settleMs));
        ctl("scene save");
        std::this_thread::sleep_for(std::chrono::milliseconds(gapMs));
        ctl("scene save");
        return waitForScreenshots(before, 2);
    }
};

TEST_F(SimShowcase, AFountainRisesOnTheLeftAndAFireBurnsOnTheCubeOnTheRight) {
    if (!getenv("DISPLAY")) GTEST_SKIP() << "needs a display (Xvfb)";
    std::vector<Image> shots = play("particles.txt", 6000, 400);
    ASSERT_EQ(shots.size(), 2u);
    const Image &a = shots[0], &b = shots[1];
    auto blue = [&](int x, int y) { const uint8_t* p = a.at(x, y); return p[2] > 90 && p[2] > p[0] + 30; };
    // Fire is yellow where its particles add up; the lit cube stays orange and
    // the fountain's crowded core turns white.
    auto flame = [&](int x, int y) {
        const uint8_t* p = a.at(x, y);
        return p[0] > 240 && p[1] > 160 && p[2] < 200 && p[1] > p[2] + 40;
    };
    EXPECT_GT(countIn(a, 0, 0.5f, 0, 1, blue), 800) << "the fountain's blue particles";
    EXPECT_LT(countIn(a, 0.5f, 1, 0, 1, blue), 100) << "no fountain on the right";
    EXPECT_GT(countIn(a, 0.5f, 1, 0, 1, flame), 300) << "the fire's yellow";
    EXPECT_LT(countIn(a, 0, 0.5f, 0, 1, flame), 50) << "no fire on the left";
    // The fire burns on the cube's top: none in the bottom quarter of the frame.
    EXPECT_EQ(countIn(a, 0.5f, 1, 0.8f, 1, flame), 0);
    auto moved = [&](int x, int y) { return difference(a.at(x, y), b.at(x, y)) > 30; };
    EXPECT_GT(countIn(a, 0, 0.5f, 0, 1, moved), 300) << "the fountain moves";
    EXPECT_GT(countIn(a, 0.5f, 1, 0, 1, moved), 100) << "the fire flickers";
}

TEST_F(SimShowcase, ThreeWaterSurfacesRippleAndTheBackgroundStaysStill) {
    if (!getenv("DISPLAY")) GTEST_SKIP() << "needs a display (Xvfb)";
    std::vector<Image> shots = play("water.txt", 2500, 350);
    ASSERT_EQ(shots.size(), 2u);
    const Image &a = shots[0], &b = shots[1];
    auto moved = [&](int x, int y) { return difference(a.at(x, y), b.at(x, y)) > 6; };
    auto lit = [&](int x, int y) { const uint8_t* p = a.at(x, y); return p[2] > 40; };
    // The grids fill the lower part of the frame; the top rows are background.
    EXPECT_EQ(countIn(a, 0, 1, 0, 0.12f, moved), 0) << "the background does not change";
    EXPECT_EQ(countIn(a, 0, 1, 0, 0.12f, lit), 0);
    for (int third = 0; third < 3; ++third) {
        SCOPED_TRACE("surface " + std::to_string(third));
        float x0 = third / 3.0f + 0.03f, x1 = (third + 1) / 3.0f - 0.03f;
        EXPECT_GT(countIn(a, x0, x1, 0.3f, 1, lit), 5000) << "a lit surface";
        EXPECT_GT(countIn(a, x0, x1, 0.3f, 1, moved), 200) << "that ripples";
    }
}

TEST_F(SimShowcase, AFluidPoolCarriesRingsFromItsImpulses) {
    if (!getenv("DISPLAY")) GTEST_SKIP() << "needs a display (Xvfb)";
    std::vector<Image> shots = play("fluid.txt", 2000, 350);
    ASSERT_EQ(shots.size(), 2u);
    const Image &a = shots[0], &b = shots[1];
    auto moved = [&](int x, int y) { return difference(a.at(x, y), b.at(x, y)) > 6; };
    auto lit = [&](int x, int y) { const uint8_t* p = a.at(x, y); return p[1] > 40; };
    EXPECT_EQ(countIn(a, 0, 1, 0, 0.08f, moved), 0) << "the background does not change";
    EXPECT_GT(countIn(a, 0.1f, 0.9f, 0.2f, 1, lit), 100000) << "the lit pool";
    EXPECT_GT(countIn(a, 0.1f, 0.9f, 0.2f, 1, moved), 5000) << "whose surface moves";
    // Shading varies from pixel to pixel across the rings, not only in the
    // smooth gradient of a flat lit plane.
    auto edge = [&](int x, int y) { return x + 3 < a.width && abs(a.at(x, y)[1] - a.at(x + 3, y)[1]) > 8; };
    EXPECT_GT(countIn(a, 0.1f, 0.9f, 0.2f, 1, edge), 1000);
}

}  // namespace
