// Lens flares in finished frames: the glare, the lens elements and wash, the
// fade with occlusion, anchors on object vertices and texture cycling.
#include "effects/flare.h"
#include "effects_fixture.h"
#include "scene/object.h"

namespace {

// Drives one flare slot through the same named commands a script would send, draws frames and
// checks the result in two ways: pixels read back from the picture and the flare's own fields.
// Glares are mostly pure red so that the red channel tells glare from the blue or green quads
// placed around them. The anchored tests below build on this setup and add a plate to hang glares
// on.
class FlareTest : public EffectsTest {
protected:
    int slot = -1;

    // The early return is needed because a fatal assertion in the base setup leaves just that
    // function, and the lines below would then run on a half-built fixture. Slot 0 is asserted
    // since later tests count on the next flares landing in slots 1 and 2.
    void SetUp() override {
        EffectsTest::SetUp();
        if (HasFatalFailure()) return;
        slot = run(KindCreate, "cFlare", -1);
        ASSERT_EQ(slot, 0);
    }
    cFlare* flare() { return e->flares[slot]; }
    // The slot goes in as the first number, so p1 here is the command's second parameter.
    // Parameters left out are sent as 0. To reach another flare, call run() directly.
    int cmd(const char* name, float p1 = 0, float p2 = 0, float p3 = 0, float p4 = 0) {
        return run(KindFlare, name, float(slot), p1, p2, p3, p4);
    }

