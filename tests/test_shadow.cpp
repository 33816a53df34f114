// Stencil shadows as the viewer sees them: a box between a light and a wall
// darkens the wall where its shadow falls and nowhere else.

#include "core/gl.h"
#include "effects/shadow.h"
#include "test_stencil_scene.h"

using namespace stencilscene;

namespace {

const float kWall[4] = {0.8f, 0.8f, 0.8f, 1};
const float kBlue[4] = {0.2f, 0.4f, 0.9f, 1};

// Points of the 128x96 frame. The view stands 100 above the light, which
// stands right of the box; the box's shadow falls on the wall to the left.
struct At {
    int x, y;
};
const At kInShadow = {30, 62};     // wall, behind the box as the light sees it
const At kLitWall = {104, 48};     // wall right of the box
const At kAboveShadow = {30, 30};  // wall above the shadow
const At kBoxFront = {64, 80};     // the box's lit front face
const At kVolumeOnly = {30, 84};   // wall below the shadow, behind the volume's lower side

// The wall darkened by the default colour (0, 0, 0, 0.6).
const Rgb kWallSeen = {204, 204, 204}, kShadowSeen = {82, 82, 82};

}  // namespace

class ShadowTest : public StencilEffectsTest {
protected:
    cObject* wall = nullptr;
    cObject* box = nullptr;
    cLight* light = nullptr;

    void SetUp() override {
        StencilEffectsTest::SetUp();
        if (HasFatalFailure()) return;
        wall = testscene::addQuad(e, 0, 0, -600, 1000, kWall);  // slot 0
        box = addBox(e, 0, 0, -300, 50, kBlue);                // slot 1
        light = addLight(e, 200, 0, 0);
        ASSERT_TRUE(wall && box && light);
        e->camTranslation[1] = -100;  // the view from above the light
        markViewChanged(e);
    }

    Rgb at(At p) { return pixel(p.x, p.y); }
    bool shadowed(At p) { return near(at(p), kShadowSeen, 4); }
    bool plainWall(At p) { return near(at(p), kWallSeen, 4); }

    // A shadow of the box (slot 1) with its own mesh, switched on and built.
    int boxShadow() {
        int slot = cmd(KindCreate, "cShadow", 1, -1);
        EXPECT_GE(slot, 0);
        cmd(KindShadow, "active", float(slot));
        EXPECT_EQ(cmd(KindStatus, "cShadow", float(slot)), 1);
        cmd(KindShadow, "defobj", float(slot), 1, -1);
        return slot;
    }
};

TEST_F(ShadowTest, ABoxBetweenTheLightAndAWallDarkensTheWallWhereItsShadowFallsAndNowhereElse) {
    drawFrames(1);
    const Rgb boxSeen = at(kBoxFront);
    ASSERT_TRUE(plainWall(kInShadow)) << at(kInShadow);
    boxShadow();
    drawFrames(2);
    EXPECT_TRUE(shadowed(kInShadow)) << at(kInShadow);
    EXPECT_TRUE(plainWall(kLitWall)) << at(kLitWall);
    EXPECT_TRUE(plainWall(kAboveShadow)) << at(kAboveShadow);
    EXPECT_TRUE(plainWall(kVolumeOnly)) << at(kVolumeOnly);
    EXPECT_TRUE(near(at(kBoxFront), boxSeen)) << "the lit face stays as it was: " << at(kBoxFront);
    // The shadow follows the box: moved left, its shadow leaves the view.
    box->position[0] = -200;
    updatePlacement(box);
    box->moved = 1;
    drawFrames(1);
    EXPECT_TRUE(plainWall(kInShadow)) << at(kInShadow);
}

TEST_F(ShadowTest, TheLightIsTakenIntoTheTurnedObjectsOwnSpace) {
    // A box turned a quarter about y or x is the same box: the same shadow.
    boxShadow();
    const float turns[][3] = {{0, 90, 0}, {90, 0, 0}, {0, -90, 0}};
    for (const auto& r : turns) {
        for (int k = 0; k < 3; ++k) box->rotation[k] = r[k];
        updatePlacement(box);
        box->moved = 1;
        drawFrames(1);
        EXPECT_TRUE(shadowed(kInShadow)) << r[0] << " " << r[1] << ": " << at(kInShadow);
        EXPECT_TRUE(plainWall(kVolumeOnly)) << r[0] << " " << r[1] << ": " << at(kVolumeOnly);
        EXPECT_TRUE(plainWall(kAboveShadow)) << r[0] << " " << r[1] << ": " << at(kAboveShadow);
    }
}

