// Keyframe paths: keys, Hermite segments, playing, looping, the camera and
// object results, edited key times, and the path overlay.
#include <cmath>

#include "animation/framer.h"
#include "command/dispatch.h"
#include "scene/object.h"
#include "test_command_fixture.h"
#include "test_object_draw_scene.h"

namespace {

const float kGrey[4] = {0.5f, 0.5f, 0.5f, 1.0f};

TEST(FramerHermite, SegmentAtStartMiddleAndEnd) {
    // p0 10, p1 30, tangents 4 and -8: h = (1, 0, 0, 0), (.5, .5, .125, -.125), (0, 1, 0, 0).
    EXPECT_FLOAT_EQ(hermite(10, 30, 4, -8, 0.0f), 10.0f);
    EXPECT_FLOAT_EQ(hermite(10, 30, 4, -8, 0.5f), 5.0f + 15.0f + 0.5f + 1.0f);
    EXPECT_FLOAT_EQ(hermite(10, 30, 4, -8, 1.0f), 30.0f);
}

class FramerTest : public CommandTest {
protected:
    cFramer* framer(int slot) { return e->framers[slot]; }

    // Keys (0, 0, 0) at frame 0, (100, 50, -20) at 10 and (200, 0, 40) at 20,
    // rotations (0, 0, 0), (10, 90, 30), (20, 180, 0).
    int threeKeyPath(int object) {
        int slot = run(KindCreate, "cFramer", float(object));
        EXPECT_GE(slot, 0);
        run(KindFramer, "total", float(slot), 3, 10);
        run(KindFramer, "position", float(slot), 1, 100, 50, -20);
        run(KindFramer, "position", float(slot), 2, 200, 0, 40);
        run(KindFramer, "rotation", float(slot), 1, 10, 90, 30);
        run(KindFramer, "rotation", float(slot), 2, 20, 180, 0);
        return slot;
    }

