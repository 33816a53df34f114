// Key bindings, wheel, drags, focus cycle, camera collision and the window
// messages, driven through the same events the platform layer delivers.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>

#include "core/camera.h"
#include "engine_fixture.h"
#include "interaction/input.h"
#include "interaction/window_events.h"
#include "platform/platform.h"
#include "scene/object.h"

namespace {

void setBox(float box[8][3], float x0, float y0, float z0, float x1, float y1, float z1) {
    const float c[8][3] = {{x0, y1, z1}, {x1, y1, z1}, {x1, y0, z1}, {x0, y0, z1},
                           {x0, y1, z0}, {x1, y1, z0}, {x1, y0, z0}, {x0, y0, z0}};
    for (int i = 0; i < 8; ++i)
        for (int a = 0; a < 3; ++a) box[i][a] = c[i][a];
}

class InputTest : public EngineTest {
protected:
    void send(int type, int x = 0, int y = 0) {
        platform::Event ev;
        ev.type = type;
        ev.x = x, ev.y = y;
        handleWindowEvent(e, ev);
    }
    void key(int code) {
        platform::Event ev;
        ev.type = platform::EventKeyDown;
        ev.key = code;
        handleWindowEvent(e, ev);
    }
    void wheel(int delta) {
        platform::Event ev;
        ev.type = platform::EventWheel;
        ev.wheelDelta = delta;
        handleWindowEvent(e, ev);
    }
    // Handles queued window messages until running clears or the queue is quiet.
    void pumpEvents() {
        for (int i = 0; i < 100 && e->running; ++i) {
            platform::Event ev;
            if (platform::pollEvent(&ev)) handleWindowEvent(e, ev);
        }
    }
    // An active, visible object with one visible mesh whose world box is the given box.
    cObject* solid(float x0, float y0, float z0, float x1, float y1, float z1) {
        int slot = createObject(e, "no-such-model");
        cObject* o = e->objects[slot];
        o->meshes.resize(1);
        o->meshCount = 1;
        setBox(o->localBox, x0, y0, z0, x1, y1, z1);
        setBox(o->meshes[0].localBox, x0, y0, z0, x1, y1, z1);
        o->meshes[0].visible = 1;
        o->visible = 1;
        o->active = 1;
        updatePlacement(o);
        return o;
    }
};

struct KeyCase {
    const char* what;
    int code;
    std::function<void(cEngine*)> prepare;
    std::function<bool(const cEngine*)> happened;
};

const KeyCase kKeyCases[] = {
    {"up arrow moves forward along -z", 38, nullptr,
     [](const cEngine* e) { return std::fabs(e->camTranslation[2] - 10.0f) < 1e-4f; }},
    {"down arrow moves back", 40, nullptr,
     [](const cEngine* e) { return std::fabs(e->camTranslation[2] + 10.0f) < 1e-4f; }},
    {"right arrow turns right", 39, nullptr, [](const cEngine* e) { return e->camRotation[1] == 1.0f; }},
    {"left arrow turns left", 37, nullptr, [](const cEngine* e) { return e->camRotation[1] == -1.0f; }},
    {"S toggles stereo", 83, nullptr, [](const cEngine* e) { return e->stereo == 1; }},
    {"1 lowers the eye angle", 49, nullptr, [](const cEngine* e) { return std::fabs(e->eyeAngle - 0.29f) < 1e-5f; }},
    {"2 raises the eye angle", 50, nullptr, [](const cEngine* e) { return std::fabs(e->eyeAngle - 0.31f) < 1e-5f; }},
    {"3 lowers the eye offset", 51, nullptr,
     [](const cEngine* e) { return std::fabs(e->eyeOffset - 0.35f) < 1e-5f; }},
    {"4 raises the eye offset", 52, nullptr,
     [](const cEngine* e) { return std::fabs(e->eyeOffset - 0.45f) < 1e-5f; }},
    {"F toggles the statistics", 70, nullptr, [](const cEngine* e) { return e->showStats == 1; }},
    {"I steps the overlay", 73, nullptr, [](const cEngine* e) { return e->geometryOverlay == 1; }},
    {"I reaches the path overlay (4)", 73, [](cEngine* e) { e->geometryOverlay = 3; },
     [](const cEngine* e) { return e->geometryOverlay == 4; }},
    {"I wraps the overlay after 4", 73, [](cEngine* e) { e->geometryOverlay = 4; },
     [](const cEngine* e) { return e->geometryOverlay == 0; }},
    {"D switches to lines", 68, nullptr, [](const cEngine* e) { return e->drawMode == 1; }},
    {"D switches back to triangles", 68, [](cEngine* e) { setDrawMode(e, false); },
     [](const cEngine* e) { return e->drawMode == 4; }},
    {"C goes from orbit to free look", 67, [](cEngine* e) { e->focus = -2; },
     [](const cEngine* e) { return e->focus == -1; }},
    {"C goes from an object back to orbit", 67, [](cEngine* e) { e->focus = 3; },
     [](const cEngine* e) { return e->focus == -2; }},
};

TEST_F(InputTest, EveryBindingHasItsEffect) {
    for (const KeyCase& c : kKeyCases) {
        SCOPED_TRACE(c.what);
        for (float& v : e->camTranslation) v = 0;
        for (float& v : e->camRotation) v = 0;
        e->stereo = 0, e->showStats = 0, e->geometryOverlay = 0, e->focus = -1;
        e->eyeAngle = 0.3f, e->eyeOffset = 0.4f;
        setDrawMode(e, true);
        if (c.prepare) c.prepare(e);
        key(c.code);
        EXPECT_TRUE(c.happened(e));
        EXPECT_EQ(e->inputCode, c.code) << "the last key is kept for the keystate query";
    }
}

// What a key press changed, as the names of the actions that change it.
struct ActionProbe {
    float z, turn, eyeAngle, eyeOffset;
    int stereo, stats, overlay, drawMode, focus, shots;
};

ActionProbe probe(const cEngine* e) {
    return {e->camTranslation[2], e->camRotation[1], e->eyeAngle,   e->eyeOffset, e->stereo,
            e->showStats,         e->geometryOverlay, e->drawMode, e->focus,      e->screenshotRequests};
}

std::string actionsBetween(const ActionProbe& a, const ActionProbe& b, bool closeAsked) {
    std::string out;
    auto add = [&](bool happened, const char* name) {
        if (happened) out += std::string(out.empty() ? "" : " ") + name;
    };
    add(b.z > a.z, "forward");
    add(b.z < a.z, "back");
    add(b.turn < a.turn, "turn-left");
    add(b.turn > a.turn, "turn-right");
    add(b.shots > a.shots, "screenshot");
    add(closeAsked, "quit");
    add(b.stereo != a.stereo, "stereo");
    add(b.eyeAngle < a.eyeAngle, "eye-angle-down");
    add(b.eyeAngle > a.eyeAngle, "eye-angle-up");
    add(b.eyeOffset < a.eyeOffset, "eye-offset-down");
    add(b.eyeOffset > a.eyeOffset, "eye-offset-up");
    add(b.focus != a.focus, "focus");
    add(b.drawMode != a.drawMode, "draw-mode");
    add(b.overlay != a.overlay, "overlay");
    add(b.stats != a.stats, "stats");
    return out;
}

// Every entry of the key table, in table order: its key, and the one action
// that key must do. A binding pointing at another action, or a key that does
// a second action besides its own, shows up as a different list of actions.
struct BindingCase {
    KeyBinding binding;
    int key;
    const char* action;
};

const BindingCase kBindings[] = {
    {KeyBack, 40, "back"},
    {KeyForward, 38, "forward"},
    {KeyTurnLeft, 37, "turn-left"},
    {KeyTurnRight, 39, "turn-right"},
    {KeyScreenshot, 71, "screenshot"},
    {KeyQuit, 27, "quit"},
    {KeyStereo, 83, "stereo"},
    {KeyEyeAngleDown, 49, "eye-angle-down"},
    {KeyEyeAngleUp, 50, "eye-angle-up"},
    {KeyEyeOffsetDown, 51, "eye-offset-down"},
    {KeyEyeOffsetUp, 52, "eye-offset-up"},
    {KeyFocusCycle, 67, "focus"},
    {KeyDrawMode, 68, "draw-mode"},
    {KeyGeometryOverlay, 73, "overlay"},
    {KeyStats, 70, "stats"},
};
static_assert(sizeof kBindings / sizeof kBindings[0] == KeyBindingCount, "one case per binding");

// Takes every waiting window message; true when one of them asks to close.
bool closeRequested() {
    platform::Event ev;
    bool close = false;
    while (platform::pollEvent(&ev)) close = close || ev.type == platform::EventClose;
    return close;
}

TEST_F(InputTest, EveryBindingDoesItsOwnActionAndNothingElse) {
    // The default keys, then every binding moved to a key of its own (codes
    // 85 to 99, none of them a default key): the table decides, not a key
    // code written into the handler.
    for (bool rebound : {false, true}) {
        for (int i = 0; i < KeyBindingCount; ++i) {
            const BindingCase& c = kBindings[i];
            ASSERT_EQ(c.binding, i) << "cases in table order";
            if (rebound) e->keyBindings[c.binding] = 85 + i;
            else ASSERT_EQ(e->keyBindings[c.binding], c.key) << c.action;
        }
        for (const BindingCase& c : kBindings) {
            SCOPED_TRACE(testing::Message() << c.action << (rebound ? " (rebound)" : ""));
            for (float& v : e->camTranslation) v = 0;
            for (float& v : e->camRotation) v = 0;
            e->stereo = 0, e->showStats = 0, e->geometryOverlay = 0, e->focus = -2;
            e->eyeAngle = 0.3f, e->eyeOffset = 0.4f, e->screenshotRequests = 0;
            setDrawMode(e, true);
            closeRequested();  // nothing left over from the case before
            ActionProbe before = probe(e);
            key(e->keyBindings[c.binding]);
            EXPECT_EQ(actionsBetween(before, probe(e), closeRequested()), c.action);
        }
        // The old key of a moved binding does nothing any more.
        if (rebound) {
            ActionProbe before = probe(e);
            for (const BindingCase& c : kBindings) key(c.key);
            EXPECT_EQ(actionsBetween(before, probe(e), closeRequested()), "");
        }
    }
    e->screenshotRequests = 0;  // nothing of this test is written to the data folder
}

TEST_F(InputTest, TogglesFlipBackAndDrawModeReachesObjects) {
    cObject* o = solid(0, 0, 0, 1, 1, 1);
    key(70), key(70);
    EXPECT_EQ(e->showStats, 0);
    key(83), key(83);
    EXPECT_EQ(e->stereo, 0);
    key(68);
    EXPECT_EQ(o->primitive, 1);
    key(68);
    EXPECT_EQ(o->primitive, 4);
}

TEST_F(InputTest, MovesFollowTheViewDirection) {
    e->moveStep = 10;
    e->camRotation[0] = 30;  // looking down
    e->camRotation[1] = 90;  // turned right
    key(38);
    float c30 = std::cos(30 * kDegToRad), s30 = std::sin(30 * kDegToRad);
    EXPECT_NEAR(e->camTranslation[0], -10 * c30, 1e-3);
    EXPECT_NEAR(e->camTranslation[1], 10 * s30, 1e-3);
    EXPECT_NEAR(e->camTranslation[2], 0, 1e-3);
    key(40);
    for (float v : e->camTranslation) EXPECT_NEAR(v, 0, 1e-3);
}

// One step per notch, in the notch's direction, however many notches one
// event carries (a fast wheel reports several at once).
TEST_F(InputTest, WheelMovesOneStepPerNotchInItsDirection) {
    struct Case {
        int delta;
        float z;
    } cases[] = {{120, 10},   {-120, -10}, {240, 20},  {360, 30}, {-360, -30},
                 {1200, 100}, {0, 0},      {60, 10},   {-60, -10}};
    e->moveStep = 10;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.delta);
        for (float& v : e->camTranslation) v = 0;
        wheel(c.delta);
        EXPECT_NEAR(e->camTranslation[2], c.z, 1e-3);
    }
    for (float& v : e->camTranslation) v = 0;
    wheel(2000000000);  // no wheel turns this far: bounded, not a stalled loop
    EXPECT_NEAR(e->camTranslation[2], 10.0f * kMaxWheelNotches, 1e-2);
}

