// The real program runs the keyframe and deform showcases from
// tools/examples through quorvalctl; the camera is followed through status
// queries and the saved frames are checked.
#include <cmath>
#include <fstream>
#include <sstream>

#include "demo_program.h"

using namespace demotest;

namespace {

const std::string kExamples = std::string(QUORVAL_SOURCE_DIR) + "/tools/examples/";

class AnimationShowcase : public DemoProgram {
protected:
    // The results quorvalctl prints for a script, one per command; empty when it failed.
    std::vector<int> ask(const std::string& script) {
        std::string file = "/tmp/quorval-e2e-anim-" + std::to_string(getpid()) + ".txt";
        std::ofstream(file) << script;
        std::string command = "QUORVAL_RING=" + ring + " '" + kBin + "/quorvalctl' --timeout 30000 -f " + file;
        std::vector<int> results;
        if (FILE* p = popen(command.c_str(), "r")) {
            int v = 0;
            while (fscanf(p, "%d", &v) == 1) results.push_back(v);
            if (pclose(p) != 0) results.clear();
        }
        remove(file.c_str());
        return results;
    }

    // The camera's position in command coordinates: status answers the
    // stored translation, (-x, -y, z).
    bool cameraAt(float out[3]) {
        std::vector<int> r = ask("status cCamPX\nstatus cCamPY\nstatus cCamPZ\n");
        if (r.size() != 3) return false;
        out[0] = float(-r[0]), out[1] = float(-r[1]), out[2] = float(r[2]);
        return true;
    }