    // One loop pass a frame interval later: one more animation frame.
    void nextFrame() { drain(); }
};

TEST_F(FramerTest, KeysLandWhereAddkeyAndTotalPutThem) {
    struct Case {
        const char* name;
        float p1, p2;
    };
    const Case addkeys[] = {{"addkey", 0, 0}, {"addkey", 50, 0}, {"addkey", 50, 0}};
    int a = run(KindCreate, "cFramer", -1);
    for (const Case& c : addkeys) run(KindFramer, c.name, float(a), c.p1, c.p2);
    cFramer* f = framer(a);
    ASSERT_EQ(f->keyCount, 3);
    EXPECT_EQ(f->keys[1].time, 50);
    EXPECT_EQ(f->keys[2].time, 100);
    run(KindFramer, "start", float(a));
    ASSERT_EQ(f->keyCount, 4) << "start appends the closing key";
    EXPECT_EQ(f->keys[3].time, 101);
    EXPECT_EQ(f->totalFrames, 101);

    // "total" and "totalkeys" are the same command.
    for (const char* name : {"total", "totalkeys"}) {
        int s = run(KindCreate, "cFramer", -1);
        run(KindFramer, name, float(s), 4, 25);
        ASSERT_EQ(framer(s)->keyCount, 4) << name;
        for (int k = 0; k < 4; ++k) EXPECT_EQ(framer(s)->keys[size_t(k)].time, 25 * k) << name;
        EXPECT_EQ(framer(s)->totalFrames, 75);
    }
}

TEST_F(FramerTest, TangentsAndSegmentValuesMatchHandComputedOnes) {
    int s = threeKeyPath(-1);
    run(KindFramer, "start", float(s));
    const cFramer* f = framer(s);
    // Interior key: 0.7 x (next - previous); first and final keys keep zero tangents.
    EXPECT_FLOAT_EQ(f->keys[1].positionTangent[0], 140.0f);
    EXPECT_FLOAT_EQ(f->keys[1].positionTangent[2], 28.0f);
    EXPECT_FLOAT_EQ(f->keys[1].rotationTangent[1], 126.0f);
    for (int k : {0, 2, 3}) EXPECT_EQ(f->keys[size_t(k)].positionTangent[0], 0.0f) << k;

    struct Case {
        int frame;
        float x, y, z, ry;
    };
    const Case cases[] = {
        {0, 0, 0, 0, 0},                                // s = 0 of the first segment
        {5, 50 - 17.5f, 25, -10 - 3.5f, 45 - 15.75f},  // s = 0.5: h3 0.125 x 0, h4 -0.125 x tangent of key 1
        {10, 100, 50, -20, 90},                         // s = 1
        {15, 150 + 17.5f, 25, 10 + 3.5f, 135 + 15.75f},
        {20, 200, 0, 40, 180},
    };
    for (const Case& c : cases) {
        FramerPose p;
        ASSERT_TRUE(f->evaluate(c.frame, &p));
        EXPECT_FLOAT_EQ(p.position[0], c.x) << c.frame;
        EXPECT_FLOAT_EQ(p.position[1], c.y) << c.frame;
        EXPECT_FLOAT_EQ(p.position[2], c.z) << c.frame;
        EXPECT_FLOAT_EQ(p.rotation[1], c.ry) << c.frame;
    }

    // "trimpos" and "trimangle" scale their own tangents, taken at the next start.
    run(KindFramer, "trimpos", float(s), 0.25f);
    run(KindFramer, "trimangle", float(s), 0.5f);
    run(KindFramer, "start", float(s));
    EXPECT_FLOAT_EQ(f->keys[1].positionTangent[0], 50.0f);
    EXPECT_FLOAT_EQ(f->keys[1].rotationTangent[1], 90.0f);
    EXPECT_EQ(f->keyCount, 4);
}

TEST_F(FramerTest, CameraPathPutsTheCameraAtItsKeysAtTheKeyFrames) {
    int s = threeKeyPath(-1);
    run(KindFramer, "start", float(s));  // the same pass plays frame 0
    for (int frame = 0; frame <= 20; ++frame) {
        if (frame > 0) nextFrame();
        if (frame % 10 != 0) continue;
        const FramerKey& k = framer(s)->keys[size_t(frame / 10)];
        SCOPED_TRACE(frame);
        // The camera stands at (x, y, -z): its translation is (-x, -y, z).
        EXPECT_FLOAT_EQ(e->camTranslation[0], -k.position[0]);
        EXPECT_FLOAT_EQ(e->camTranslation[1], -k.position[1]);
        EXPECT_FLOAT_EQ(e->camTranslation[2], k.position[2]);
        EXPECT_FLOAT_EQ(e->camRotation[0], -k.rotation[0]);
        EXPECT_FLOAT_EQ(e->camRotation[1], k.rotation[1]);
        EXPECT_FLOAT_EQ(e->camRotation[2], k.rotation[2]);
        EXPECT_EQ(e->frustumDirty, 0) << "the frame read the moved view back";
    }
    EXPECT_EQ(run(KindStatus, "cCamPX"), -200);
    EXPECT_EQ(run(KindStatus, "cCamPZ"), 40);
    // Without loop the path ends after the last key entered.
    EXPECT_EQ(run(KindStatus, "cFramer", float(s)), 0);
    EXPECT_EQ(framer(s)->frame, 21);
}

TEST_F(FramerTest, ObjectPathStoresZNegatedAndFreeAngleKeepsTheRotation) {
    cObject* o = testscene::addQuad(e, 0, 0, -5, 1, kGrey);
    o->rotation[0] = 7, o->rotation[1] = 8, o->rotation[2] = 9;
    int s = run(KindCreate, "cFramer", 0);
    run(KindFramer, "addkey", float(s));
    run(KindFramer, "position", float(s), 0, 10, 20, 30);
    run(KindFramer, "rotation", float(s), 0, 1, 2, 3);
    run(KindFramer, "addkey", float(s), 5);
    run(KindFramer, "freeangle", float(s), 1);
    o->moved = 0;
    run(KindFramer, "start", float(s));
    EXPECT_FLOAT_EQ(o->position[0], 10);
    EXPECT_FLOAT_EQ(o->position[1], 20);
    EXPECT_FLOAT_EQ(o->position[2], -30);
    EXPECT_FLOAT_EQ(o->rotation[0], 7);
    EXPECT_FLOAT_EQ(o->rotation[2], 9);
    EXPECT_FLOAT_EQ(o->modelMatrix[14], -30) << "placement rebuilt";

    run(KindFramer, "freeangle", float(s), 0);
    run(KindFramer, "start", float(s));
    EXPECT_FLOAT_EQ(o->rotation[0], 1);
    EXPECT_FLOAT_EQ(o->rotation[1], 2);
    EXPECT_FLOAT_EQ(o->rotation[2], -3);

    // The camera too keeps its turn with freeAngle, and moves all the same.
    setCameraRotation(e, 10, 20, 30);
    int cam = run(KindCreate, "cFramer", -1);
    run(KindFramer, "total", float(cam), 2, 5);
    run(KindFramer, "position", float(cam), 0, 1, 2, 3);
    run(KindFramer, "rotation", float(cam), 0, 40, 50, 60);
    run(KindFramer, "freeangle", float(cam), 1);
    run(KindFramer, "start", float(cam));
    EXPECT_FLOAT_EQ(e->camTranslation[0], -1);
    EXPECT_FLOAT_EQ(e->camRotation[0], -10);
    EXPECT_FLOAT_EQ(e->camRotation[1], 20);
    EXPECT_FLOAT_EQ(e->camRotation[2], 30);
}

TEST_F(FramerTest, LoopRestartsAtFrameZeroWithoutAnotherClosingKey) {
    int s = run(KindCreate, "cFramer", -1);
    run(KindFramer, "total", float(s), 2, 4);
    run(KindFramer, "position", float(s), 1, 40, 0, 0);
    run(KindFramer, "loop", float(s), 0.5f);  // any value but 0 (not truncated)
    run(KindFramer, "start", float(s));
    cFramer* f = framer(s);
    ASSERT_EQ(f->keyCount, 3);
    ASSERT_EQ(f->totalFrames, 5);
    // Frames 0..4 play, then frame 0 again: the camera is back at key 0.
    for (int i = 0; i < 4; ++i) nextFrame();
    EXPECT_FLOAT_EQ(e->camTranslation[0], -40.0f) << "frame 4 is key 1";
    nextFrame();
    EXPECT_FLOAT_EQ(e->camTranslation[0], 0.0f) << "restarted at key 0";
    EXPECT_EQ(f->frame, 1);
    for (int i = 0; i < 12; ++i) nextFrame();
    EXPECT_EQ(f->keyCount, 3) << "no closing key per round";
    EXPECT_EQ(run(KindStatus, "cFramer", float(s)), 1);
}

// A path without loop stops at its end whatever its keys: a script polling
// "status" for the end must see 0, with no keys and with one key too.
TEST_F(FramerTest, PathWithoutLoopStopsAtItsEndEvenWithoutKeys) {
    struct Case {
        int keys;
        float loop;
        int status;  // after 30 passes
    };
    const Case cases[] = {
        {0, 0, 0}, {1, 0, 0}, {3, 0, 0},  // three keys, 10 frames apart: 21 frames, then off
        {0, 1, 1}, {1, 1, 1}, {3, 1, 1},  // a looping path never ends, even an empty one
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.keys << " keys, loop " << c.loop);
        setCameraPosition(e, 7, 8, 9);
        int s = run(KindCreate, "cFramer", -1);
        if (c.keys > 0) run(KindFramer, "total", float(s), float(c.keys), 10);
        run(KindFramer, "loop", float(s), c.loop);
        run(KindFramer, "active", float(s), 1);
        // The pass that takes "active" steps once: a path too short to play is over at once.
        EXPECT_EQ(run(KindStatus, "cFramer", float(s)), c.keys >= 2 || c.loop != 0 ? 1 : 0);
        for (int i = 0; i < 30; ++i) nextFrame();
        EXPECT_EQ(run(KindStatus, "cFramer", float(s)), c.status);
        if (c.keys < 2) {
            // Too few keys to play: the camera stays where it was put.
            EXPECT_FLOAT_EQ(e->camTranslation[0], -7.0f);
            EXPECT_EQ(framer(s)->keyCount, c.keys) << "no closing key on a path too short to play";
        }
        run(KindDelete, "cFramer", float(s));
    }
}