TEST_F(InputTest, WithoutKeyboardControlOnlyEscapeActs) {
    e->keyboardControl = 0;
    for (int code : {38, 40, 37, 39, 83, 49, 50, 51, 52, 67, 68, 73, 70}) key(code);
    wheel(120);
    send(platform::EventLeftDown, 10, 10);
    EXPECT_EQ(e->inputCode, -1) << "button presses still register";
    send(platform::EventMouseMove, 30, 40);
    for (float v : e->camTranslation) EXPECT_EQ(v, 0.0f);
    for (float v : e->camRotation) EXPECT_EQ(v, 0.0f);
    EXPECT_EQ(e->stereo, 0);
    EXPECT_EQ(e->showStats, 0);
    EXPECT_EQ(e->geometryOverlay, 0);
    EXPECT_EQ(e->drawMode, 4);
    EXPECT_EQ(e->focus, -1);
    EXPECT_FLOAT_EQ(e->eyeAngle, 0.3f);

    key(27);
    pumpEvents();
    EXPECT_EQ(e->running, 0) << "Escape closes the window";
}

TEST_F(InputTest, ReboundKeysAct) {
    e->keyBindings[KeyForward] = 'W';
    key(38);
    EXPECT_EQ(e->camTranslation[2], 0.0f);
    key('W');
    EXPECT_NEAR(e->camTranslation[2], 10.0f, 1e-4);
}