    // A red glare of half size 1 at (x, y), kDepth in front of the camera.
    void redGlareAt(float x, float y) {
        cmd("position", x, y, kDepth);  // command z is stored negated
        cmd("color", 1, 0, 0, 1);
        cmd("size", 1);
        // Comes last because the frame of this command already draws the flare: position, colour
        // and size must be in place by then.
        cmd("active", 1);
    }
};

TEST_F(FlareTest, GlareAtTheCentreFacesTheCameraInTheFlaresColour) {
    cmd("test", 0);
    redGlareAt(0, 0);
    frame();
    EXPECT_TRUE(near(centre(), Rgb{255, 0, 0})) << centre();
    // The glare's half size of 1 in pixels. The probes sit 2 pixels inside the top-right corner
    // and 3 pixels past the right edge, so the glare must be a full square of the right size, with
    // a little room for rounding.
    int edge = px(1);
    EXPECT_TRUE(near(pixel(e->width / 2 + edge - 2, e->height / 2 - edge + 2), Rgb{255, 0, 0}));
    EXPECT_TRUE(near(pixel(e->width / 2 + edge + 3, e->height / 2), Rgb{0, 0, 0})) << "no lens, no glare beyond";
    // A quad adds 2 to the count, so this is the glare and nothing else.
    EXPECT_EQ(e->drawnCount, 2);

    cmd("active", 0);
    frame();
    EXPECT_TRUE(near(centre(), Rgb{0, 0, 0}));
}

TEST_F(FlareTest, LensElementsAndWashAtTheCentre) {
    cmd("test", 0);
    redGlareAt(0, 0);
    cmd("set", 4);  // list A: discs of the flare's colour, all centred on the light here
    // The first three numbers after the slot are the lens intensity, the wash intensity and the
    // segment count. With the wash at 0, the screen corner must stay black.
    cmd("lens", 1, 0, 6, 1);
    frame();
    const int beyond = e->width / 2 + px(1) + 10;
    EXPECT_GT(pixel(beyond, e->height / 2).r, 60) << "the discs reach past the glare";
    EXPECT_EQ(pixel(beyond, e->height / 2).g, 0);
    EXPECT_LT(sum(pixel(4, 4)), 4) << "no wash";

    cmd("color", 0.2f, 0.4f, 0.6f, 1);
    cmd("lens", 1, 1, 6, 1);
    frame();
    // Colour times 255: 0.2 gives 51, 0.4 gives 102, 0.6 gives 153. The corner is far from glare
    // and discs, so what it shows is the wash alone.
    EXPECT_TRUE(near(pixel(4, 4), Rgb{51, 102, 153})) << "the wash: the flare's colour over the whole screen "
                                                      << pixel(4, 4);

    cmd("set", 9);  // no elements, still the wash
    frame();
    EXPECT_TRUE(near(pixel(beyond, e->height / 2), Rgb{51, 102, 153})) << pixel(beyond, e->height / 2);
}

TEST_F(FlareTest, LensElementsLieOnTheLineThroughTheScreenCentre) {
    cmd("test", 0);
    redGlareAt(3, 2);  // right of and above the centre
    cmd("set", 4);
    cmd("lens", 1, 0, 6, 1);
    frame();
    // List A reaches beyond the centre to the opposite side.
    EXPECT_GT(pixel(sx(-3), sy(-2)).r, 40) << "mirrored through the centre";
    // The light at (3, 2) and its mirror point (-3, -2) share a line through the centre. The two
    // other corners of that rectangle lie off it, so discs merely spread around the centre would
    // show up here.
    EXPECT_LT(pixel(sx(3), sy(-2)).r, 8) << "below the light";
    EXPECT_LT(pixel(sx(-3), sy(2)).r, 8) << "left of it";

    cmd("lens", 0, 0, 6, 1);
    frame();
    EXPECT_LT(pixel(sx(-3), sy(-2)).r, 4) << "no lens flare at intensity 0";
}

TEST_F(FlareTest, LensVanishesTowardsTheScreenEdge) {
    cmd("test", 0);
    cmd("set", 4);
    cmd("lens", 1, 1, 6, 1);
    cmd("color", 0.5f, 0.5f, 0.5f, 1);
    cmd("size", 0);  // a degenerate glare: only the wash counts
    cmd("active", 1);
    cmd("position", 0, 0, kDepth);
    frame();
    int atCentre = pixel(4, 4).g;
    // d = 1.2 at the edge: (1.2 - d) x c x intensity is 0.
    float x = float(halfWidthAt() * 0.96), y = float(halfHeightAt() * 0.72);
    // The distance d is measured in half screens: the square root of 0.96 x 0.96 + 0.72 x 0.72 =
    // 1.44 is 1.2. Both parts stay below 1, so the light is still on screen and the wash goes out
    // through its distance, not because the flare left the view.
    cmd("position", x, y, kDepth);
    frame();
    // Half of 255, where an unlimited factor of 1.2 at d = 0 would give 153: the factor counts as
    // 1 at most.
    EXPECT_NEAR(atCentre, 128, 3);
    EXPECT_LT(pixel(4, 4).g, 4) << "no wash at d = 1.2";
}

TEST_F(FlareTest, FadesOutBehindAnObjectAndBackInWhenVisible) {
    ASSERT_EQ(flare()->depthMode, 2) << "read-back fading by default";
    redGlareAt(0, 0);
    frame();
    int first = centre().r;
    EXPECT_GT(first, 10);
    EXPECT_LT(first, 60) << "a flare fades in";
    frame(12);
    EXPECT_EQ(centre().r, 255);
    EXPECT_EQ(flare()->lastVisible, 1);

    cObject* wall = quad(0, 0, 3, 0, 0, 0.5f, kDepth / 2);  // blue, in front of the light
    // The wall is blue, so red at the centre can come from the glare alone. Three frames are
    // enough to see it dimmed but too few for it to be gone.
    frame(3);
    int fading = centre().r;
    EXPECT_GT(fading, 100) << "hidden, the glare fades, not vanishes";
    EXPECT_LT(fading, 250);
    EXPECT_EQ(flare()->lastVisible, 0);
    frame(12);
    EXPECT_TRUE(near(centre(), Rgb{0, 0, 128})) << "faded out: only the wall " << centre();
    // The stored level is checked too: the next part must start its fade from 0.
    EXPECT_EQ(flare()->fadeLevels[0], 0);

    wall->active = 0;
    frame();
    EXPECT_GT(centre().r, 10) << "visible again: fades back in";
    frame(12);
    EXPECT_EQ(centre().r, 255);
}

TEST_F(FlareTest, SpeedSetsTheFadeStepAndInterval) {
    cmd("speed", 5);
    EXPECT_EQ(flare()->fadeInterval, 5);
    // The step is 255 / interval, here 255 / 5 = 51, and is added once a drawn frame: 51 after the
    // first, 102 after the second.
    EXPECT_EQ(flare()->fadeStep, 51);
    redGlareAt(0, 0);  // the frame of "active" draws it
    EXPECT_NEAR(centre().r, 51, 3) << "one step of 51";
    frame();
    EXPECT_NEAR(centre().r, 102, 3);
}

TEST_F(FlareTest, DepthTestedFlareIsCutByTheSceneAndAnOnTopOneIsNot) {
    quad(0, 0, 3, 0, 0, 0.5f, kDepth / 2);
    redGlareAt(0, 0);
    cmd("test", 1);
    frame();
    EXPECT_TRUE(near(centre(), Rgb{0, 0, 128})) << centre();
    cmd("test", 0);
    frame();
    // The glare is added to what lies behind it: red 255 joins the wall's blue 128 instead of
    // replacing it.
    EXPECT_TRUE(near(centre(), Rgb{255, 0, 128})) << centre();
}

TEST_F(FlareTest, OffScreenPassDrawsTheGlareWithoutLensOrReadBack) {
    cmd("set", 4);
    cmd("lens", 1, 0, 6, 1);
    quad(0, 0, 3, 0, 0, 0.5f, kDepth / 2);  // hides the light from a read-back
    // Set before the flare becomes active, because that command draws a frame of its own, which
    // would otherwise go through the read-back path.
    e->offscreenPass = 1;
    redGlareAt(0, 0);
    frame();
    e->offscreenPass = 0;
    EXPECT_TRUE(near(centre(), Rgb{0, 0, 128})) << "depth-tested instead of read back " << centre();
    EXPECT_LT(pixel(e->width / 2 + px(3) + 10, e->height / 2).r, 4) << "no lens elements";
    EXPECT_EQ(flare()->fadeLevels[0], 0);
    EXPECT_EQ(flare()->depthMode, 2) << "the mode comes back";

    // In view it shows at once at full strength: no read-back fades it in.
    e->objects[0]->active = 0;
    e->offscreenPass = 1;
    frame();
    e->offscreenPass = 0;
    EXPECT_GT(centre().r, 240) << centre();
    // The level is still 0 while the glare is bright, so the strength did not come from the fade.
    EXPECT_EQ(flare()->fadeLevels[0], 0);
}

TEST_F(FlareTest, FlareOutsideTheViewDrawsNothing) {
    cmd("test", 1);
    redGlareAt(0, 0);
    cmd("position", 0, 0, -kDepth);  // behind the camera
    cmd("set", 4);
    // A wash at full intensity would colour the whole screen, so a black corner shows that lens
    // and wash are dropped together with the glare.
    cmd("lens", 1, 1, 6, 1);
    frame();
    EXPECT_LT(sum(pixel(4, 4)), 4);
    EXPECT_LT(sum(centre()), 4);
    EXPECT_EQ(e->drawnCount, 0);
}

TEST_F(FlareTest, TexturesCycleAtTheirInterval) {
    cmd("test", 0);
    int green = solidTexture(0, 255, 0), blue = solidTexture(0, 0, 255);
    cmd("texture", float(green));
    cmd("texture", float(blue));
    // White leaves the texture's own colour unchanged, so the centre pixel names the texture in
    // use.
    cmd("color", 1, 1, 1, 1);
    cmd("size", 1);
    cmd("position", 0, 0, kDepth);
    cmd("change", 15);
    cmd("active", 1);
    std::vector<int> seen;
    for (int i = 0; i < 6; ++i) {
        frame();
        Rgb c = centre();
        bool green = c.g > 200 && c.r < 50 && c.b < 50, blue = c.b > 200 && c.r < 50 && c.g < 50;
        seen.push_back(green ? 1 : blue ? 2 : 0);
    }
    // Frames are 11 ms apart: a change every second frame, alternating.
    int changes = 0;
    for (size_t i = 1; i < seen.size(); ++i) changes += seen[i] != seen[i - 1];
    EXPECT_EQ(std::count(seen.begin(), seen.end(), 0), 0) << "always one of the two textures";
    // Six frames give five steps from one to the next. With a change at every second step that is
    // 2 or 3 changes, depending on where the cycle stands at the first frame.
    EXPECT_GE(changes, 2);
    EXPECT_LE(changes, 3);

    cmd("change", 0);
    Rgb still = centre();
    frame(3);
    EXPECT_TRUE(near(centre(), still)) << "no cycling at interval 0";
}

// ---- anchors ------------------------------------------------------------------

class AnchoredFlareTest : public FlareTest {
protected:
    cObject* plate = nullptr;
    int plateSlot = -1;