TEST_F(FramerTest, SpeedSetsFramesPerIntervalAndStopPausesIt) {
    int s = run(KindCreate, "cFramer", -1);
    run(KindFramer, "total", float(s), 2, 10);
    run(KindFramer, "speed", float(s), 30);
    run(KindFramer, "start", float(s));  // frame 0 now; the next one 30 ms later
    EXPECT_EQ(framer(s)->frame, 1);
    nextFrame();
    nextFrame();
    EXPECT_EQ(framer(s)->frame, 1);
    nextFrame();
    EXPECT_EQ(framer(s)->frame, 2);
    run(KindFramer, "active", float(s), 0);
    for (int i = 0; i < 6; ++i) nextFrame();
    EXPECT_EQ(framer(s)->frame, 2);
    run(KindFramer, "active", float(s), 0.5f);  // truncated: still off
    EXPECT_EQ(framer(s)->active, 0);
}

// "frames" may leave key times equal, falling, or below the frame being
// played: every frame still gives a finite pose from a key of the path.
TEST_F(FramerTest, EditedKeyTimesNeverGiveNaNOrAMissingKey) {
    struct Case {
        const char* what;
        int times[4];  // of keys 0, 1, 2 and the closing key 3
        int frame;
        float x;  // expected position x at that frame
    };
    const Case cases[] = {
        {"two keys at one time", {0, 0, 20, 21}, 0, 100},         // zero-length segment: its end key
        {"falling times", {0, 15, 5, 21}, 17, 200},                // from key 2 (t 5) to key 3 (t 21)
        {"falling times at a key's frame", {0, 15, 5, 21}, 15, 100},  // the first key at or after the frame
        {"last keys below the frame", {0, 10, 5, 6}, 15, 200},     // no key at 15 or later: the last one
        {"first key after the frame", {8, 10, 20, 21}, 0, 0},      // before key 0: key 0
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        int s = threeKeyPath(-1);
        run(KindFramer, "start", float(s));
        for (int k = 0; k < 4; ++k) run(KindFramer, "frames", float(s), float(k), float(c.times[k]));
        cFramer* f = framer(s);
        ASSERT_EQ(f->keyCount, 4);
        for (int frame = 0; frame < f->totalFrames + 5; ++frame) {
            FramerPose p;
            ASSERT_TRUE(f->evaluate(frame, &p));
            for (int k = 0; k < 3; ++k) {
                EXPECT_TRUE(std::isfinite(p.position[k])) << frame;
                EXPECT_TRUE(std::isfinite(p.rotation[k])) << frame;
            }
        }
        FramerPose p;
        ASSERT_TRUE(f->evaluate(c.frame, &p));
        EXPECT_FLOAT_EQ(p.position[0], c.x);
        // Playing the whole path through the update pass stays finite too.
        run(KindFramer, "start", float(s));
        for (int i = 0; i < 25; ++i) {
            nextFrame();
            ASSERT_TRUE(std::isfinite(e->camTranslation[0]));
        }
        run(KindDelete, "cFramer", float(s));
    }
}