TEST_F(InputTest, ButtonsSetAndReleaseTheInputCode) {
    send(platform::EventRightDown, 5, 6);
    EXPECT_EQ(e->inputCode, -2);
    EXPECT_EQ(e->mouseX, 5);
    EXPECT_EQ(e->prevMouseY, 6);
    send(platform::EventRightUp);
    EXPECT_EQ(e->inputCode, 0);
    send(platform::EventMouseMove, 50, 60);
    EXPECT_EQ(e->mouseX, 5) << "moves without a button are not tracked";
}

TEST_F(InputTest, FreeLookDragTurnsTheCamera) {
    e->focus = -1;
    e->turnStep = 0.5f;
    send(platform::EventLeftDown, 100, 100);
    send(platform::EventMouseMove, 110, 96);
    EXPECT_FLOAT_EQ(e->camRotation[1], 5.0f);
    EXPECT_FLOAT_EQ(e->camRotation[0], -2.0f);
    send(platform::EventMouseMove, 110, 96);  // no change: nothing happens
    EXPECT_FLOAT_EQ(e->camRotation[1], 5.0f);
    send(platform::EventMouseMove, 100, 96);
    EXPECT_FLOAT_EQ(e->camRotation[1], 0.0f);
}

TEST_F(InputTest, OrbitDragSpinsAroundTheOrigin) {
    e->focus = -2;
    e->camTranslation[2] = -100;
    float azimuth = e->orbitAzimuth, elevation = e->orbitElevation;
    send(platform::EventLeftDown, 50, 50);
    send(platform::EventMouseMove, 40, 47);
    EXPECT_FLOAT_EQ(e->orbitAzimuth, azimuth + 10);
    EXPECT_FLOAT_EQ(e->orbitElevation, elevation + 3);
    const float* t = e->camTranslation;
    EXPECT_NEAR(std::sqrt(t[0] * t[0] + t[1] * t[1] + t[2] * t[2]), 100.0f, 1e-2) << "same distance";
}

