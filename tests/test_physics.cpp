// Rigid bodies and the world step: bodies sized from the object's box, the
// clock clamp of the first step, falling and resting, and the angle read-back.
#include <gtest/gtest.h>

#include <btBulletDynamicsCommon.h>

#include <cmath>
#include <memory>

#include "core/engine.h"
#include "physics/body.h"
#include "physics/world.h"
#include "platform/platform.h"
#include "scene/object.h"

namespace {

// Millisecond counter behind the fake clock. fakeSleep moves it on instead of waiting, so the step
// lengths come from the test and not from how fast the machine runs.
uint32_t gFakeTick = 0;
uint32_t fakeTicks() { return gFakeTick; }
void fakeSleep(uint32_t ms) { gFakeTick += ms; }

// Writes the 8 box corners in the object's corner order.
void setBox(cObject* o, float x0, float y0, float z0, float x1, float y1, float z1) {
    // The first four corners lie on the z1 face and the last four on the z0 face, both in the
    // order upper left, upper right, lower right, lower left. Corners i and i + 4 therefore differ
    // in z only.
    const float c[8][3] = {{x0, y1, z1}, {x1, y1, z1}, {x1, y0, z1}, {x0, y0, z1},
                           {x0, y1, z0}, {x1, y1, z0}, {x1, y0, z0}, {x0, y0, z0}};
    for (int i = 0; i < 8; ++i)
        for (int a = 0; a < 3; ++a) o->localBox[i][a] = c[i][a];
}

class PhysicsTest : public ::testing::Test {
protected:
    std::unique_ptr<cEngine> engine = std::make_unique<cEngine>();
    cEngine* e = engine.get();
    // Owns the test objects. It is declared after engine, so member destruction also frees the
    // objects before the engine they were built with.
    std::vector<std::unique_ptr<cObject>> objects;

    void SetUp() override {
        createWorld(e, 0, -1000, 0);
        // gStepClock is global and outlives a test. Without the reset, the first step here would
        // be measured from the last tick of the test before.
        gStepClock = StepClock();
        gFakeTick = 5000;
        platform::setClock(fakeTicks, fakeSleep);
    }
    void TearDown() override {
        objects.clear();  // each object's release takes its body out of the world
        destroyWorld(e);
        platform::setClock(nullptr, nullptr);
    }

    cObject* box(float half, float x, float y, float z, int mass) {
        objects.push_back(std::make_unique<cObject>(e));
        cObject* o = objects.back().get();
        setBox(o, -half, -half, -half, half, half, half);
        // The position has to be set before addBody, which places the body from it. A later change
        // to position does not reach the body.
        o->position[0] = x, o->position[1] = y, o->position[2] = z;
        addBody(o, 1.0f, mass);
        return o;
    }

    // Mass 0 makes the slab static. It stays at the origin with a half height of 20, so its top
    // face is at y = 20.
    cObject* floorSlab() {
        objects.push_back(std::make_unique<cObject>(e));
        cObject* o = objects.back().get();
        setBox(o, -1000, -20, -1000, 1000, 20, 1000);
        addBody(o, 1.0f, 0);
        return o;
    }