    Image saveFrame() {
        std::set<std::string> seen = screenshots();
        EXPECT_EQ(ctl("scene save"), 0);
        std::vector<Image> shots = waitForScreenshots(seen, 1);
        return shots.empty() ? Image() : shots[0];
    }
};

int countPixels(const Image& img, bool (*match)(const uint8_t*)) {
    int n = 0;
    for (int y = 0; y < img.height; ++y)
        for (int x = 0; x < img.width; ++x) n += match(img.at(x, y)) ? 1 : 0;
    return n;
}

TEST_F(AnimationShowcase, FlythroughCameraPassesItsKeysAndTheOverlayShowsThePaths) {
    if (!getenv("DISPLAY")) GTEST_SKIP() << "needs a display (Xvfb)";
    launch();
    ASSERT_TRUE(waitUntilAnswering()) << "the program never answered on its ring";
    ASSERT_EQ(ctl("-f '" + kExamples + "flythrough.txt'"), 0);

    // One round from here on, then the path stops on its last key. The camera
    // is followed on the way: a loaded machine runs fewer loop passes, and the
    // path slows down with them (one frame per pass at most), so the round is
    // watched to its end rather than for a fixed time.
    ASSERT_EQ(ctl("framer loop 0 0"), 0);
    // The camera keys of the script, in command coordinates (key 4 repeats key 0).
    const float keys[4][3] = {{0, 450, -1000}, {800, 350, 0}, {0, 450, 700}, {-700, 350, 0}};
    float closest[4] = {1e9f, 1e9f, 1e9f, 1e9f};
    float lo[3] = {1e9f, 1e9f, 1e9f}, hi[3] = {-1e9f, -1e9f, -1e9f};
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(200);
    int samples = 0;
    bool stopped = false;
    while (!stopped && std::chrono::steady_clock::now() < until) {
        std::vector<int> r = ask("status cCamPX\nstatus cCamPY\nstatus cCamPZ\nstatus cFramer 0\n");
        if (r.size() != 4) continue;
        const float c[3] = {float(-r[0]), float(-r[1]), float(r[2])};
        stopped = r[3] == 0;
        ++samples;
        for (int k = 0; k < 4; ++k)
            closest[k] = std::fmin(closest[k], std::hypot(c[0] - keys[k][0], c[1] - keys[k][1], c[2] - keys[k][2]));
        for (int a = 0; a < 3; ++a) lo[a] = std::fmin(lo[a], c[a]), hi[a] = std::fmax(hi[a], c[a]);
    }
    ASSERT_TRUE(stopped) << "the round ended within the time";
    ASSERT_GT(samples, 20);
    // Near a key the camera moves about 20 units a frame.
    for (int k = 0; k < 4; ++k) EXPECT_LT(closest[k], 120.0f) << "the camera came by key " << k;
    EXPECT_GT(hi[0] - lo[0], 1400.0f) << "it travelled the width of the path";
    EXPECT_GT(hi[2] - lo[2], 1400.0f);
    EXPECT_GE(lo[1], 349.0f) << "it stayed above the boxes";
    EXPECT_LE(hi[1], 451.0f);

    // The round ends on the last key entered, exactly.
    float c[3];
    ASSERT_TRUE(cameraAt(c));
    EXPECT_EQ(c[0], 0.0f);
    EXPECT_EQ(c[1], 450.0f);
    EXPECT_EQ(c[2], -1000.0f);
    EXPECT_EQ(ask("status cCamRY\n"), std::vector<int>{-360});

    // From there the whole loop lies ahead: the overlay adds the yellow
    // camera path, the green box path and the white key labels. The lines are
    // a pixel wide and boxes still tumbling past the camera can hide long
    // stretches of them, so frames with and without the overlay are compared
    // until a pair shows all three.
    auto yellow = [](const uint8_t* p) { return p[0] > 220 && p[1] > 220 && p[2] < 40; };
    auto green = [](const uint8_t* p) { return p[1] > 220 && p[0] < 40 && p[2] < 40; };
    auto white = [](const uint8_t* p) { return p[0] > 235 && p[1] > 235 && p[2] > 235; };
    int added[3] = {0, 0, 0};  // the most pixels of each colour the overlay added
    for (int attempt = 0; attempt < 10 && !(added[0] > 400 && added[1] > 200 && added[2] > 100); ++attempt) {
        ASSERT_EQ(ctl("scene geometry 4"), 0);
        Image shown = saveFrame();
        ASSERT_EQ(ctl("scene geometry 0"), 0);
        Image plain = saveFrame();
        ASSERT_EQ(shown.width, 1200);
        ASSERT_EQ(plain.width, 1200);
        added[0] = std::max(added[0], countPixels(shown, yellow) - countPixels(plain, yellow));
        added[1] = std::max(added[1], countPixels(shown, green) - countPixels(plain, green));
        added[2] = std::max(added[2], countPixels(shown, white) - countPixels(plain, white));
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }
    EXPECT_GT(added[0], 400) << "the camera's path";
    EXPECT_GT(added[1], 200) << "the box's path";
    EXPECT_GT(added[2], 100) << "key labels";

    EXPECT_EQ(ctl("scene stop"), 0);
    EXPECT_EQ(waitForExit(20), 0);
}

TEST_F(AnimationShowcase, DeformBoxesSwellFadeAndSpin) {
    if (!getenv("DISPLAY")) GTEST_SKIP() << "needs a display (Xvfb)";
    launch();
    ASSERT_TRUE(waitUntilAnswering()) << "the program never answered on its ring";
    ASSERT_EQ(ctl("-f '" + kExamples + "deform.txt'"), 0);
    std::vector<int> before = ask("status cObjRY 2\nstatus cObjPY 2\n");
    Image first = saveFrame();
    // Box 2 turns 3 degrees a tick from 30: wait for 45 ticks, whatever the
    // machine's pace (box 0 is then well into its swell, box 1 fading).
    std::vector<int> after;
    for (int i = 0; i < 600; ++i) {
        after = ask("status cObjRY 2\nstatus cObjPY 2\n");
        if (after.size() == 2 && after[0] >= 30 + 3 * 45) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    Image second = saveFrame();
    ASSERT_EQ(before.size(), 2u);
    ASSERT_EQ(after.size(), 2u);
    EXPECT_GE(after[0], 30 + 3 * 45) << "box 2 turned about y, 3 degrees a tick";
    EXPECT_GT(after[1], before[1] + 5) << "box 2 rose";
    ASSERT_EQ(first.width, 1200);
    ASSERT_EQ(second.width, 1200);

    // The middle third holds box 1, fading into the background; the left
    // third box 0, swollen after a few dozen ticks.
    auto boxPixels = [](const Image& img, int x0, int x1) {
        int n = 0;
        for (int y = 0; y < img.height; ++y)
            for (int x = x0; x < x1; ++x) {
                const uint8_t* p = img.at(x, y);
                n += (abs(p[0] - 13) + abs(p[1] - 13) + abs(p[2] - 38) > 40) ? 1 : 0;
            }
        return n;
    };
    auto greenSum = [](const Image& img) {
        long s = 0;
        for (int y = 0; y < img.height; ++y)
            for (int x = 520; x < 680; ++x) s += img.at(x, y)[1];
        return s;
    };
    EXPECT_LT(greenSum(second), greenSum(first)) << "box 1 fades";
    // Box 0 swollen now covers more than box 1, the same cube turned the
    // same way, did when the script had just run.
    EXPECT_GT(boxPixels(second, 0, 440), boxPixels(first, 440, 760) * 5 / 4) << "box 0 swells";

    EXPECT_EQ(ctl("scene stop"), 0);
    EXPECT_EQ(waitForExit(20), 0);
}

}  // namespace
