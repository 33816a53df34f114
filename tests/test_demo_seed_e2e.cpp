// The real program started twice with the same QUORVAL_SEED, driven by the
// example script: it says which seed it uses, and both runs build the same
// room (the planes' colours come from the seed before any box does).
#include <array>
#include <fstream>
#include <map>
#include <sstream>

#include "demo_program.h"

using namespace demotest;

namespace {

std::string readAll(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The most common colour in the middle of the picture (the floor seen from
// above), in steps of 8.
std::array<int, 3> floorColour(const Image& img) {
    std::map<std::array<int, 3>, int> counts;
    for (int y = img.height * 7 / 20; y < img.height * 13 / 20; y += 2)
        for (int x = img.width * 7 / 20; x < img.width * 13 / 20; x += 2) {
            const uint8_t* p = img.at(x, y);
            counts[{p[0] / 8 * 8, p[1] / 8 * 8, p[2] / 8 * 8}] += 1;
        }
    std::array<int, 3> best{-1, -1, -1};
    int most = 0;
    for (const auto& c : counts)
        if (c.second > most) most = c.second, best = c.first;
    return best;
}

}  // namespace

TEST_F(DemoProgram, TheSameSeedBuildsTheSameRoomEndToEnd) {
    if (!getenv("DISPLAY")) GTEST_SKIP() << "needs a display (Xvfb)";
    const std::string script = QUORVAL_SOURCE_DIR "/tools/examples/demo_seed.txt";
    const std::string errors = "/tmp/quorval-seed-e2e-" + std::to_string(getpid()) + ".err";
    setenv("QUORVAL_SEED", "4242", 1);
    std::vector<std::array<int, 3>> floors;
    std::set<std::string> seen = before;
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run);
        launch(errors);
        ASSERT_TRUE(waitUntilAnswering()) << "the program never answered on its ring";
        EXPECT_EQ(ctl("-f '" + script + "'"), 0);
        std::vector<Image> shots = waitForScreenshots(seen, 1);
        ASSERT_EQ(shots.size(), 1u);
        for (const std::string& n : newScreenshots(seen)) seen.insert(n);
        EXPECT_EQ(ctl("scene stop"), 0);
        EXPECT_EQ(waitForExit(20), 0);
        EXPECT_NE(readAll(errors).find("random seed 4242"), std::string::npos) << readAll(errors);
        floors.push_back(floorColour(shots[0]));
        const std::array<int, 3> background{0, 72, 128};  // (0, 0.3, 0.5) in steps of 8
        EXPECT_NE(floors.back(), background) << "the floor fills the middle of the view";
    }
    unsetenv("QUORVAL_SEED");
    remove(errors.c_str());
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(floors[0][c], floors[1][c], 8) << "channel " << c;
}