// The demo hands over a camera looking 40 degrees down at the room: the first
// orbit drag turns that view a little instead of dropping it to eye level, and
// a view the arrow keys turned first is turned on from there.
TEST_F(InputTest, FirstOrbitDragStartsFromTheCurrentView) {
    e->focus = -2;
    e->turnStep = 1;
    for (float turned : {0.0f, 30.0f}) {
        SCOPED_TRACE(turned);
        e->camTranslation[0] = 0, e->camTranslation[1] = -2000, e->camTranslation[2] = -2000;
        e->camRotation[0] = 40, e->camRotation[1] = turned, e->camRotation[2] = 0;
        send(platform::EventLeftDown, 50, 50);
        send(platform::EventMouseMove, 48, 50);  // two pixels to the left
        EXPECT_FLOAT_EQ(e->camRotation[0], 40.0f) << "still looking down as before";
        EXPECT_NEAR(e->camRotation[1], turned - 2.0f, 1e-4) << "turned by the drag only";
        const float* t = e->camTranslation;
        EXPECT_NEAR(std::sqrt(t[0] * t[0] + t[1] * t[1] + t[2] * t[2]), 2000 * std::sqrt(2.0f), 0.5f);
        EXPECT_GT(-t[1], 1500.0f) << "the camera stays high above the floor";

        send(platform::EventMouseMove, 48, 53);  // then down: higher up, looking further down
        EXPECT_NEAR(e->camRotation[0], 43.0f, 1e-4);
        EXPECT_NEAR(e->camRotation[1], turned - 2.0f, 1e-4);
        send(platform::EventLeftUp);
    }
}