    void SetUp() override {
        FlareTest::SetUp();
        if (HasFatalFailure()) return;
        plate = quad(0, 0, 2, 0, 0, 0.3f);  // vertices 0 bottom-left ... 2 top-right
        // The plate is the first object these tests create, so it takes object slot 0.
        plateSlot = 0;
        cmd("test", 0);
        cmd("color", 1, 0, 0, 1);
        cmd("size", 0.5f);
        cmd("active", 1);
    }
    Rgb atVertex(float x, float y) { return pixel(sx(x), sy(y)); }
};

TEST_F(AnchoredFlareTest, GlaresSitOnTheAnchorVerticesPlusOffsets) {
    // The numbers are object slot, mesh and vertex. Anchors are numbered in the order they are
    // added, and "offset" uses that number.
    cmd("add", float(plateSlot), 0, 0);
    cmd("add", float(plateSlot), 0, 2);
    frame();
    EXPECT_GT(atVertex(-2, -2).r, 200) << "bottom-left vertex";
    EXPECT_GT(atVertex(2, 2).r, 200) << "top-right vertex";
    EXPECT_LT(atVertex(-2, 2).r, 8) << "no anchor top-left";
    EXPECT_LT(atVertex(0, 0).r, 8) << "nor in the middle";

    cmd("offset", 1, 0, -4, 0);  // the second anchor moves down by 4
    frame();
    EXPECT_LT(atVertex(2, 2).r, 8);
    // Vertex 2 at (2, 2) plus the offset (0, -4) gives (2, -2).
    EXPECT_GT(atVertex(2, -2).r, 200);

    moveTo(plate, 1, 0);  // anchors follow the object
    frame();
    EXPECT_GT(atVertex(-1, -2).r, 200);
    EXPECT_LT(atVertex(-2, -2).r, 8);
}

TEST_F(AnchoredFlareTest, MissingMeshesVerticesAndObjectsAreSkipped) {
    cmd("add", float(plateSlot), 5, 0);    // no mesh 5
    cmd("add", float(plateSlot), 1, 0);    // nor one just past the last
    cmd("add", float(plateSlot), 0, 4);    // the quad has 4 vertices
    cmd("add", float(plateSlot), -1, -1);  // stored as 16-bit numbers
    cmd("add", float(plateSlot), 0, 2);
    frame();
    EXPECT_GT(atVertex(2, 2).r, 200) << "the valid anchor still draws";
    EXPECT_EQ(e->drawnCount, 2 + 2) << "the plate and one glare";

    // The flare still holds the slot number after the object is deleted, so drawing has to notice
    // the empty slot itself.
    EXPECT_EQ(run(KindDelete, "cObject", float(plateSlot)), 1);
    frame();
    EXPECT_LT(atVertex(2, 2).r, 8) << "the object is gone: nothing drawn";
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));

    // Written straight into the field, past the commands, so the draw alone has to cope with a
    // slot number that leads to no object.
    flare()->object = 5000;
    frame();
    EXPECT_LT(atVertex(2, 2).r, 8);
}