TEST_F(FramerTest, BadKeyIndicesEmptySlotsAndHugeCountsChangeNothingUnsafe) {
    int s = run(KindCreate, "cFramer", -1);
    run(KindFramer, "total", float(s), 2, 10);
    const char* edits[] = {"position", "rotation", "frames"};
    for (const char* name : edits)
        for (float key : {-1.0f, 2.0f, 1e9f, -1e9f}) EXPECT_EQ(run(KindFramer, name, float(s), key, 9, 9, 9), 0);
    cFramer* f = framer(s);
    EXPECT_EQ(f->keys[1].time, 10);
    EXPECT_EQ(f->keys[1].position[0], 0.0f);
    // A start with one key does nothing; an empty slot or unknown name neither.
    int one = run(KindCreate, "cFramer", -1);
    run(KindFramer, "addkey", float(one));
    run(KindFramer, "start", float(one));
    EXPECT_EQ(framer(one)->active, 0);
    EXPECT_EQ(framer(one)->keyCount, 1);
    run(KindFramer, "active", float(one), 1);
    nextFrame();
    EXPECT_EQ(framer(one)->keyCount, 1) << "one key: nothing to play, nothing appended";
    int result = 5;
    EXPECT_EQ(dispatch(e, KindFramer, "start", 500, 0, 0, 0, 0, &result), CommandRecognised);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(dispatch(e, KindFramer, "bogus", float(s), 0, 0, 0, 0, &result), CommandUnrecognised);
    // The key count is 16-bit: a huge count stops at its end; times stop at 32767.
    run(KindFramer, "total", float(s), 1e9f, 100);
    EXPECT_EQ(f->keyCount, INT16_MAX);
    EXPECT_EQ(f->keys.size(), size_t(INT16_MAX));
    EXPECT_EQ(f->totalFrames, INT16_MAX);
    EXPECT_EQ(f->keys.back().time, INT16_MAX);
    run(KindFramer, "start", float(s));
    EXPECT_EQ(f->keyCount, INT16_MAX) << "no room for the closing key: none appended";
    EXPECT_EQ(run(KindDelete, "cFramer", float(s)), 1);
    EXPECT_EQ(e->framers[s], nullptr);
}