TEST_F(ShadowTest, AnActiveShadowShowsOnlyOnceDefobjOrAMoveBuildsItsVolume) {
    drawFrames(2);  // every moved flag is cleared
    int slot = cmd(KindCreate, "cShadow", 1, -1);
    cmd(KindShadow, "active", float(slot));
    drawFrames(2);
    EXPECT_TRUE(plainWall(kInShadow)) << "nothing built yet: " << at(kInShadow);
    cmd(KindShadow, "defobj", float(slot), 1, -1);
    drawFrames(1);
    EXPECT_TRUE(shadowed(kInShadow)) << at(kInShadow);

    int other = cmd(KindCreate, "cShadow", 1, -1);
    cmd(KindShadow, "active", float(other));
    cmd(KindShadow, "color", float(other), 1, 0, 0, 0.5f);
    cmd(KindDelete, "cShadow", float(slot));
    drawFrames(1);
    EXPECT_TRUE(plainWall(kInShadow)) << at(kInShadow);
    box->moved = 1;  // as after any placement
    drawFrames(1);
    EXPECT_TRUE(near(at(kInShadow), {230, 102, 102}, 4)) << "built by the move, red: " << at(kInShadow);
}

TEST_F(ShadowTest, LightsThatAreOffCastOnlyWithNoLight) {
    int slot = boxShadow();
    light->setActive(false);  // a light change rebuilds every volume
    drawFrames(1);
    EXPECT_TRUE(plainWall(kInShadow)) << "every light off: " << at(kInShadow);
    cmd(KindShadow, "nolight", float(slot), 1);
    box->moved = 1;
    drawFrames(1);
    EXPECT_TRUE(shadowed(kInShadow)) << "noLight set: " << at(kInShadow);
    EXPECT_TRUE(plainWall(kLitWall)) << at(kLitWall);
}

TEST_F(ShadowTest, ShowVolumeCountsOnlyFrontFacesSoTheVolumeItselfShows) {
    int slot = boxShadow();
    cmd(KindShadow, "volume", float(slot), 1);
    drawFrames(1);
    EXPECT_TRUE(shadowed(kVolumeOnly)) << at(kVolumeOnly);
    EXPECT_TRUE(shadowed(kInShadow)) << at(kInShadow);
    EXPECT_TRUE(plainWall(kAboveShadow)) << at(kAboveShadow);
    cmd(KindShadow, "volume", float(slot), 0);
    drawFrames(1);
    EXPECT_TRUE(plainWall(kVolumeOnly)) << at(kVolumeOnly);
}

TEST_F(ShadowTest, TwoShadowsDarkenTheUnionOfTheirVolumesInTheLastSlotsColour) {
    // A second box high on the right throws a small shadow of its own.
    ASSERT_NE(addBox(e, 250, 100, -450, 30, kBlue), nullptr);  // slot 2
    int first = boxShadow();
    int second = cmd(KindCreate, "cShadow", 2, -1);
    cmd(KindShadow, "active", float(second));
    cmd(KindShadow, "defobj", float(second), 2, -1);
    cmd(KindShadow, "color", float(first), 0, 0, 1, 0.9f);
    cmd(KindShadow, "color", float(second), 1, 0, 0, 0.5f);
    drawFrames(1);
    const Rgb red = {230, 102, 102};
    EXPECT_TRUE(near(at(kInShadow), red, 4)) << "the first box's shadow: " << at(kInShadow);
    EXPECT_TRUE(near(pixel(98, 40), red, 4)) << "the second box's shadow: " << pixel(98, 40);
    EXPECT_TRUE(plainWall(kAboveShadow)) << at(kAboveShadow);
}

