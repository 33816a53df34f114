// Water and fluid as a viewer sees them: the generated grid model, lit and
// seen from straight above, changes only where the surface moves.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "animation/fluid.h"
#include "animation/water.h"
#include "command/dispatch.h"
#include "scene/object.h"
#include "test_command_fixture.h"

namespace {

// 128 x 96 pixels, the camera 600 above the origin looking straight down:
// 7.2 units a pixel, world +x to the right and +z downwards.
class SurfaceFrames : public CommandTest {
protected:
    int grid = -1;

    void SetUp() override {
        CommandTest::SetUp();
        if (HasFatalFailure()) return;
        run(KindScene, "color", 0, 0, 0);
        run(KindScene, "position", 0, 600, 0);
        run(KindScene, "rotation", -90, 0, 0);
        grid = run(KindLoad, "grid");
        ASSERT_GE(grid, 0) << "the generated grid model is missing from the data folder";
        ASSERT_EQ(e->objects[grid]->meshes[0].vertexCount, 64 * 64);
        run(KindObject, "diffuse", float(grid), 0.2f, 0.5f, 0.8f);
        run(KindObject, "lighted", float(grid), 1);
        run(KindObject, "active", float(grid), 1);
        int light = run(KindCreate, "cLight", -1);
        // A low light from the left: slopes facing it brighten, the others darken.
        run(KindLight, "position", float(light), -900, 300, 0);
        run(KindLight, "active", float(light), 1);
        drain();
    }

    std::vector<Rgb> frame() {
        std::vector<Rgb> f;
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x) f.push_back(pixel(x, y));
        return f;
    }

    // Column and row of grid vertex (column gx, row gz) on screen.
    static void screenOf(int gx, int gz, float* x, float* y) {
        *x = 64.0f + (gx * 10.0f - 315.0f) / 7.217f;
        *y = 48.0f - (315.0f - gz * 10.0f) / 7.217f;
    }

    // Changed pixels, and the farthest of them from (cx, cy).
    static int changes(const std::vector<Rgb>& a, const std::vector<Rgb>& b, float cx, float cy, float* reach) {
        int n = 0;
        *reach = 0;
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x) {
                const Rgb &p = a[size_t(y) * kWidth + x], &q = b[size_t(y) * kWidth + x];
                if (p.r == q.r && p.g == q.g && p.b == q.b) continue;
                ++n;
                *reach = std::max(*reach, std::hypot(x - cx, y - cy));
            }
        return n;
    }
};

TEST_F(SurfaceFrames, AWaterSurfaceRipplesWhereTheWaveRunsAndNowhereElse) {
    std::vector<Rgb> flat = frame();
    int w = run(KindCreate, "cWater", float(grid));
    ASSERT_GE(w, 0);
    run(KindWater, "wave", float(w), 2, 40, 0.02f);  // one vertex raised at every step
    run(KindWater, "coord", float(w), 10, 32);
    run(KindWater, "active", float(w), 1);
    for (int k = 0; k < 6; ++k) drain();
    std::vector<Rgb> rippled = frame();
    float cx, cy, reach;
    screenOf(10, 32, &cx, &cy);
    int changed = changes(flat, rippled, cx, cy, &reach);
    EXPECT_GT(changed, 20) << "the ripple shows";
    // Eight steps at most spread eight cells (80 units, 11 pixels) out.
    EXPECT_LT(reach, 14.0f) << "nothing changes away from the wave";
    std::vector<Rgb> later = (drain(), drain(), frame());
    EXPECT_GT(changes(rippled, later, cx, cy, &reach), 20) << "and it keeps moving";
    EXPECT_LT(reach, 18.0f);
}

TEST_F(SurfaceFrames, AFluidImpulseSpreadsOutward) {
    std::vector<Rgb> flat = frame();
    int f = run(KindCreate, "cFluide", float(grid));
    ASSERT_GE(f, 0);
    run(KindFluid, "addimpulse", float(f), 32, 40, 20, 40);  // row 32, column 40
    run(KindFluid, "active", float(f), 1);
    float cx, cy, nearReach, far;
    screenOf(40, 32, &cx, &cy);
    for (int k = 0; k < 8; ++k) drain();
    int early = changes(flat, frame(), cx, cy, &nearReach);
    for (int k = 0; k < 24; ++k) drain();
    int late = changes(flat, frame(), cx, cy, &far);
    EXPECT_GT(early, 4);
    EXPECT_GT(late, early) << "more of the surface moves";
    EXPECT_GT(far, nearReach + 2) << "the disturbance reaches farther out";
    EXPECT_LT(far, 36.0f) << "about 33 steps reach no farther than 33 cells";
}

}  // namespace
