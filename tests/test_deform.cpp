// Deform animation: the stated step per tick for scale, fade, spin and move,
// its timing, and an object that goes away under it.
#include <cmath>

#include "animation/deform.h"
#include "command/dispatch.h"
#include "scene/object.h"
#include "test_command_fixture.h"
#include "test_object_draw_scene.h"

namespace {

// Exercises deform animations on a loaded cube through ring commands, then checks the cube's
// vertices, part alpha, rotation and position. The fixture binds deform slot 0 to the cube in
// object slot 0. Most tests set the engine clock by hand and call the deform's update directly, so
// the number of steps is exact. Others let whole passes run it, to cover status answers and a
// deleted object.
const float kGrey[4] = {0.5f, 0.5f, 0.5f, 1.0f};

class DeformTest : public CommandTest {
protected:
    cObject* cube = nullptr;
    cDeform* d = nullptr;

    void SetUp() override {
        CommandTest::SetUp();
        // A fatal ASSERT in the base SetUp returns from that function only, so without this check
        // the code below would use an engine that may not exist.
        if (HasFatalFailure()) return;
        ASSERT_EQ(run(KindLoad, "cube"), 0);  // 100 units wide, corners at +-50
        cube = e->objects[0];
        // A deform holds still while its object is inactive, so no tick would change anything
        // without this.
        cube->active = 1;
        int slot = run(KindCreate, "cDeform", 0);
        ASSERT_EQ(slot, 0);
        d = e->deforms[0];
    }

    // Reaches deform slot 0 only; tests with a second deform call run themselves. A failed ASSERT
    // here leaves this helper, not the calling test.
    void command(const char* name, float p1 = 0, float p2 = 0, float p3 = 0, float p4 = 0) {
        ASSERT_EQ(run(KindDeform, name, 0, p1, p2, p3, p4), 0);
    }

    // One tick now: the deform's next tick is due at once.
    void tick() {
        e->tickNow = uint32_t(d->nextUpdate);
        d->update();
    }