TEST_F(ShadowTest, AShadowWhoseObjectsAreMissingDrawsNothingAndNeverReadsThem) {
    // A stand-in mesh in slot 2 casts the shadow of the box.
    cObject* standIn = addBox(e, 0, 0, 0, 50, kBlue);
    ASSERT_NE(standIn, nullptr);
    standIn->active = 0;
    int slot = cmd(KindCreate, "cShadow", 1, 2);
    cmd(KindShadow, "active", float(slot));
    cmd(KindShadow, "defobj", float(slot), 1, 2);
    drawFrames(1);
    EXPECT_TRUE(shadowed(kInShadow)) << "the stand-in's silhouette at the box's place: " << at(kInShadow);

    EXPECT_EQ(cmd(KindDelete, "cObject", 2), 1);  // the geometry object
    drawFrames(2);
    EXPECT_TRUE(plainWall(kInShadow)) << at(kInShadow);
    EXPECT_EQ(cmd(KindStatus, "cShadow", float(slot)), 1) << "still on, waiting for its objects";

    cmd(KindShadow, "defobj", float(slot), 1, -1);
    drawFrames(1);
    EXPECT_TRUE(shadowed(kInShadow)) << at(kInShadow);
    EXPECT_EQ(cmd(KindDelete, "cObject", 1), 1);  // the casting object
    drawFrames(2);
    EXPECT_TRUE(plainWall(kInShadow)) << at(kInShadow);

    // Slots that never held an object, far out of range or negative.
    const float missing[][2] = {{1, -1}, {500, -1}, {-7, -1}, {0, 700}, {100000, 3}};
    for (const auto& m : missing) {
        cmd(KindShadow, "defobj", float(slot), m[0], m[1]);
        drawFrames(1);
        int other = cmd(KindCreate, "cShadow", m[0], m[1]);
        cmd(KindShadow, "active", float(other));
        drawFrames(1);
        cmd(KindDelete, "cShadow", float(other));
    }
    EXPECT_TRUE(plainWall(kInShadow)) << at(kInShadow);
}

TEST_F(ShadowTest, ActiveIsRefusedWithoutStencilEffectsALightOrTheGeometryObject) {
    addBox(e, 0, 0, -900, 10, kBlue);  // slots 2 and 3; 2 emptied again below the count
    addBox(e, 0, 0, -900, 10, kBlue);
    deleteObject(e, 2);
    ASSERT_EQ(e->objectCount, 4);
    struct Case {
        const char* what;
        int geometry;
        bool stencil, lights;
    } cases[] = {
        {"stencil effects off", 1, false, true}, {"no light", 1, true, false},
        {"an empty slot", 2, true, true},        {"past the object count", 4, true, true},
        {"far out of range", 30000, true, true},
    };
    for (const Case& c : cases) {
        e->stencilEffects = c.stencil;
        if (!c.lights) destroyLight(e, 0);
        int slot = cmd(KindCreate, "cShadow", 1, float(c.geometry));
        ASSERT_GE(slot, 0);
        cmd(KindShadow, "active", float(slot));
        EXPECT_EQ(cmd(KindStatus, "cShadow", float(slot)), 0) << c.what;
        cmd(KindDelete, "cShadow", float(slot));
        if (!c.lights) light = addLight(e, 200, 0, 0);
    }
    e->stencilEffects = 1;
    int slot = cmd(KindCreate, "cShadow", 1, 3);
    cmd(KindShadow, "active", float(slot));
    EXPECT_EQ(cmd(KindStatus, "cShadow", float(slot)), 1) << "all conditions hold";
}

