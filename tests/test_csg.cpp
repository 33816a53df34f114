// Stencil CSG as the viewer sees it: two overlapping closed boxes show only
// their common volume (opmode 1), or the first with a box-shaped cavity where
// the second cuts it (opmode 0).
#include "effects/csg.h"
#include "test_stencil_scene.h"

using namespace stencilscene;

namespace {

const float kRed[4] = {0.9f, 0.1f, 0.1f, 1};
const float kGreen[4] = {0.1f, 0.8f, 0.2f, 1};
const Rgb kRedSeen = {230, 26, 26}, kGreenSeen = {26, 204, 51}, kBackground = {0, 0, 0};

// A spans x -60..60, z -460..-340; B spans x 0..120, z -400..-280: they share
// x 0..60, z -400..-340. Points of the 128x96 frame on the middle row:
const int kAOnly = 50;    // A's front face, left of B
const int kOverlap = 71;  // in front: B's front face; behind it the common volume
const int kBOnly = 90;    // B's front face, right of A

}  // namespace

class CsgTest : public StencilEffectsTest {
protected:
    cObject* a = nullptr;
    cObject* b = nullptr;

    void SetUp() override {
        StencilEffectsTest::SetUp();
        if (HasFatalFailure()) return;
        a = addBox(e, 0, 0, -400, 60, kRed);    // slot 0
        b = addBox(e, 60, 0, -340, 60, kGreen);  // slot 1
        ASSERT_TRUE(a && b);
    }

    int newCsg(int opmode) {
        int slot = cmd(KindCreate, "cCSG", 0, 1);
        EXPECT_GE(slot, 0);
        cmd(KindCsg, "opmode", float(slot), float(opmode));
        cmd(KindCsg, "active", float(slot));
        EXPECT_EQ(cmd(KindStatus, "cCSG", float(slot)), 1);
        return slot;
    }

    void expectRow(const Rgb& aOnly, const Rgb& overlap, const Rgb& bOnly, const char* what) {
        EXPECT_TRUE(near(pixel(kAOnly, 48), aOnly, 6)) << what << ", A only: " << pixel(kAOnly, 48);
        EXPECT_TRUE(near(pixel(kOverlap, 48), overlap, 6)) << what << ", overlap: " << pixel(kOverlap, 48);
        EXPECT_TRUE(near(pixel(kBOnly, 48), bOnly, 6)) << what << ", B only: " << pixel(kBOnly, 48);
    }
};

TEST_F(CsgTest, WithoutACsgBothBoxesAreDrawnWholeWithBInFront) {
    drawFrames(1);
    expectRow(kRedSeen, kGreenSeen, kGreenSeen, "plain scene");
}

TEST_F(CsgTest, IntersectionAndDifferenceOfTwoOverlappingBoxes) {
    struct Case {
        int opmode;
        Rgb aOnly, overlap, bOnly;
        const char* what;
    } cases[] = {
        // Only the common volume: its front is A's front face inside B.
        {1, kBackground, kRedSeen, kBackground, "intersection"},
        // A with a cavity: B's far face, seen from inside, is the cavity's wall.
        {0, kRedSeen, kGreenSeen, kBackground, "difference"},
    };
    for (const Case& c : cases) {
        int slot = newCsg(c.opmode);
        drawFrames(2);
        expectRow(c.aOnly, c.overlap, c.bOnly, c.what);
        // Every field the drawing borrows is back; B stays out of the object pass.
        EXPECT_EQ(a->frontFace, kGlCcw);
        EXPECT_EQ(b->frontFace, kGlCcw);
        EXPECT_EQ(a->depthWrite, 1);
        EXPECT_EQ(b->depthWrite, 1);
        EXPECT_EQ(a->frustumTest, 1);
        EXPECT_EQ(b->frustumTest, 1);
        EXPECT_EQ(b->active, 0);
        cmd(KindDelete, "cCSG", float(slot));
        b->active = 1;
    }
}