TEST_F(FramerTest, FullTableAnswersMinusOne) {
    for (int i = 0; i < kTableSize; ++i) ASSERT_EQ(createFramer(e), i);
    EXPECT_EQ(run(KindCreate, "cFramer", 0), -1);
    EXPECT_EQ(e->framerCount, kTableSize);
    run(KindDelete, "cFramer", 998);
    EXPECT_EQ(e->framerCount, 998);
}

TEST_F(FramerTest, DeletedObjectStopsItsFramerAndNothingIsRead) {
    cObject* o = testscene::addQuad(e, 0, 0, -5, 1, kGrey);
    int s = threeKeyPath(0);
    run(KindFramer, "loop", float(s), 1);
    run(KindFramer, "start", float(s));
    nextFrame();
    // Frame 1 (s = 0.1): 0.028 x 100 - 0.009 x 140.
    EXPECT_NEAR(o->position[0], 1.54f, 1e-4f);
    run(KindDelete, "cObject", 0);
    for (int i = 0; i < 5; ++i) nextFrame();
    EXPECT_EQ(run(KindStatus, "cFramer", float(s)), 0) << "stopped";
    // An object loaded later into the slot is not taken over.
    cObject* next = testscene::addQuad(e, 3, 4, -5, 1, kGrey);
    for (int i = 0; i < 5; ++i) nextFrame();
    EXPECT_FLOAT_EQ(next->position[0], 3.0f);
    EXPECT_FLOAT_EQ(next->position[1], 4.0f);
}