TEST_F(ShadowTest, CommandsSetTheirFieldsAndTheTableHolds999Shadows) {
    int slot = cmd(KindCreate, "cShadow", 1, -1);
    ASSERT_EQ(slot, 0);
    cShadow* s = e->shadows[slot];
    EXPECT_EQ(s->castingObject, 1);
    EXPECT_EQ(s->geometryObject, 1) << "a negative p1 names the casting object";
    EXPECT_EQ(s->length, 100);
    EXPECT_EQ(s->active, 0);
    EXPECT_FLOAT_EQ(s->color[3], 0.6f);
    cmd(KindShadow, "setlen", float(slot), 2.9f);
    EXPECT_EQ(s->length, 2);
    cmd(KindShadow, "color", float(slot), 0.1f, 0.2f, 0.3f, 0.4f);
    EXPECT_FLOAT_EQ(s->color[2], 0.3f);
    EXPECT_FLOAT_EQ(s->color[3], 0.4f);
    cmd(KindShadow, "nolight", float(slot), 0.5f);
    EXPECT_EQ(s->noLight, 1);
    cmd(KindShadow, "volume", float(slot), -1);
    EXPECT_EQ(s->showVolume, 1);
    cmd(KindShadow, "defobj", float(slot), 0, -3);
    EXPECT_EQ(s->castingObject, 0);
    EXPECT_EQ(s->geometryObject, 0);
    cmd(KindShadow, "defobj", float(slot), 1, 0);
    EXPECT_EQ(s->geometryObject, 0);
    int result = 0;
    EXPECT_EQ(dispatch(e, KindShadow, "bogus", float(slot), 0, 0, 0, 0, &result), CommandUnrecognised);
    EXPECT_EQ(dispatch(e, KindShadow, "bogus", 5, 0, 0, 0, 0, &result), CommandRecognised) << "empty slot";

    // New with p1 0 uses object 0's mesh; p1 is taken as a signed 16-bit value.
    int zero = cmd(KindCreate, "cShadow", 1, 0);
    EXPECT_EQ(e->shadows[zero]->geometryObject, 0);
    int wrapped = cmd(KindCreate, "cShadow", 1, 65536 + 1);
    EXPECT_EQ(e->shadows[wrapped]->geometryObject, 1);

    // Delete frees the volume list.
    cmd(KindShadow, "active", float(slot));
    cmd(KindShadow, "defobj", float(slot), 1, -1);
    GLuint list = s->displayList;
    ASSERT_NE(list, 0u);
    EXPECT_TRUE(glIsList(list));
    EXPECT_EQ(cmd(KindDelete, "cShadow", float(slot)), 1);
    EXPECT_FALSE(glIsList(list));
    EXPECT_EQ(cmd(KindStatus, "cShadow", float(slot)), 0);

    for (int i = 0; i < kTableSize - 2; ++i) ASSERT_GE(createShadow(e, 1, 1), 0);
    EXPECT_EQ(e->shadows[kTableSize - 1] != nullptr, true) << "the 999th slot is used";
    EXPECT_EQ(cmd(KindCreate, "cShadow", 1, 1), -1);
    EXPECT_EQ(e->shadowCount, kTableSize);
    drawFrames(1);
}

TEST_F(ShadowTest, VolumesExtrudeEveryLitEdgeWithoutALitNeighbour) {
    // Light at (200, 0, 0); the box at (0, 0, -300) sees it in its +x and +z
    // faces: the silhouette is 6 edges. An open quad facing the light has 4
    // border edges and no inner silhouette; one that sees the light edge-on
    // is not lit at all.
    ASSERT_NE(testscene::addQuad(e, 0, 0, -300, 50, kWall), nullptr);  // slot 2, facing +z
    ASSERT_NE(testscene::addQuad(e, -300, 0, 0, 50, kWall), nullptr);  // slot 3, edge-on
    struct Case {
        const char* what;
        int object;
        int quads;      // from the light at (200, 0, 0)
        int mirrored;   // from a second one at (-200, 0, 0)
    } cases[] = {{"closed box", 1, 6, 6}, {"open quad", 2, 4, 4}, {"edge-on quad", 3, 0, 0}};
    for (const Case& c : cases) {
        int slot = cmd(KindCreate, "cShadow", float(c.object), -1);
        cmd(KindShadow, "active", float(slot));
        int before = e->drawnCount;
        cmd(KindShadow, "defobj", float(slot), float(c.object), -1);
        EXPECT_EQ(e->drawnCount - before, 2 * c.quads) << c.what;
        // Every light casts with noLight, also one that is switched off.
        cLight* second = addLight(e, -200, 0, 0);
        second->setActive(false);
        cmd(KindShadow, "nolight", float(slot), 1);
        before = e->drawnCount;
        e->shadows[slot]->buildVolumes();
        EXPECT_EQ(e->drawnCount - before, 2 * (c.quads + c.mirrored)) << c.what << " with two lights";
        destroyLight(e, 1);
        cmd(KindDelete, "cShadow", float(slot));
    }
}