TEST_F(CsgTest, BNeverDrawnBeforeIsStillCutOnceTheCsgIsActive) {
    // B was inactive through earlier frames: its visibility was never worked out.
    b->active = 0;
    drawFrames(2);
    ASSERT_EQ(b->moved, 0);
    newCsg(1);
    drawFrames(1);
    expectRow(kBackground, kRedSeen, kBackground, "intersection with a B never drawn before");
}

TEST_F(CsgTest, DeletingAnActiveCsgBringsABackAndLeavesBInactive) {
    int slot = newCsg(1);
    drawFrames(1);
    EXPECT_EQ(cmd(KindDelete, "cCSG", float(slot)), 1);
    EXPECT_EQ(e->csgCount, 0);
    drawFrames(1);
    expectRow(kRedSeen, kRedSeen, kBackground, "after the delete");
    EXPECT_EQ(cmd(KindStatus, "cObject", 1), 0);
    EXPECT_EQ(a->csgMark, 0);
    EXPECT_EQ(b->csgMark, 0);
}

TEST_F(CsgTest, SettingsStopsTheDrawingAndKeepsTheMarkedObjectsOut) {
    int slot = newCsg(1);
    drawFrames(1);
    cmd(KindCsg, "settings", float(slot), 0, 1, 0);  // the same pair, difference
    EXPECT_EQ(cmd(KindStatus, "cCSG", float(slot)), 0);
    drawFrames(1);
    expectRow(kBackground, kBackground, kBackground, "after settings");
    cmd(KindCsg, "active", float(slot));
    drawFrames(1);
    expectRow(kRedSeen, kGreenSeen, kBackground, "active again, now a difference");
}

TEST_F(CsgTest, ActiveIsRefusedWithoutStencilEffectsOrWithoutBothObjects) {
    struct Case {
        const char* what;
        int objectA, objectB;
        bool stencil;
    } cases[] = {
        {"stencil effects off", 0, 1, false}, {"A an empty slot", 2, 1, true},
        {"B negative", 0, -1, true},          {"B past the object count", 0, 4, true},
        {"A far out of range", 5000, 1, true},
    };
    addBox(e, 0, 0, -900, 10, kRed);  // slots 2 and 3; 2 emptied again below the count
    addBox(e, 0, 0, -900, 10, kRed);
    deleteObject(e, 2);
    ASSERT_EQ(e->objectCount, 4);
    for (const Case& c : cases) {
        e->stencilEffects = c.stencil;
        int slot = cmd(KindCreate, "cCSG", 0, 1);
        cmd(KindCsg, "object1", float(slot), float(c.objectA));
        cmd(KindCsg, "object2", float(slot), float(c.objectB));
        cmd(KindCsg, "active", float(slot));
        EXPECT_EQ(cmd(KindStatus, "cCSG", float(slot)), 0) << c.what;
        EXPECT_EQ(a->csgMark, 0) << c.what;
        EXPECT_EQ(b->csgMark, 0) << c.what;
        drawFrames(1);
        cmd(KindDelete, "cCSG", float(slot));
    }
}

TEST_F(CsgTest, DeletingAnOperandOfAnActiveCsgSkipsItsDrawing) {
    int slot = newCsg(0);
    drawFrames(1);
    EXPECT_EQ(cmd(KindDelete, "cObject", 1), 1);  // B
    drawFrames(2);
    expectRow(kBackground, kBackground, kBackground, "B deleted: A stays marked, nothing is cut");
    // A new object landing in B's slot is cut with again.
    ASSERT_EQ(addBox(e, 60, 0, -340, 60, kGreen), e->objects[1]);
    drawFrames(1);
    EXPECT_TRUE(near(pixel(kOverlap, 48), kGreenSeen, 6)) << pixel(kOverlap, 48);
    EXPECT_EQ(cmd(KindDelete, "cObject", 0), 1);  // A
    drawFrames(2);
    EXPECT_EQ(cmd(KindDelete, "cCSG", float(slot)), 1);
    drawFrames(1);
    EXPECT_EQ(e->csgCount, 0);
}