    // The tick moves before each stepWorld call, so a call sees ms milliseconds since the one
    // before it.
    void step(int count, uint32_t ms = 16) {
        for (int i = 0; i < count; ++i) {
            gFakeTick += ms;
            stepWorld(e);
        }
    }
};

TEST_F(PhysicsTest, BodyTakesHalfExtentsFromTheBoxTimesScale) {
    objects.push_back(std::make_unique<cObject>(e));
    cObject* o = objects.back().get();
    // The box is off centre on purpose: the half extents must come from the corner distances, not
    // from a single corner. With scale 0.5 they are 40 * 0.5 / 2 = 10, 10 * 0.5 / 2 = 2.5 and 8 *
    // 0.5 / 2 = 2.
    setBox(o, -10, -4, -3, 30, 6, 5);  // 40 x 10 x 8
    addBody(o, 0.5f, 2);
    ASSERT_NE(o->body, nullptr);
    ASSERT_NE(o->shape, nullptr);
    // Bullet stores a box's half extents reduced by the collision margin. This getter adds the
    // margin back, which gives the size the shape was made with.
    btVector3 half = static_cast<btBoxShape*>(o->shape)->getHalfExtentsWithMargin();
    EXPECT_NEAR(half.x(), 10.0f, 1e-4);
    EXPECT_NEAR(half.y(), 2.5f, 1e-4);
    EXPECT_NEAR(half.z(), 2.0f, 1e-4);
    EXPECT_EQ(o->isStatic, 0);
    EXPECT_FLOAT_EQ(o->body->getInvMass(), 0.5f);
    EXPECT_EQ(e->world->getNumCollisionObjects(), 1);
}

TEST_F(PhysicsTest, MassZeroIsStaticAndWithoutWorldNothingHappens) {
    cObject* still = box(10, 0, 0, 0, 0);
    EXPECT_EQ(still->isStatic, 1);
    EXPECT_TRUE(still->body->isStaticObject());

    cEngine bare;  // no world
    cObject loose(&bare);
    setBox(&loose, -1, -1, -1, 1, 1, 1);
    addBody(&loose, 1.0f, 1);
    EXPECT_EQ(loose.body, nullptr);
    EXPECT_EQ(loose.shape, nullptr);
}

// The body goes with its object: released explicitly (delete, clearScene) or
// when the object itself is destroyed.
TEST_F(PhysicsTest, ReleasingTheObjectTakesItsBodyOutOfTheWorld) {
    cObject* o = box(10, 0, 100, 0, 1);
    box(10, 0, 300, 0, 1);
    ASSERT_EQ(e->world->getNumCollisionObjects(), 2);
    o->releaseObject();
    EXPECT_EQ(o->body, nullptr);
    EXPECT_EQ(o->shape, nullptr);
    EXPECT_EQ(e->world->getNumCollisionObjects(), 1);
    o->releaseObject();  // twice is harmless
    EXPECT_EQ(e->world->getNumCollisionObjects(), 1);

    objects.pop_back();
    EXPECT_EQ(e->world->getNumCollisionObjects(), 0);
    step(5);  // the world steps on without the freed body
}

// The first step has no previous time, the tick counter wraps, and a window
// drag can stall the loop: each must advance the world by one fixed step,
// never by NaN or a jump.
TEST_F(PhysicsTest, OddStepLengthsAdvanceOneFixedStep) {
    // The plain difference now - previous is 3000000000 in the first case, -4294966900 in the
    // second and 599000 in the third, so none of them can serve as a step length.
    struct Case {
        const char* what;
        double previous;
        uint32_t now;
    } cases[] = {
        {"first step after start", 0, 3000000000u},
        {"tick wrap", 4294967000.0, 100},
        {"long stall", 1000, 600000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case gets a new world and a box at rest, otherwise the speed from the case before
        // would add up. The objects go first because their release needs the world.
        objects.clear();
        destroyWorld(e);
        createWorld(e, 0, -1000, 0);
        cObject* o = box(10, 0, 5000, 0, 1);
        gStepClock.previous = c.previous;
        gFakeTick = c.now;
        stepWorld(e);
        EXPECT_TRUE(std::isfinite(gStepClock.lastStep));
        EXPECT_GT(gStepClock.lastStep, 0.0f);
        EXPECT_LE(gStepClock.lastStep, 1.0f);
        btVector3 v = o->body->getLinearVelocity();
        // One step of 1/60 s at gravity 1000 gives about -16.7. Two steps would give -33.3 and
        // none 0, both far outside the tolerance of 0.5.
        EXPECT_NEAR(v.y(), -1000.0f / 60.0f, 0.5f);  // exactly one step of gravity
    }
}

TEST_F(PhysicsTest, DynamicBoxFallsAndRestsOnTheFloorWhileTheFloorStays) {
    cObject* slab = floorSlab();
    cObject* cube = box(30, 100, 800, -50, 1);
    float slabMatrix[16];
    for (int k = 0; k < 16; ++k) slabMatrix[k] = slab->modelMatrix[k];

    // About half a second of free fall covers roughly 120 units, so the box is still well above
    // the slab when its position is first read.
    step(30);
    syncFromBody(cube);
    EXPECT_LT(cube->position[1], 800.0f) << "the box falls";
    // The lower face has 750 units to fall, which takes about 1.2 seconds. The remaining steps let
    // the box come to rest.
    step(600);  // ten simulated seconds
    syncFromBody(cube);
    syncFromBody(slab);

    EXPECT_NEAR(cube->position[1], 20.0f + 30.0f, 2.0f) << "resting on the top face";
    EXPECT_NEAR(cube->position[0], 100.0f, 1.0f);
    EXPECT_NEAR(cube->position[2], -50.0f, 1.0f);
    EXPECT_LT(cube->body->getLinearVelocity().length(), 1.0f);
    // Exact equality is meant: syncing a static object must write nothing, not even a rounded copy
    // of the same matrix.
    for (int k = 0; k < 16; ++k) EXPECT_EQ(slab->modelMatrix[k], slabMatrix[k]) << k;
    EXPECT_EQ(slab->position[1], 0.0f);
    btVector3 origin = slab->body->getWorldTransform().getOrigin();
    EXPECT_EQ(origin.length(), 0.0f);
}

TEST_F(PhysicsTest, SyncReadsBackKnownRotationsAndMatchesTheBodyMatrix) {
    // The y angles stay within 90 degrees either way. Beyond that the same rotation has a second
    // set of angles, and the read-back could not be compared number by number.
    const float angles[][3] = {{0, 0, 0}, {30, 0, 0}, {0, 45, 0}, {0, 0, -60}, {20, -35, 70}, {-80, 10, 150}};
    for (const auto& a : angles) {
        SCOPED_TRACE(testing::Message() << a[0] << ", " << a[1] << ", " << a[2]);
        cObject* o = box(5, 1, 2, 3, 1);
        btQuaternion q;
        const float d = 3.14159265359f / 180.0f;
        q.setEulerZYX(a[2] * d, a[1] * d, a[0] * d);  // Rz * Ry * Rx
        btTransform t(q, btVector3(7, -8, 9));
        o->body->setWorldTransform(t);
        // Cleared so that the 1 expected below can only come from syncFromBody.
        o->moved = 0;
        syncFromBody(o);
        EXPECT_NEAR(o->rotation[0], a[0], 1e-3);
        EXPECT_NEAR(o->rotation[1], a[1], 1e-3);
        EXPECT_NEAR(o->rotation[2], a[2], 1e-3);
        EXPECT_EQ(o->position[0], 7.0f);
        EXPECT_EQ(o->position[1], -8.0f);
        EXPECT_EQ(o->position[2], 9.0f);
        EXPECT_EQ(o->moved, 1);
        btScalar m[16];
        t.getOpenGLMatrix(m);
        for (int k = 0; k < 16; ++k) EXPECT_NEAR(o->modelMatrix[k], m[k], 1e-4) << k;
    }
}

TEST_F(PhysicsTest, StraightUpAndDownPitchStaysFinite) {
    float out[3];
    const float s = std::sqrt(0.5f);
    // The sine of the middle angle comes out as about 1.0000002 here. An arcsine of a value above
    // 1 is NaN, so the conversion has to limit it first.
    quaternionToDegrees(0, s * 1.0000001f, 0, s * 1.0000001f, out);  // 90 degrees about y, slightly over unit
    for (float v : out) EXPECT_TRUE(std::isfinite(v));
    EXPECT_NEAR(out[1], 90.0f, 1e-2);
}

TEST_F(PhysicsTest, MovingAnObjectDoesNotMoveItsBody) {
    cObject* o = box(5, 10, 20, 30, 1);
    o->position[0] = 500;  // as the "position" command would
    syncFromBody(o);
    EXPECT_EQ(o->position[0], 10.0f);
    // For a static object the sync leaves position alone, so it keeps 500 although its body was
    // created at 10.
    cObject* still = box(5, 10, 20, 30, 0);
    still->position[0] = 500;
    syncFromBody(still);
    EXPECT_EQ(still->position[0], 500.0f) << "static objects are not touched";
}

}  // namespace