    // The largest |coordinate| on one axis over the cube's vertices.
    float extent(int axis) {
        float m = 0;
        // Positions are packed x, y, z, so starting at the axis and stepping by 3 visits one
        // coordinate per vertex. No vertices gives 0.
        for (const Mesh& mesh : cube->meshes)
            for (size_t i = axis; i < mesh.positions.size(); i += 3) m = std::fmax(m, std::fabs(mesh.positions[i]));
        return m;
    }
};

TEST_F(DeformTest, EachTickChangesScaleAlphaAngleAndPositionByItsStep) {
    command("scale", 1, 1, 1, 0.01f);
    command("blend", 0, 0, 0, -0.01f);
    command("spin", 0, 5, 2);
    command("position", 3, 0, 1);
    cube->rotation[1] = 10;
    cube->position[0] = 100, cube->position[2] = -300;
    const float rgb[3] = {cube->meshes[0].parts[0].diffuse[0], cube->meshes[0].parts[0].diffuse[1],
                          cube->meshes[0].parts[0].diffuse[2]};
    command("active", 1);
    d->active = 1;  // the ring's own pass may already have ticked: count from here
    // Baselines are read after activation because a pass may already have stepped them; startScale
    // can therefore be more than 1.
    const float start[4] = {extent(0), cube->meshes[0].parts[0].diffuse[3], cube->rotation[1], cube->position[0]};
    const float startScale = d->scale[0];
    const float startZ = cube->position[2], startRz = cube->rotation[2];

    tick();
    EXPECT_FLOAT_EQ(d->scale[0], startScale + 0.01f);
    // The factor is stepped before it multiplies the vertices: from 50 and 1, the first tick gives
    // 50 x 1.01 = 50.5.
    EXPECT_NEAR(extent(0), start[0] * (startScale + 0.01f), 1e-3f);
    EXPECT_FLOAT_EQ(cube->meshes[0].parts[0].diffuse[3], start[1] - 0.01f);
    EXPECT_FLOAT_EQ(cube->rotation[1], start[2] + 5);
    EXPECT_FLOAT_EQ(cube->rotation[2], startRz - 2) << "stored z turns the other way";
    EXPECT_FLOAT_EQ(cube->position[0], start[3] + 3);
    EXPECT_FLOAT_EQ(cube->position[2], startZ - 1) << "+1 along command z lowers stored z";
    EXPECT_FLOAT_EQ(cube->modelMatrix[12], cube->position[0]) << "placement rebuilt";
    for (int k = 0; k < 3; ++k) EXPECT_FLOAT_EQ(cube->meshes[0].parts[0].diffuse[k], rgb[k]) << "colour unchanged";

    // The second tick compounds the scale: x 1.01 then x 1.02 from 1, 1, 1.
    const float afterOne = extent(0);
    tick();
    // The factor applies to the already scaled vertices, so 50.5 x 1.02 = 51.51, not 50 x 1.02 =
    // 51.
    EXPECT_NEAR(extent(0), afterOne * (startScale + 0.02f), 1e-3f);
    EXPECT_FLOAT_EQ(cube->meshes[0].parts[0].diffuse[3], start[1] - 0.02f);
    EXPECT_FLOAT_EQ(cube->rotation[1], start[2] + 10);
    EXPECT_FLOAT_EQ(cube->position[0], start[3] + 6);
    EXPECT_EQ(cube->alpha, 1) << "alpha below 1: drawn in the second pass";
    EXPECT_EQ(cube->meshes[0].parts[0].transparent, 1);
    EXPECT_EQ(cube->moved, 1);
}

TEST_F(DeformTest, ScaleFromOneGrowsAndAZeroFactorFlattensItsAxis) {
    command("scale", 1, 0, 1, 0.01f);
    // Set directly instead of by command, so no pass can tick first and the extents start at
    // exactly 50.
    d->active = 1;
    tick();
    EXPECT_NEAR(extent(0), 50 * 1.01f, 1e-3f);
    EXPECT_EQ(extent(1), 0.0f);
    EXPECT_EQ(d->scale[1], 0.0f) << "a zero factor stays zero";
    tick();
    EXPECT_NEAR(extent(0), 50 * 1.01f * 1.02f, 1e-3f);
    // Both axes reach 51.51, which the box check below truncates to 51, for a width of 102.
    EXPECT_NEAR(extent(2), 50 * 1.01f * 1.02f, 1e-3f);
    // Boxes are rebuilt from the vertices, truncated to whole units.
    EXPECT_FLOAT_EQ(cube->worldBox[1][0] - cube->worldBox[0][0], 2 * std::trunc(50 * 1.01f * 1.02f));
    EXPECT_FLOAT_EQ(cube->worldBox[0][1] - cube->worldBox[2][1], 0.0f);
}

TEST_F(DeformTest, TicksRunAtTheIntervalAndOnlyForAnActiveObject) {
    command("spin", 0, 5, 0);
    command("speed", 20);
    d->active = 1;
    uint32_t t0 = uint32_t(d->nextUpdate);
    float ry = cube->rotation[1];
    e->tickNow = t0;
    d->update();
    e->tickNow = t0 + 19;
    d->update();
    EXPECT_FLOAT_EQ(cube->rotation[1], ry + 5) << "no second tick before 20 ms";
    e->tickNow = t0 + 20;
    d->update();
    EXPECT_FLOAT_EQ(cube->rotation[1], ry + 10);

    // An inactive object holds the deform, and its next tick stays put.
    cube->active = 0;
    int32_t next = d->nextUpdate;
    e->tickNow = t0 + 100;
    d->update();
    EXPECT_EQ(d->nextUpdate, next);
    EXPECT_FLOAT_EQ(cube->rotation[1], ry + 10);
    cube->active = 1;
    // The clock is several 20 ms intervals past the due time, yet one update makes one step:
    // missed ticks are not caught up.
    d->update();
    EXPECT_FLOAT_EQ(cube->rotation[1], ry + 15);

    // "object" names the object and the interval in one command.
    command("object", 3, 50);
    EXPECT_EQ(d->object, 3);
    EXPECT_EQ(d->interval, 50);
}

TEST_F(DeformTest, PlaysThroughTheUpdatePassAndAnswersStatus) {
    command("spin", 0, 0, 1);
    EXPECT_EQ(run(KindStatus, "cDeform", 0), 0);
    command("active", 1);
    EXPECT_EQ(run(KindStatus, "cDeform", 0), 1);
    // Read after the commands, whose own passes may already have turned the cube.
    float rz = cube->rotation[2];
    for (int i = 0; i < 10; ++i) drain();  // one 10 ms tick per pass
    EXPECT_FLOAT_EQ(cube->rotation[2], rz - 10);
    // Starts at a value no answer here gives, so the 0 below must have been written by the
    // dispatch.
    int result = 5;
    EXPECT_EQ(dispatch(e, KindDeform, "spin", 7, 1, 1, 1, 0, &result), CommandRecognised) << "empty slot";
    EXPECT_EQ(result, 0);
    EXPECT_EQ(dispatch(e, KindDeform, "wobble", 0, 1, 1, 1, 0, &result), CommandUnrecognised);
    EXPECT_EQ(run(KindDelete, "cDeform", 0), 1);
    EXPECT_EQ(e->deformCount, 0);
    EXPECT_EQ(run(KindStatus, "cDeform", 0), 0);
}

TEST_F(DeformTest, DeletedObjectStopsTheDeformAndANewOneInItsSlotIsLeftAlone) {
    command("position", 1, 0, 0);
    command("scale", 1, 1, 1, 0.1f);
    command("blend", 0, 0, 0, -0.1f);
    command("active", 1);
    drain();
    EXPECT_EQ(run(KindDelete, "cObject", 0), 1);
    // These passes run with the object slot empty, which is where the deform has to notice the
    // loss and stop itself.
    for (int i = 0; i < 5; ++i) drain();
    EXPECT_EQ(run(KindStatus, "cDeform", 0), 0) << "stopped";
    cObject* next = testscene::addQuad(e, 7, 0, -5, 1, kGrey);
    for (int i = 0; i < 5; ++i) drain();
    // A deform still running would have added 1 to x and taken 0.1 off alpha per tick: 12 and 0.5
    // after five.
    EXPECT_FLOAT_EQ(next->position[0], 7.0f);
    EXPECT_FLOAT_EQ(next->meshes[0].parts[0].diffuse[3], 1.0f);
    EXPECT_FLOAT_EQ(next->meshes[0].positions[0], -1.0f);
}

TEST_F(DeformTest, AnObjectWithoutPartsFadesNothingAndDoesNotFault) {
    cObject* empty = testscene::addQuad(e, 0, 0, -5, 1, kGrey);
    // Swapping with an empty vector gives up the storage; clear() would keep the capacity and the
    // old values in it.
    std::vector<MeshPart>().swap(empty->meshes[0].parts);  // no buffer left to read by mistake
    ASSERT_EQ(run(KindCreate, "cDeform", 1), 1);
    // tick() works through d, so from here it drives the second deform.
    d = e->deforms[1];
    EXPECT_EQ(d->object, 1) << "new names the object";
    ASSERT_EQ(run(KindDeform, "blend", 1, 0, 0, 0, -0.5f), 0);
    ASSERT_EQ(run(KindDeform, "scale", 1, 1, 1, 1, 0.5f), 0);
    d->active = 1;
    tick();
    tick();
    empty->meshes.clear();
    tick();
    // Missing parts or meshes do not stop a deform; only its object going away does.
    EXPECT_EQ(d->active, 1);
}

TEST_F(DeformTest, FullTableAnswersMinusOne) {
    // SetUp already took slot 0. Creating directly, without the ring, leaves the clock alone, so
    // the due time below can be compared with tickNow.
    for (int i = 1; i < kTableSize; ++i) ASSERT_EQ(createDeform(e), i);
    EXPECT_EQ(e->deforms[1]->interval, 10);
    EXPECT_EQ(e->deforms[1]->nextUpdate, int32_t(e->tickNow + 10));
    EXPECT_EQ(run(KindCreate, "cDeform", 0), -1);
    EXPECT_EQ(e->deformCount, kTableSize);
}

}  // namespace