TEST_F(AnchoredFlareTest, HiddenOrInactiveObjectAndAddOfMinusOneDrawNoAnchors) {
    cmd("add", float(plateSlot), 0, 2);
    plate->active = 0;
    frame();
    EXPECT_LT(atVertex(2, 2).r, 8);
    plate->active = 1;
    plate->moved = 1;
    frame();
    EXPECT_GT(atVertex(2, 2).r, 200);

    // Object -1 detaches the flare: the anchor stored above must stop drawing and the flare's own
    // position counts again.
    cmd("add", -1, 0, 0);  // free-standing again, at its own position
    cmd("position", -3, 2, kDepth);
    frame();
    EXPECT_LT(atVertex(2, 2).r, 8);
    EXPECT_GT(atVertex(-3, 2).r, 200);
}

TEST_F(AnchoredFlareTest, OnTopGlaresAfterALensStayOnTop) {
    cmd("add", float(plateSlot), 0, 0);
    cmd("add", float(plateSlot), 0, 2);
    cmd("set", 9);            // no elements
    cmd("lens", 1, 0, 6, 0);  // nor wash: the lens draws nothing visible
    // At half the depth, things appear twice as far out and twice as large: (1, 1) covers the
    // vertex at (2, 2), and half size 0.3 looks like 0.6, enough to hide a glare of 0.5. With
    // depth testing on, the pixel would be green without red.
    quad(1, 1, 0.3f, 0, 0.5f, 0, kDepth / 2);  // green, half way to the second anchor
    frame();
    EXPECT_GT(atVertex(-2, -2).r, 200);
    Rgb second = atVertex(2, 2);
    EXPECT_GT(second.r, 200) << "depth mode 0 draws over the scene also after a lens " << second;
}

