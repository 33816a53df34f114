// Side-by-side stereo as a viewer sees it: two half-width views of the scene.
#include <gtest/gtest.h>

#include "core/camera.h"
#include "engine_fixture.h"
#include "interaction/input.h"
#include "interaction/picking.h"
#include "scene/object.h"

namespace {

// Each test locates the cube by its red pixels on the middle row: a view that looks straight at it
// has them around its centre column, which is kWidth / 4 for the left half and 3 * kWidth / 4 for
// the right.
class StereoTest : public EngineTest {
protected:
    const Rgb red{255, 0, 0};
    const Rgb sky{0, 0, 255};

    // A flat red cube 400 units in front of the camera.
    void SetUp() override {
        EngineTest::SetUp();
        setClearColor(e, 0, 0, 1, 1);
        int slot = createObject(e, "cube");
        // A failed assertion here leaves SetUp and keeps the test body from running, so a negative
        // slot is not used as an index.
        ASSERT_GE(slot, 0);
        cObject* o = e->objects[slot];
        ASSERT_GT(o->meshCount, 0) << "the generated cube model is missing from the data folder";
        for (Mesh& m : o->meshes)
            for (MeshPart& p : m.parts) {
                p.diffuse[0] = 1, p.diffuse[1] = 0, p.diffuse[2] = 0, p.diffuse[3] = 1;
                p.baseTexture = 0;
            }
        o->position[2] = -400;
        o->active = 1;
        o->unlit = 1;
        updatePlacement(o);
    }