// Annotation mode 4: the camera path in yellow, an object path in green,
// each key labelled in white beside its point.
TEST_F(FramerTest, PathOverlayDrawsBothPathsAndTheirLabels) {
    ASSERT_NE(e->glyphCount, 0) << "no font in the data folder";
    setCameraPosition(e, 0, 0, 0);
    setCameraRotation(e, 0, 0, 0);
    // Camera path across the upper half, object path across the lower half, 300 units ahead.
    int cam = run(KindCreate, "cFramer", -1);
    run(KindFramer, "total", float(cam), 2, 10);
    run(KindFramer, "position", float(cam), 0, -60, 40, 300);
    run(KindFramer, "position", float(cam), 1, 60, 40, 300);
    testscene::addQuad(e, 0, 0, -5000, 1, kGrey);
    int obj = run(KindCreate, "cFramer", 0);
    run(KindFramer, "total", float(obj), 2, 10);
    run(KindFramer, "position", float(obj), 0, -60, -40, 300);
    run(KindFramer, "position", float(obj), 1, 60, -40, 300);
    e->geometryOverlay = 4;
    drawFrames();

    auto count = [&](int y0, int y1, int x0, int x1, bool (*match)(const Rgb&)) {
        int n = 0;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x) n += match(pixel(x, y)) ? 1 : 0;
        return n;
    };
    auto yellow = [](const Rgb& c) { return c.r > 200 && c.g > 200 && c.b < 60; };
    auto green = [](const Rgb& c) { return c.g > 200 && c.r < 60 && c.b < 60; };
    auto white = [](const Rgb& c) { return c.r > 120 && c.g > 120 && c.b > 120; };
    // 40 units at 300 with a 60 degree view: about 14 pixels off the centre line.
    const int mid = kHeight / 2, off = int(40.0 / (300.0 * std::tan(30.0 * 3.14159265359 / 180.0)) * kHeight / 2);
    EXPECT_GE(count(mid - off - 2, mid - off + 3, 40, 88, yellow), 25) << "camera path line";
    EXPECT_EQ(count(mid + off - 2, mid + off + 3, 0, kWidth, yellow), 0);
    EXPECT_GE(count(mid + off - 2, mid + off + 3, 40, 88, green), 25) << "object path line";
    EXPECT_EQ(count(mid - off - 2, mid - off + 3, 0, kWidth, green), 0);
    // Labels start at their key and run right and down.
    const int left = kWidth / 2 - int(60.0 / (300.0 * std::tan(30.0 * 3.14159265359 / 180.0)) * kHeight / 2);
    // Strokes of glyphs, not solid blocks: under a third of the text's box is
    // lit (about a sixth here; untextured glyph quads light nearly half).
    for (int y0 : {mid - off, mid + off}) {
        int lit = count(y0, y0 + 14, left, left + 30, white);
        EXPECT_GT(lit, 8) << (y0 < mid ? "cam pos 0" : "obj 0 pos 0");
        EXPECT_LT(lit, 14 * 30 / 3);
    }

    e->geometryOverlay = 0;
    drawFrames();
    EXPECT_EQ(count(0, kHeight, 0, kWidth, yellow), 0) << "no overlay, no path";
}

// A closed loop's last key sits on its first: one readable label there, not
// two written over each other.
TEST_F(FramerTest, AKeyOnTheFirstKeysSpotWritesNoSecondLabel) {
    ASSERT_NE(e->glyphCount, 0) << "no font in the data folder";
    setCameraPosition(e, 0, 0, 0);
    setCameraRotation(e, 0, 0, 0);
    int s = run(KindCreate, "cFramer", -1);
    run(KindFramer, "total", float(s), 2, 10);
    run(KindFramer, "position", float(s), 0, -40, 0, 300);
    run(KindFramer, "position", float(s), 1, 40, 30, 300);
    e->geometryOverlay = 4;
    const double perUnit = 1.0 / (300.0 * std::tan(30.0 * 3.14159265359 / 180.0)) * kHeight / 2;
    const int x0 = kWidth / 2 - int(40 * perUnit), y0 = kHeight / 2;
    auto labelPixels = [&]() {
        drawFrames();
        int n = 0;
        for (int y = y0; y < y0 + 14; ++y)
            for (int x = x0; x < x0 + 40 && x < kWidth; ++x) {
                Rgb c = pixel(x, y);
                n += c.r > 120 && c.g > 120 && c.b > 120 ? 1 : 0;
            }
        return n;
    };
    int single = labelPixels();
    EXPECT_GT(single, 8);
    run(KindFramer, "addkey", float(s), 10);
    run(KindFramer, "position", float(s), 2, -40, 0, 300);
    EXPECT_EQ(labelPixels(), single) << "the loop's last key adds no label on the first";
    run(KindFramer, "start", float(s));  // the closing key sits on key 2
    run(KindFramer, "active", float(s), 0);
    setCameraPosition(e, 0, 0, 0);
    setCameraRotation(e, 0, 0, 0);
    EXPECT_EQ(framer(s)->keyCount, 4);
    EXPECT_EQ(labelPixels(), single);
}

}  // namespace