TEST_F(CsgTest, CreateTakesASixteenBitObjectAAndFillsTheTable) {
    int slot = cmd(KindCreate, "cCSG", 65536 + 3, 7);
    ASSERT_GE(slot, 0);
    EXPECT_EQ(e->csgs[slot]->objectA, 3);
    EXPECT_EQ(e->csgs[slot]->objectB, 7);
    EXPECT_EQ(e->csgs[slot]->opmode, 1);
    EXPECT_EQ(e->csgs[slot]->active, 0);
    cmd(KindCsg, "settings", float(slot), 65536 + 5, 9.7f, 0.5f);
    EXPECT_EQ(e->csgs[slot]->objectA, 5);
    EXPECT_EQ(e->csgs[slot]->objectB, 9);
    EXPECT_EQ(e->csgs[slot]->opmode, 1) << "p3 0.5 is not 0";
    for (int i = 1; i < kTableSize; ++i) ASSERT_EQ(createCsg(e, 0, 1), i);
    EXPECT_EQ(cmd(KindCreate, "cCSG", 0, 1), -1);
    EXPECT_EQ(e->csgCount, kTableSize);
    int result = 0;
    EXPECT_EQ(dispatch(e, KindCsg, "bogus", 0, 0, 0, 0, 0, &result), CommandUnrecognised);
    EXPECT_EQ(cmd(KindDelete, "cCSG", 998), 1);
    EXPECT_EQ(e->csgCount, kTableSize - 1);
    EXPECT_EQ(dispatch(e, KindCsg, "bogus", 998, 0, 0, 0, 0, &result), CommandRecognised) << "an empty slot ignores";
}

TEST_F(CsgTest, AnEvenCountLeftByShadowsBehindThePairChangesNothing) {
    // Two boxes above and behind the view throw overlapping shadows on a
    // wall behind the pair: the stencil count there is 2 before the CSG
    // counts. Only the parity of what the CSG adds may decide.
    const float kWallColour[4] = {0.8f, 0.8f, 0.8f, 1};
    const Rgb kShadowedWall = {82, 82, 82};
    ASSERT_NE(testscene::addQuad(e, 0, 0, -700, 1000, kWallColour), nullptr);  // slot 2
    ASSERT_NE(addBox(e, 17, 280, -140, 110, kRed), nullptr);                   // slot 3
    ASSERT_NE(addBox(e, 23, 240, -220, 110, kRed), nullptr);                   // slot 4
    ASSERT_NE(addLight(e, 0, 400, 100), nullptr);
    for (int caster = 3; caster <= 4; ++caster) {
        int s = cmd(KindCreate, "cShadow", float(caster), -1);
        cmd(KindShadow, "active", float(s));
        cmd(KindShadow, "defobj", float(s), float(caster), -1);
    }
    // The pair out of the way: the count the shadows leave on the wall.
    a->active = 0;
    b->active = 0;
    drawFrames(1);
    for (int x : {kAOnly, kOverlap, kBOnly}) {
        uint8_t count = 0;
        glReadPixels(x, e->height - 1 - 48, 1, 1, GL_STENCIL_INDEX, GL_UNSIGNED_BYTE, &count);
        ASSERT_EQ(count, 2) << "at x " << x;
        ASSERT_TRUE(near(pixel(x, 48), kShadowedWall, 4)) << pixel(x, 48);
    }
    a->active = 1;
    b->active = 1;

    struct Case {
        int opmode;
        Rgb aOnly, overlap, bOnly;
        const char* what;
    } cases[] = {
        {1, kShadowedWall, kRedSeen, kShadowedWall, "intersection over an even count"},
        {0, kRedSeen, kGreenSeen, kShadowedWall, "difference over an even count"},
    };
    for (const Case& c : cases) {
        int slot = newCsg(c.opmode);
        drawFrames(2);
        expectRow(c.aOnly, c.overlap, c.bOnly, c.what);
        cmd(KindDelete, "cCSG", float(slot));
        b->active = 1;
    }
}