TEST_F(AnchoredFlareTest, EachAnchorFadesOnItsOwn) {
    // The setup chose mode 0, which does not fade, so read-back is asked for again.
    cmd("test", 2);
    cmd("add", float(plateSlot), 0, 0);
    cmd("add", float(plateSlot), 0, 2);
    quad(1, 1, 0.3f, 0, 0.5f, 0, kDepth / 2);  // hides the top-right vertex only
    frame(14);
    EXPECT_GT(atVertex(-2, -2).r, 200) << "visible anchor faded in";
    // The level may climb past 255, so do not take 255 as its upper limit.
    EXPECT_GT(flare()->fadeLevels[0], 255);
    EXPECT_EQ(flare()->fadeLevels[1], 0) << "hidden anchor stayed out";
    EXPECT_TRUE(near(atVertex(2, 2), Rgb{0, 128, 0})) << atVertex(2, 2);
}

// ---- commands -----------------------------------------------------------------

TEST_F(FlareTest, RefusedValuesKeepWhatWasStored) {
    struct Case {
        const char* name;
        float p1, p2, p3, p4;
    };
    // Stored first so that a refused command which still wrote something would show as a changed
    // field.
    cmd("speed", 5);
    cmd("lens", 0.5f, 0.25f, 8, 1);
    const Case refused[] = {
        {"speed", 0, 0, 0, 0},         // a zero interval divides by zero
        {"speed", -3, 0, 0, 0},        // and no interval is negative
        {"lens", 2, 2, 0, 0},          // the rim needs a segment
        {"lens", 2, 2, -1, 0},
        {"lens", 2, 2, 70000, 0},      // beyond 16 bits
        {"texture", 255, 0, 0, 0},     // outside the texture table
        {"texture", -1, 0, 0, 0},
        {"offset", 999, 1, 1, 1},      // outside the anchor list
        {"offset", -1, 1, 1, 1},
    };
    for (const Case& c : refused) {
        SCOPED_TRACE(c.name);
        // The answer does not tell a refusal from a success: the accepted "texture" below answers
        // 0 as well. That is why the fields are compared after each command.
        EXPECT_EQ(cmd(c.name, c.p1, c.p2, c.p3, c.p4), 0);
        EXPECT_EQ(flare()->fadeInterval, 5);
        EXPECT_EQ(flare()->fadeStep, 51);
        EXPECT_EQ(flare()->lensIntensity, 0.5f);
        EXPECT_EQ(flare()->washIntensity, 0.25f);
        EXPECT_EQ(flare()->lensSegments, 8);
        EXPECT_EQ(flare()->textureCount, 0);
    }
    EXPECT_EQ(flare()->anchorOffsets[0][0], 0);
    // The highest number accepted, one below the refused 255.
    EXPECT_EQ(cmd("texture", 254), 0);
    EXPECT_EQ(flare()->textureCount, 1);
    cmd("speed", 1000);  // 255 / 1000 would stop the fade for good
    EXPECT_EQ(flare()->fadeInterval, 1000);
    // 255 / 1000 is 0 in whole numbers, so the step is held at 1 or more.
    EXPECT_EQ(flare()->fadeStep, 1);
}

