// The demonstration scene built at start-up from the data folder.
#include <gtest/gtest.h>

#include <btBulletDynamicsCommon.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "app/engine_life.h"
#include "core/camera.h"
#include "engine_fixture.h"
#include "lighting/light.h"
#include "physics/body.h"
#include "physics/builtin_scene.h"
#include "physics/world.h"
#include "platform/platform.h"
#include "scene/object.h"

namespace {

// Checks the start-up room of three static planes and 256 boxes: its contents, its placement, its
// motion and how a seed decides it. Planes take the first object slots and boxes the ones after,
// which the slot loops rely on. The fixtures start an engine for each test, while the seed tests
// start and stop their own or need none. The motion tests replace the platform clock with a
// simulated one that they advance by hand, so the machine's pace does not matter; that clock, the
// step clock and the seed's environment variable are process-wide and have to be put back or
// reset.
constexpr int kPlanes = 3, kBoxes = 256;
// A run in which a box leaves over an open edge of the room and drifts back
// under the floor as it falls: a check of end positions alone takes it for
// one that went through.
constexpr uint32_t kSeed = 5;

class BuiltinSceneTest : public EngineTest {
protected:
    // The fixture's SetUp calls this for its start. seedGiven makes the seed count, so a
    // QUORVAL_SEED in the environment cannot change the room under test.
    StartOptions options() override {
        StartOptions o = EngineTest::options();
        o.builtinScene = true;
        o.seed = kSeed;
        o.seedGiven = true;
        return o;
    }
    // Slots 0 to 2 are planes, 3 to 258 boxes.
    static bool isPlane(int slot) { return slot < kPlanes; }
};

TEST_F(BuiltinSceneTest, FillsObjectSlotsAndOneLight) {
    ASSERT_EQ(e->objectCount, kPlanes + kBoxes);
    for (int i = 0; i < kPlanes + kBoxes; ++i) {
        SCOPED_TRACE(i);
        cObject* o = e->objects[i];
        // Fatal, unlike the checks after it, because the following lines dereference the object;
        // the same goes for the body below.
        ASSERT_NE(o, nullptr);
        EXPECT_EQ(o->active, 1);
        EXPECT_EQ(o->unlit, 0);
        EXPECT_GT(o->meshCount, 0) << "model " << o->name << " loaded";
        EXPECT_STREQ(o->name, isPlane(i) ? "floor" : "cube");
        ASSERT_NE(o->body, nullptr);
        EXPECT_EQ(o->isStatic, isPlane(i) ? 1 : 0);
        EXPECT_FLOAT_EQ(o->body->getRestitution(), 1.0f);
        EXPECT_NE(o->meshes[0].parts[0].baseTexture, 0) << "textured with Plain";
    }
    EXPECT_EQ(e->lightCount, 1);
    ASSERT_NE(e->lights[0], nullptr);
    EXPECT_EQ(e->lights[0]->active, 1);
    EXPECT_EQ(e->lights[0]->position[2], 8000.0f) << "a free light stores z negated";
    EXPECT_EQ(e->lights[0]->diffuse[0], 1.0f);
    EXPECT_EQ(e->lights[0]->ambient[1], 0.5f);
}

// The walls' and boxes' bodies stand where they are drawn: the box around a
// body in the world is the box around the drawn object.
TEST_F(BuiltinSceneTest, BodiesStandWhereTheObjectsAreDrawn) {
    for (int i = 0; i < kPlanes + kBoxes; ++i) {
        SCOPED_TRACE(i);
        const cObject* o = e->objects[i];
        btVector3 lo, hi;
        o->body->getAabb(lo, hi);
        // Starts inside out, so the first corner sets both bounds. The extremes of the turned
        // box's corners give the axis-aligned box that Bullet reports for the body.
        float drawnLo[3] = {1e9f, 1e9f, 1e9f}, drawnHi[3] = {-1e9f, -1e9f, -1e9f};
        for (const auto& corner : o->worldBox)
            for (int a = 0; a < 3; ++a) {
                drawnLo[a] = std::fmin(drawnLo[a], corner[a]);
                drawnHi[a] = std::fmax(drawnHi[a], corner[a]);
            }
        for (int a = 0; a < 3; ++a) {
            EXPECT_NEAR(lo[a], drawnLo[a], 0.5f) << "axis " << a;
            EXPECT_NEAR(hi[a], drawnHi[a], 0.5f) << "axis " << a;
        }
    }
}

TEST_F(BuiltinSceneTest, SetsTheViewAndTheWorld) {
    EXPECT_EQ(e->moveStep, 30.0f);
    EXPECT_EQ(e->keyboardControl, 1);
    EXPECT_EQ(e->fov, 45.0f);
    EXPECT_EQ(e->focus, -2);
    EXPECT_EQ(e->camTranslation[1], -2000.0f);
    EXPECT_EQ(e->camTranslation[2], -2000.0f);
    EXPECT_EQ(e->camRotation[0], 40.0f);
    EXPECT_FLOAT_EQ(e->clearColor[1], 0.3f);
    EXPECT_FLOAT_EQ(e->clearColor[2], 0.5f);
    EXPECT_EQ(e->world->getGravity().y(), -1000.0f);
}

TEST_F(BuiltinSceneTest, PlanesFormAFloorAndTwoWalls) {
    // Degrees about x, y and z: the floor lies flat, one wall is turned about z and the other
    // about x. Both walls are centred 1000 up and 1000 out from the floor's middle.
    const float rotations[3][3] = {{0, 0, 0}, {0, 0, -90}, {90, 0, 0}};
    const float positions[3][3] = {{0, 0, 0}, {-1000, 1000, 0}, {0, 1000, -1000}};
    for (int k = 0; k < kPlanes; ++k)
        for (int a = 0; a < 3; ++a) {
            EXPECT_EQ(e->objects[k]->rotation[a], rotations[k][a]);
            EXPECT_EQ(e->objects[k]->position[a], positions[k][a]);
        }
    const MeshPart& p = e->objects[0]->meshes[0].parts[0];
    EXPECT_EQ(p.ambient[0], 0.5f);
    EXPECT_EQ(p.specular[0], 1.0f);
    EXPECT_EQ(p.shininess[0], 1.0f);
}

TEST_F(BuiltinSceneTest, BoxesAreRandomWithinTheirRanges) {
    int distinct = 0;
    for (int i = kPlanes; i < kPlanes + kBoxes; ++i) {
        SCOPED_TRACE(i);
        const cObject* o = e->objects[i];
        // No step has run yet, so the body still stands at its random start.
        btVector3 start = o->body->getWorldTransform().getOrigin();
        EXPECT_GE(start.x(), -500.0f);
        EXPECT_LT(start.x(), 600.0f);
        EXPECT_GE(start.y(), 1.0f);
        EXPECT_LT(start.y(), 3299.9f);
        // The open and closed ends are swapped against x: negating a value from [-500, 600) gives
        // (-600, 500].
        EXPECT_GT(start.z(), -600.0f);
        EXPECT_LE(start.z(), 500.0f);
        EXPECT_NEAR(o->localBox[1][0] - o->localBox[0][0], 60.0f, 1.0f) << "the 100-unit cube scaled by 0.6";
        const MeshPart& p = o->meshes[0].parts[0];
        for (int c = 0; c < 3; ++c) {
            EXPECT_GE(p.diffuse[c], 0.0f);
            // Colours may exceed 1, so the upper bound is not a slip.
            EXPECT_LT(p.diffuse[c], 1.1f);
        }
        EXPECT_EQ(p.diffuse[3], 1.0f);
        EXPECT_FLOAT_EQ(p.specular[0], 0.1f);
        EXPECT_EQ(o->body->getLinearDamping(), 0.0f);
        EXPECT_FLOAT_EQ(o->body->getInvMass(), 1.0f);
        // Compares red alone with the first box's red. The first box never counts, so 255 is the
        // most this can reach.
        if (p.diffuse[0] != e->objects[kPlanes]->meshes[0].parts[0].diffuse[0]) ++distinct;
    }
    EXPECT_GT(distinct, 200) << "colours differ from box to box";
}

namespace virtualclock {
// Milliseconds, shared by the motion tests and never set back, so time only runs forward from one
// test to the next.
uint32_t now = 100000;
uint32_t ticks() { return now; }
// Advances the time instead of waiting, so code that sleeps until a moment still gets there.
void sleep(uint32_t ms) { now += ms; }
}  // namespace virtualclock

// Twenty simulated seconds of elastic bouncing. No box passes through the
// floor: none crosses the slab's bottom face while well inside its edges.
// Boxes that leave over an open edge of the room fall past it outside, and
// may drift back under it as they fall: they are no concern here.
TEST_F(BuiltinSceneTest, BoxesBounceOnTheFloorWithoutPassingThrough) {
    // A fresh step clock drops whatever was measured against the real clock before the simulated
    // one is installed.
    gStepClock = StepClock();
    platform::setClock(virtualclock::ticks, virtualclock::sleep);
    // The walls stand 1000 from the middle, so 950 leaves out a strip of 50 along the floor's
    // edges, where a box may rightly tip over.
    const float bottom = -20.0f, inside = 950.0f;
    // Indexed by object slot, so the first three entries stay unused.
    std::vector<float> previous(kPlanes + kBoxes);
    for (int i = kPlanes; i < kPlanes + kBoxes; ++i) previous[size_t(i)] = e->objects[i]->position[1];
    int moved = 0, landed = 0;
    for (int pass = 0; pass < 1200; ++pass) {
        // 1200 passes of 16 ms make 19.2 seconds.
        virtualclock::now += 16;
        stepWorld(e);
        for (int i = kPlanes; i < kPlanes + kBoxes; ++i) {
            btVector3 p = e->objects[i]->body->getWorldTransform().getOrigin();
            bool overFloor = std::fabs(p.x()) < inside && std::fabs(p.z()) < inside;
            // Only the step that crosses the bottom face counts. Going from -10 to -35 at x = 100
            // fails; a box already at -35 outside that drifts to x = 900 at -60 does not, since
            // its previous height was below too.
            if (overFloor && previous[size_t(i)] >= bottom && p.y() < bottom)
                ADD_FAILURE() << "box " << i << " passed through the floor at pass " << pass << " (seed " << kSeed
                              << ")";
            // A snapshot at about 9.6 seconds, not a running count. A box lying flat has its
            // centre near 50, so 80 allows 30 above that.
            if (overFloor && p.y() < 80.0f && pass == 600) ++landed;
            // Updated for boxes outside the floor as well; otherwise one that fell outside would
            // look like a crossing when it drifts back under.
            previous[size_t(i)] = p.y();
        }
        // The rest of the body runs once, after 61 passes or 976 ms.
        if (pass != 60) continue;
        for (int i = kPlanes; i < kPlanes + kBoxes; ++i) {
            cObject* o = e->objects[i];
            btVector3 p = o->body->getWorldTransform().getOrigin();
            // Relies on position keeping the start height while the body moves.
            if (std::fabs(p.y() - o->position[1]) > 1.0f) ++moved;
        }
    }
    // Nothing between the two setClock calls may leave the test early, so only non-fatal checks
    // belong there; otherwise later tests would run on the simulated clock.
    platform::setClock(nullptr, nullptr);
    // 256 * 9 / 10 is 230 in whole numbers, so at least 231 boxes must have moved.
    EXPECT_GT(moved, kBoxes * 9 / 10) << "after one second nearly every box is on the move";
    EXPECT_GT(landed, 0) << "boxes reach the floor";
    // The static planes must stand where they began after all the impacts.
    for (int k = 0; k < kPlanes; ++k) {
        btVector3 origin = e->objects[k]->body->getWorldTransform().getOrigin();
        EXPECT_EQ(origin.y(), k == 0 ? 0.0f : 1000.0f);
    }
}

// A box many times faster than any in the demo room moves five times the
// floor's and its own thickness together in one step: the sweep stops it at
// the floor, where a plain step would put it clean below and let it fall on.
class SweptBoxTest : public EngineTest {};

TEST_F(SweptBoxTest, AFastBoxStopsAtTheFloorInsteadOfPassingIt) {
    // This fixture starts without the demonstration scene, so these two objects are the only ones
    // the test puts into the world.
    cObject* floor = e->objects[createObject(e, "floor")];
    ASSERT_GT(floor->meshCount, 0) << "the floor model from the data folder";
    addBody(floor, 1.0f, 0);
    cObject* box = e->objects[createObject(e, "cube")];
    // Scale and height are set and the placement updated before addBody, so that the body is made
    // for the box as it will stand.
    box->scaleObject(0.6f, 0.6f, 0.6f);
    box->position[1] = 300.0f;
    updatePlacement(box);
    addBody(box, 1.0f, 1);
    ASSERT_NE(box->body, nullptr);
    // From 300, one plain step would end near -200, far below the slab's underside at -20.
    box->body->setLinearVelocity(btVector3(0, -30000, 0));  // 500 units a step

    gStepClock = StepClock();
    platform::setClock(virtualclock::ticks, virtualclock::sleep);
    float lowest = 1e9f;
    for (int pass = 0; pass < 30; ++pass) {
        virtualclock::now += 16;
        stepWorld(e);
        // Sampled after every step, because a box that sank in and was pushed out again would pass
        // the final check alone.
        lowest = std::fmin(lowest, box->body->getWorldTransform().getOrigin().y());
    }
    platform::setClock(nullptr, nullptr);
    EXPECT_GT(lowest, 0.0f) << "the box's centre never got below the middle of the slab";
    // The slab's top at 20 plus half the 60-unit box gives 50.
    EXPECT_NEAR(box->body->getWorldTransform().getOrigin().y(), 50.0f, 5.0f) << "it lies on the floor";
}

TEST_F(BuiltinSceneTest, FrameShowsTheRoomOverTheBackground) {
    drawFrames(3);
    // The clear colour 0, 0.3, 0.5 in bytes: 76.5 and 127.5 round to 77 and 128, and near() allows
    // 3 either way.
    Rgb background{0, 77, 128};
    EXPECT_TRUE(near(pixel(kWidth - 2, 2), background)) << pixel(kWidth - 2, 2);
    EXPECT_FALSE(near(pixel(kWidth / 2, kHeight - 5), background)) << "the floor fills the bottom";
    EXPECT_FALSE(near(pixel(kWidth / 2, 10), background)) << "the back wall rises behind it";
}

// The seed decides every box: the same seed gives the same room, another
// seed another one, and QUORVAL_SEED gives it without the option.
TEST(DemoSeedTest, SameSeedSameBoxesAndTheEnvironmentGivesIt) {
    // Starts an engine, copies the first box's position and shuts down again, so each call begins
    // with no engine running. The copy comes before the shutdown, after which the objects must not
    // be read. A failed start is recorded with ADD_FAILURE, as gtest's fatal checks cannot be used
    // in a function that returns a value.
    auto firstBox = [](const StartOptions& o, uint32_t* usedSeed) {
        float where[3] = {-1, -1, -1};
        if (!startEngine(o)) {
            shutdownEngine();
            ADD_FAILURE() << "no engine: is DISPLAY set (Xvfb)?";
            return btVector3(where[0], where[1], where[2]);
        }
        *usedSeed = demoSeed();
        for (int a = 0; a < 3; ++a) where[a] = gEngine->objects[kPlanes]->position[a];
        shutdownEngine();
        return btVector3(where[0], where[1], where[2]);
    };
    // builtinScene keeps its default here, and firstBox reads slot 3, so that default has to build
    // the scene.
    StartOptions o;
    o.placement = {0, 0, 96, 128};
    o.hidden = true;
    o.seed = 7;
    o.seedGiven = true;
    uint32_t used = 0;
    btVector3 a = firstBox(o, &used);
    EXPECT_EQ(used, 7u);
    EXPECT_EQ(firstBox(o, &used), a) << "the same seed replays the same room";
    o.seed = 8;
    EXPECT_NE(firstBox(o, &used), a) << "another seed, another room";

    // o.seed still holds 8, so getting room 7 shows that an option not marked as given is ignored.
    o.seedGiven = false;
    setenv("QUORVAL_SEED", "7", 1);
    EXPECT_EQ(firstBox(o, &used), a);
    EXPECT_EQ(used, 7u);
    o.seed = 8;
    o.seedGiven = true;
    firstBox(o, &used);
    EXPECT_EQ(used, 8u) << "the option wins over the environment";
    unsetenv("QUORVAL_SEED");
}

TEST(DemoSeedTest, OnlyAWholeNumberFromTheEnvironmentIsASeed) {
    // Covers both ends of the 32-bit range and the first value past it, which must be refused and
    // not wrap to 0. The sign, the leading space and the trailing letters are forms that strtoul
    // would accept.
    const struct {
        const char* text;
        bool valid;
        uint32_t seed;
    } cases[] = {{"0", true, 0},          {"4294967295", true, 4294967295u}, {"42", true, 42},
                 {"4294967296", false, 0}, {"-1", false, 0},                 {"12abc", false, 0},
                 {"", false, 0},           {" 5", false, 0},                 {"0x10", false, 0}};
    StartOptions o;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        setenv("QUORVAL_SEED", c.text, 1);
        // No engine is needed: chooseSeed is called directly, with options that give no seed.
        uint32_t seed = chooseSeed(o);
        if (c.valid)
            EXPECT_EQ(seed, c.seed);
        else  // ignored: the calendar time instead
            EXPECT_NEAR(double(seed), double(uint32_t(time(nullptr))), 5.0);
    }
    // Keeps the last case's value from reaching later tests in this process.
    unsetenv("QUORVAL_SEED");
}

class EmptyDataFolderTest : public EngineTest {};

// The engine starts without the scene, and only then is its data folder changed and the scene
// built by hand. Starting with the scene would load the real models and fill the slots first.
TEST_F(EmptyDataFolderTest, MissingModelsStillGiveTheObjects) {
    char pattern[] = "/tmp/quorval-nodata-XXXXXX";
    // mkdtemp writes the final name into the array, so it must be writable and is used as the path
    // afterwards.
    ASSERT_NE(mkdtemp(pattern), nullptr);
    snprintf(e->dataDir, sizeof e->dataDir, "%s/", pattern);
    buildBuiltinScene(e);
    EXPECT_EQ(e->objectCount, kPlanes + kBoxes);
    for (int i = 0; i < kPlanes + kBoxes; ++i) {
        ASSERT_NE(e->objects[i], nullptr);
        EXPECT_EQ(e->objects[i]->meshCount, 0);
        EXPECT_EQ(e->objects[i]->active, 1);
    }
    drawFrames(3);  // an empty-handed scene still runs
    // With no meshes to draw, the middle of the picture shows the clear colour that the scene has
    // set.
    EXPECT_TRUE(near(centre(), Rgb{0, 77, 128}));
    rmdir(pattern);
}

}  // namespace
