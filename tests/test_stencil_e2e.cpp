// The stencil showcases against the real program: tools/examples/shadows.txt
// shadows the built-in room, tools/examples/csg.txt shows a difference and an
// intersection; both frames are saved and read back.
#include <algorithm>

#include "demo_program.h"

using namespace demotest;

namespace {

const std::string kExamples = std::string(QUORVAL_SOURCE_DIR) + "/tools/examples/";

int brightness(const uint8_t* p) { return p[0] + p[1] + p[2]; }

// Pixels of the region darker than `fraction` of its median brightness.
int darkPixels(const Image& img, int x0, int y0, int x1, int y1, double fraction) {
    std::vector<int> values;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) values.push_back(brightness(img.at(x, y)));
    std::vector<int> sorted = values;
    std::nth_element(sorted.begin(), sorted.begin() + sorted.size() / 2, sorted.end());
    double limit = sorted[sorted.size() / 2] * fraction;
    return int(std::count_if(values.begin(), values.end(), [&](int v) { return v < limit; }));
}

bool reddish(const uint8_t* p) { return p[0] > p[1] + 60 && p[0] > p[2] + 60; }
bool greenish(const uint8_t* p) { return p[1] > p[0] + 60 && p[1] > p[2] + 60; }
bool background(const uint8_t* p) { return abs(p[0] - 26) <= 3 && abs(p[1] - 26) <= 3 && abs(p[2] - 38) <= 3; }

}  // namespace

TEST_F(DemoProgram, ShadowsScriptShadowsEveryBoxOfTheRoom) {
    if (!getenv("DISPLAY")) GTEST_SKIP() << "needs a display (Xvfb)";
    launch();
    ASSERT_TRUE(waitUntilAnswering()) << "the program never answered on its ring";
    // The same light as the script's, without shadows, for comparison.
    ASSERT_EQ(ctl("light position 0 900 3500 -1800"), 0);
    ASSERT_EQ(ctl("scene save"), 0);
    ASSERT_EQ(waitForScreenshots(before, 1).size(), 1u);
    ASSERT_EQ(ctl("-f '" + kExamples + "shadows.txt'", 60000), 0);
    std::vector<Image> shots = waitForScreenshots(before, 2);
    ASSERT_EQ(shots.size(), 2u);
    const Image &plain = shots[0], &shadowed = shots[1];
    ASSERT_EQ(shadowed.width, 1200);
    ASSERT_EQ(shadowed.height, 800);
    // The floor in the middle of the view: shadows are the room's colour at
    // 45 % brightness, far below anything the lit floor shows by itself.
    int area = 600 * 400;
    int before = darkPixels(plain, 300, 350, 900, 750, 0.6);
    int after = darkPixels(shadowed, 300, 350, 900, 750, 0.6);
    EXPECT_GT(after, before + area / 50) << "dark floor pixels without shadows " << before << ", with " << after;
    EXPECT_EQ(ctl("status cShadow 255"), 0) << "the last box's shadow exists";
    EXPECT_EQ(ctl("scene stop"), 0);
    EXPECT_EQ(waitForExit(20), 0);
}

TEST_F(DemoProgram, CsgScriptShowsADifferenceAndAnIntersection) {
    if (!getenv("DISPLAY")) GTEST_SKIP() << "needs a display (Xvfb)";
    launch();
    ASSERT_TRUE(waitUntilAnswering()) << "the program never answered on its ring";
    ASSERT_EQ(ctl("-f '" + kExamples + "csg.txt'"), 0);
    std::vector<Image> shots = waitForScreenshots(before, 1);
    ASSERT_EQ(shots.size(), 1u);
    const Image& img = shots[0];
    ASSERT_EQ(img.width, 1200);
    struct Point {
        int x, y;
        bool (*expected)(const uint8_t*);
        const char* what;
    } points[] = {
        {250, 450, reddish, "difference: A's side face"},
        {360, 380, greenish, "difference: the cavity's wall, B seen from inside"},
        {940, 380, reddish, "intersection: A's face inside B"},
        {820, 380, greenish, "intersection: B's face inside A"},
        {752, 450, background, "intersection: A outside B is cut away"},
        {600, 100, background, "background"},
    };
    for (const Point& p : points) {
        const uint8_t* c = img.at(p.x, p.y);
        EXPECT_TRUE(p.expected(c)) << p.what << " at (" << p.x << ", " << p.y << "): " << int(c[0]) << ", "
                                   << int(c[1]) << ", " << int(c[2]);
    }
    EXPECT_EQ(ctl("scene stop"), 0);
    EXPECT_EQ(waitForExit(20), 0);
}