TEST_F(FlareTest, SpeedCommandTruncatesToSixteenBitsAndOffsetsAreWholeNumbers) {
    cmd("speed", 65536 + 10.9f);  // 16 bits: 10
    EXPECT_EQ(flare()->fadeInterval, 10);
    // 65546.9 loses its fraction and then 65536, which leaves 10; the step is 255 / 10 = 25 in
    // whole numbers. Segment counts beyond 16 bits are refused instead of wrapped.
    EXPECT_EQ(flare()->fadeStep, 25);
    cmd("add", 0, 0, 0);
    // Fractions are cut towards zero, so -2.7 becomes -2 and not -3. Unlike the z of "position",
    // this z keeps its sign.
    cmd("offset", 0, 1.9f, -2.7f, 3.2f);
    EXPECT_EQ(flare()->anchorOffsets[0][0], 1);
    EXPECT_EQ(flare()->anchorOffsets[0][1], -2);
    EXPECT_EQ(flare()->anchorOffsets[0][2], 3);
}

TEST_F(FlareTest, NewDeleteStatusAndAFullTable) {
    EXPECT_EQ(run(KindStatus, "cFlare", float(slot)), 0);
    cmd("active", 1);
    EXPECT_EQ(run(KindStatus, "cFlare", float(slot)), 1);
    // The number given on creation is the object to attach to. No object 7 exists in this test:
    // the number is stored as it is.
    EXPECT_EQ(run(KindCreate, "cFlare", 7), 1) << "the next free slot";
    EXPECT_EQ(e->flares[1]->object, 7) << "attached to object 7";
    EXPECT_EQ(flare()->object, -1);
    EXPECT_EQ(e->flares[1]->depthMode, 2);
    // The flag is looked at when a flare is created and when mode 2 is asked for; both then end in
    // mode 1.
    e->flareReadBack = 0;
    EXPECT_EQ(run(KindCreate, "cFlare", -1), 2);
    EXPECT_EQ(e->flares[2]->depthMode, 1) << "no read-back: depth-tested";
    run(KindFlare, "test", 2, 2);
    EXPECT_EQ(e->flares[2]->depthMode, 1);
    run(KindFlare, "test", 2, 7);
    EXPECT_EQ(e->flares[2]->depthMode, 1) << "other modes leave it";
    run(KindFlare, "test", 2, 0);
    EXPECT_EQ(e->flares[2]->depthMode, 0);

    EXPECT_EQ(run(KindDelete, "cFlare", 1), 1);
    EXPECT_EQ(e->flares[1], nullptr);
    EXPECT_EQ(run(KindFlare, "active", 1, 1), 0) << "an empty slot does nothing";
    EXPECT_EQ(run(KindStatus, "cFlare", 1), 0);

    // Creates flares until the table refuses with a negative slot. The gap left at slot 1 must be
    // filled too, or the count would fall short of the table size.
    while (createFlare(e) >= 0) {
    }
    EXPECT_EQ(e->flareCount, kTableSize);
    EXPECT_EQ(run(KindCreate, "cFlare", -1), -1) << "full";
    // 998 is the last slot: the table holds 999, and the count drops by one.
    EXPECT_EQ(run(KindDelete, "cFlare", 998), 1);
    EXPECT_EQ(e->flareCount, 998);
}

TEST_F(FlareTest, StylesWithOwnShapesLeaveRingsForTheOthers) {
    cmd("lens", 1, 0, 6, 1);
    // "lens" switches to filled shapes. Drawing a style can change this field, and the change
    // outlasts the frame.
    ASSERT_EQ(flare()->lensFilled, 1);
    cmd("set", 3);
    cmd("position", 0, 0, kDepth);
    cmd("active", 1);
    frame();
    EXPECT_EQ(flare()->lensFilled, 0) << "list D ends with a ring";
    cmd("set", 5);
    // Sent again to set the field back to 1; without it the last check would pass on the 0 left by
    // the style before.
    cmd("lens", 1, 0, 6, 1);
    frame();
    EXPECT_EQ(flare()->lensFilled, 0) << "so does list E";
}

}  // namespace