// Dragging on past a pole would turn the view over and then look up from
// under the floor: the orbit stops just short of either pole.
TEST_F(InputTest, OrbitStopsShortOfThePoles) {
    e->focus = -2;
    e->turnStep = 1;
    e->camTranslation[2] = -100;
    send(platform::EventLeftDown, 50, 500);
    for (int y = 520; y <= 1000; y += 20) send(platform::EventMouseMove, 50, y);  // 500 degrees down
    EXPECT_GT(e->camRotation[0], 80.0f);
    EXPECT_LT(e->camRotation[0], 90.0f) << "never past looking straight down";
    EXPECT_GT(-e->camTranslation[1], 99.0f) << "above the origin, not over and under it";
    float top = -e->camTranslation[1];

    send(platform::EventMouseMove, 50, 990);  // back up a little: moves at once
    EXPECT_LT(-e->camTranslation[1], top);

    for (int y = 980; y >= 0; y -= 20) send(platform::EventMouseMove, 50, y);
    EXPECT_LT(e->camRotation[0], -80.0f);
    EXPECT_GT(e->camRotation[0], -90.0f) << "never past looking straight up";
    const float* t = e->camTranslation;
    EXPECT_NEAR(std::sqrt(t[0] * t[0] + t[1] * t[1] + t[2] * t[2]), 100.0f, 1e-2);
}

TEST_F(InputTest, ObjectDragRotatesTheFocusedObject) {
    cObject* o = solid(-1, -1, -1, 1, 1, 1);
    e->focus = 0;
    o->moved = 0;
    send(platform::EventLeftDown, 10, 10);
    send(platform::EventMouseMove, 13, 17);
    EXPECT_FLOAT_EQ(o->rotation[0], 7.0f);
    EXPECT_FLOAT_EQ(o->rotation[1], 3.0f);
    EXPECT_EQ(o->moved, 1);
    deleteObject(e, 0);
    send(platform::EventMouseMove, 20, 30);  // the focused slot is gone: nothing breaks
    EXPECT_EQ(e->focus, 0);
}

TEST_F(InputTest, CameraSlidesAlongAFaceInsteadOfEnteringTheBox) {
    solid(-50, -50, -50, 50, 50, 50);
    e->cameraCollision = 1;
    // The camera (the negated translation) goes from (-10, 0, 60), in front of
    // the box's +z face, obliquely to (10, 0, 45), inside the box.
    float next[3] = {-10, 0, -45}, old[3] = {10, 0, -60};
    EXPECT_EQ(cameraCollide(e, next, old), 1);
    EXPECT_EQ(next[0], -10.0f) << "sliding in x along the face is kept";
    EXPECT_EQ(next[1], 0.0f);
    EXPECT_EQ(next[2], -60.0f) << "the move into the face is undone";

    float outside[3] = {200, 0, 0}, from[3] = {210, 0, 0};
    EXPECT_EQ(cameraCollide(e, outside, from), 0);
    EXPECT_EQ(outside[0], 200.0f);
}

TEST_F(InputTest, CollisionIgnoresHiddenAndInactiveObjects) {
    cObject* o = solid(-50, -50, -50, 50, 50, 50);
    float next[3] = {0, 0, 0}, old[3] = {0, 0, -100};
    o->meshes[0].visible = 0;
    EXPECT_EQ(cameraCollide(e, next, old), 0);
    o->meshes[0].visible = 1;
    o->active = 0;
    EXPECT_EQ(cameraCollide(e, next, old), 0);
}

TEST_F(InputTest, ForwardKeyStopsAtAnObjectWhenCollisionIsOn) {
    solid(-50, -50, -150, 50, 50, -60);
    e->cameraCollision = 1;
    e->moveStep = 30;
    for (int i = 0; i < 10; ++i) key(38);  // camera at z = 0 walks towards -z
    EXPECT_GT(-e->camTranslation[2], -60.0f) << "the camera never enters the box";
    EXPECT_LE(-e->camTranslation[2], -30.0f) << "it got close before stopping";
}

TEST_F(InputTest, CloseRequestEndsTheLoop) {
    send(platform::EventClose);
    EXPECT_EQ(e->running, 0);
    runMainLoop();  // returns at once
}

TEST_F(InputTest, ResizeTakesTheClientSize) {
    platform::Event ev;
    ev.type = platform::EventResize;
    ev.width = 128, ev.height = 96;
    e->width = 10;
    handleWindowEvent(e, ev);
    EXPECT_EQ(e->width, kWidth);
    EXPECT_EQ(e->viewport[2], kWidth);
}

}  // namespace