    // Mean x of the red pixels on the middle row between x0 and x1, or -1.
    double redCentre(int x0, int x1) {
        double sum = 0;
        int n = 0;
        // x1 is exclusive, so the two halves share no column. Red at columns 10, 11 and 12 sums to
        // 33 and gives 11.
        for (int x = x0; x < x1; ++x)
            if (near(pixel(x, kHeight / 2), red, 40)) sum += x, ++n;
        return n ? sum / n : -1;
    }
};

TEST_F(StereoTest, MonoShowsOneViewAcrossTheWindow) {
    drawFrames(2);
    EXPECT_TRUE(near(centre(), red, 40)) << centre();
    // This column is the left view's centre in stereo; in mono it lies beside the cube.
    EXPECT_TRUE(near(pixel(kWidth / 4, kHeight / 2), sky)) << pixel(kWidth / 4, kHeight / 2);
}

TEST_F(StereoTest, TwoHalfWidthViewsWithoutEyeSeparationShowTheSameImage) {
    e->eyeOffset = 0;
    e->eyeAngle = 0;
    onKey(e, e->keyBindings[KeyStereo]);
    ASSERT_EQ(e->stereo, 1);
    drawFrames(2);
    EXPECT_TRUE(near(pixel(kWidth / 4, kHeight / 2), red, 40)) << "left view centre";
    EXPECT_TRUE(near(pixel(3 * kWidth / 4, kHeight / 2), red, 40)) << "right view centre";
    // The window's centre is the edge of both views, while the cube stands in the middle of each.
    EXPECT_TRUE(near(centre(), sky)) << "the seam between the views shows the background";
    double left = redCentre(0, kWidth / 2), right = redCentre(kWidth / 2, kWidth);
    EXPECT_NEAR(right - left, kWidth / 2, 1.0) << "the same image in both halves";
    int monoWidth = 0, stereoWidth = 0;
    for (int x = 0; x < kWidth / 2; ++x) stereoWidth += near(pixel(x, kHeight / 2), red, 40);
    e->stereo = 0;
    drawFrames(2);
    for (int x = 0; x < kWidth; ++x) monoWidth += near(pixel(x, kHeight / 2), red, 40);
    // A cube 40 pixels wide in mono should cover about 20 in one half; the tolerance takes up
    // rounding at its edges.
    EXPECT_NEAR(stereoWidth, monoWidth / 2.0, 2.0) << "squeezed to half the width";
}

TEST_F(StereoTest, EachEyeLooksFromItsOwnSide) {
    e->eyeOffset = 60;
    e->eyeAngle = 0;
    e->stereo = 1;
    drawFrames(2);
    double left = redCentre(0, kWidth / 2), right = redCentre(kWidth / 2, kWidth);
    ASSERT_GE(left, 0);
    // Without this check, the -1 for no red pixels would pass the upper bound on the right view
    // below.
    ASSERT_GE(right, 0);
    EXPECT_GT(left, kWidth / 4.0 + 2) << "the left eye sits left, so the cube appears right of centre";
    EXPECT_LT(right, 3 * kWidth / 4.0 - 2) << "the right eye sits right";

    // Negative values swap the directions.
    e->eyeOffset = -60;
    drawFrames(2);
    EXPECT_LT(redCentre(0, kWidth / 2), kWidth / 4.0 - 2);
    EXPECT_GT(redCentre(kWidth / 2, kWidth), 3 * kWidth / 4.0 + 2);
}

TEST_F(StereoTest, EyeAngleTurnsEachView) {
    e->eyeOffset = 0;
    // With no offset only the turn counts. It shifts the cube the opposite way from a positive
    // eyeOffset: left in the left view, right in the right one.
    e->eyeAngle = 6;
    e->stereo = 1;
    drawFrames(2);
    double left = redCentre(0, kWidth / 2), right = redCentre(kWidth / 2, kWidth);
    ASSERT_GE(left, 0);
    ASSERT_GE(right, 0);
    EXPECT_LT(left, kWidth / 4.0 - 2) << "the left view turns by +eyeAngle";
    EXPECT_GT(right, 3 * kWidth / 4.0 + 2) << "the right view turns by -eyeAngle";
}

// Leaving stereo must give back the whole window's view at once, not keep the
// left eye's half-width viewport and frustum until the camera next moves.
TEST_F(StereoTest, LeavingStereoRestoresTheMonoViewForPicking) {
    e->eyeOffset = 60;
    onKey(e, e->keyBindings[KeyStereo]);
    drawFrames(2);
    // Confirms that drawing in stereo left a half-width viewport behind, the state that the switch
    // back has to replace.
    ASSERT_EQ(e->viewport[2], kWidth / 2);
    onKey(e, e->keyBindings[KeyStereo]);
    ASSERT_EQ(e->stereo, 0);
    drawFrames(2);
    EXPECT_TRUE(near(centre(), red, 40)) << centre();
    EXPECT_EQ(e->viewport[2], kWidth);
    EXPECT_EQ(pickCentre(e), 0) << "the cube in the middle of the view";
    // Clearing the focus first means the 0 expected below can only come from the key press.
    e->focus = -1;
    onKey(e, e->keyBindings[KeyFocusCycle]);
    EXPECT_EQ(e->focus, 0);
}

// The annotation overlays belong to the scene: each eye's half shows them.
TEST_F(StereoTest, BoxOverlayShowsInBothHalves) {
    e->eyeOffset = 0;
    e->eyeAngle = 0;
    e->stereo = 1;
    e->geometryOverlay = 1;
    drawFrames(2);
    auto yellowIn = [&](int x0, int x1) {
        int n = 0;
        for (int y = 0; y < kHeight; ++y)
            for (int x = x0; x < x1; ++x) {
                Rgb c = pixel(x, y);
                // Neither the red cube, which lacks green, nor the blue background, which lacks
                // red, passes this test.
                if (c.r > 200 && c.g > 200 && c.b < 60) ++n;
            }
        return n;
    };
    int left = yellowIn(0, kWidth / 2), right = yellowIn(kWidth / 2, kWidth);
    EXPECT_GT(left, 20);
    // The margin grows with the count: 100 yellow pixels on the left allow a difference of 22.
    EXPECT_NEAR(right, left, left / 5 + 2) << "the same outline in the right half";
}

}  // namespace
