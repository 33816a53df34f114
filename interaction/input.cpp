/*
 * Turns key codes, mouse drags and wheel steps into changes to the camera, the focused object and
 * the display switches. Keys enter through onKey, and the wheel is replayed as forward or back key
 * presses, so it obeys the same conditions. What a drag does depends on focus: -2 orbits, -1 turns
 * the camera in place, and an object index rotates that object. camTranslation holds the camera
 * position negated, which explains the signs in the movement and collision code.
 */
#include "interaction/input.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "core/camera.h"
#include "core/engine.h"
#include "interaction/picking.h"
#include "interaction/screenshot.h"
#include "platform/platform.h"
#include "scene/object.h"

static bool is(const cEngine* e, int code, KeyBinding binding) { return code == e->keyBindings[binding]; }

// One step along the view direction; sign +1 forward, -1 back.
static void moveAlongView(cEngine* e, float sign) {
    // cos(rx) shrinks the horizontal part as the view tilts. With both angles 0 and a step of 2,
    // forward adds 2 to camTranslation[2], which moves the camera itself 2 towards negative z.
    float rx = e->camRotation[0] * kDegToRad, ry = e->camRotation[1] * kDegToRad, s = e->moveStep;
    float old[3] = {e->camTranslation[0], e->camTranslation[1], e->camTranslation[2]};
    e->camTranslation[0] -= sign * std::sin(ry) * s * std::cos(rx);
    e->camTranslation[2] += sign * std::cos(ry) * s * std::cos(rx);
    markViewChanged(e);
    e->camTranslation[1] += sign * s * std::sin(rx);
    markViewChanged(e);
    // Runs after the whole step, because it compares the new position with the old and puts
    // blocked coordinates back in place.
    if (e->cameraCollision) cameraCollide(e, e->camTranslation, old);
}

static void movementKey(cEngine* e, int code) {
    if (is(e, code, KeyForward)) {
        moveAlongView(e, 1);
    } else if (is(e, code, KeyBack)) {
        moveAlongView(e, -1);
    } else if (is(e, code, KeyTurnRight)) {
        e->camRotation[1] += e->turnStep;
        markViewChanged(e);
    } else if (is(e, code, KeyTurnLeft)) {
        e->camRotation[1] -= e->turnStep;
        markViewChanged(e);
    } else if (is(e, code, KeyScreenshot)) {
        saveScreenshot(e);
    }
}

// Orbit -> free look -> the object at the view centre -> orbit.
static void cycleFocus(cEngine* e) {
    if (e->focus <= -2) {
        e->focus = -1;
    } else if (e->focus == -1) {
        int picked = pickCentre(e);
        // If nothing usable is picked, focus stays at -1 and the next press tries again.
        if (picked >= 0 && picked < kTableSize && e->objects[picked]) e->focus = picked;
    } else {
        e->focus = -2;
    }
}

static void toggleKey(cEngine* e, int code) {
    if (is(e, code, KeyFocusCycle)) {
        cycleFocus(e);
    } else if (is(e, code, KeyDrawMode)) {
        // Passes the opposite of the current mode: 1 becomes 4, anything else becomes 1.
        setDrawMode(e, e->drawMode == 1);
    } else if (is(e, code, KeyGeometryOverlay)) {
        e->geometryOverlay += 1;
        if (e->geometryOverlay > 4) e->geometryOverlay = 0;
    } else if (is(e, code, KeyStats)) {
        e->showStats = !e->showStats;
    } else if (is(e, code, KeyStereo)) {
        e->stereo = !e->stereo;
        // The eye views left their half-width viewport and frustum behind:
        // the mono view must be read back afresh.
        markViewChanged(e);
    } else if (is(e, code, KeyEyeAngleDown)) {
        e->eyeAngle -= 0.01f;
    } else if (is(e, code, KeyEyeAngleUp)) {
        e->eyeAngle += 0.01f;
    } else if (is(e, code, KeyEyeOffsetDown)) {
        e->eyeOffset -= 0.05f;
    } else if (is(e, code, KeyEyeOffsetUp)) {
        e->eyeOffset += 0.05f;
    }
}

void onKey(cEngine* e, int code) {
    // Tested before the guard below, so quitting works while the engine is stopped or keyboard
    // control is off.
    if (is(e, code, KeyQuit)) platform::postClose(e->window);
    if (!e->running || !e->keyboardControl) return;
    // Both chains see the code, so one key bound to a movement and a toggle does both; within a
    // chain only the first match acts.
    movementKey(e, code);
    toggleKey(e, code);
}

// Keeps the orbit short of the poles, where the view would flip over.
static constexpr float kOrbitElevationLimit = 89.0f;

// The result lies above -180 and up to 180 inclusive: 270 gives -90, and -180 gives 180.
static float wrapDegrees(float a) {
    a = std::fmod(a, 360.0f);
    if (a > 180.0f) a -= 360.0f;
    if (a <= -180.0f) a += 360.0f;
    return a;
}

// The orbit angles are taken from the camera's current rotation, so a drag
// turns the view the user sees instead of jumping to where an earlier orbit
// (or none) left them.
static void orbitDrag(cEngine* e, float dAzimuth, float dElevation) {
    float elevation = wrapDegrees(-e->camRotation[0]);
    // Free look can leave the camera steeper than the limit, so the starting angle is clamped too.
    elevation = std::fmax(-kOrbitElevationLimit, std::fmin(kOrbitElevationLimit, elevation));
    // Both orbit angles are set before spinCamera is called with the changes: a camera yaw of 200
    // gives an azimuth of -110.
    e->orbitAzimuth = wrapDegrees(90.0f - e->camRotation[1]);
    e->orbitElevation = elevation;
    float target = std::fmax(-kOrbitElevationLimit, std::fmin(kOrbitElevationLimit, elevation + dElevation));
    // Only the part of the change that fits is passed on: from 85, a drag of +10 has the target 89
    // and passes 4.
    spinCamera(e, dAzimuth, target - elevation);
}

// Null for the two camera modes and for an empty slot, so dragging then rotates no object.
static cObject* focusedObject(cEngine* e) {
    return e->focus >= 0 && e->focus < kTableSize ? e->objects[e->focus] : nullptr;
}

void onDrag(cEngine* e) {
    int dx = e->mouseX - e->prevMouseX, dy = e->mouseY - e->prevMouseY;
    if (dx == 0 && dy == 0) return;
    float k = e->turnStep;
    if (e->focus == -2) {
        // Negated because azimuth and elevation run against the camera's rotation angles; a drag
        // thus has the same sign in rotation terms as in free look below.
        orbitDrag(e, float(-dx) * k, float(-dy) * k);
    } else if (e->focus == -1) {
        if (dy != 0) {
            e->camRotation[0] += float(dy) * k;
            markViewChanged(e);
        }
        if (dx != 0) {
            e->camRotation[1] += float(dx) * k;
            markViewChanged(e);
        }
    } else if (cObject* o = focusedObject(e)) {
        float ax = float(dy) * k, ay = float(dx) * k;
        o->rotation[0] += ax;
        o->rotation[1] += ay;
        // A turnStep of 0 gives no rotation, and the object is then not marked as moved.
        if (ax != 0 || ay != 0) {
            updatePlacement(o);
            o->moved = 1;
        }
    }
    // Stored even when no object was turned, so the movement does not pile up and arrive later as
    // one jump.
    e->prevMouseX = e->mouseX;
    e->prevMouseY = e->mouseY;
}

struct Bounds {
    float min[3], max[3];
};

// The axis-aligned hull of 8 box corners, grown by 1 on every side.
static Bounds grownBounds(const float box[8][3]) {
    // Starts inside out, so the first corner replaces both ends, for coordinates within 65535 of
    // the origin.
    Bounds b = {{65535, 65535, 65535}, {-65535, -65535, -65535}};
    for (int i = 0; i < 8; ++i)
        for (int a = 0; a < 3; ++a) {
            b.min[a] = std::fmin(b.min[a], box[i][a]);
            b.max[a] = std::fmax(b.max[a], box[i][a]);
        }
    // The margin also gives a flat box some thickness; without it the strict test could never find
    // a point inside.
    for (int a = 0; a < 3; ++a) b.min[a] -= 1, b.max[a] += 1;
    return b;
}

static bool strictlyInside(const Bounds& b, float x, float y, float z) {
    return x > b.min[0] && x < b.max[0] && y > b.min[1] && y < b.max[1] && z > b.min[2] && z < b.max[2];
}

// Tests each axis alone from the old position and restores only those that would enter the box, so
// the camera slides along a wall. If a step in x enters the box but the same step's z does not, x
// goes back and z is kept. Returns 1 at the first box that holds the new position, without looking
// at further ones, and 0 if there is none.
int cameraCollide(cEngine* e, float next[3], const float old[3]) {
    // Negated to get camera positions, which can be compared with the world boxes.
    float P[3] = {-next[0], -next[1], -next[2]};
    float Q[3] = {-old[0], -old[1], -old[2]};
    for (int i = 0; i < e->objectCount; ++i) {
        cObject* o = e->objects[i];
        // Inactive or hidden objects do not block the camera.
        if (!o || !o->active || o->visible == 0) continue;
        for (const Mesh& m : o->meshes) {
            if (m.visible == 0) continue;
            Bounds b = grownBounds(m.worldBox);
            if (!strictlyInside(b, P[0], P[1], P[2])) continue;
            if (strictlyInside(b, P[0], Q[1], Q[2])) next[0] = old[0];
            if (strictlyInside(b, Q[0], P[1], Q[2])) next[1] = old[1];
            if (strictlyInside(b, Q[0], Q[1], P[2])) next[2] = old[2];
            return 1;
        }
    }
    return 0;
}

void onWheel(cEngine* e, int delta) {
    // A notch is 120; a fast wheel reports several at once, a fine one less than
    // one, which still counts as a step. Bounded so a wild value cannot stall the loop.
    int notches = delta / 120 + (delta % 120 != 0 ? (delta > 0 ? 1 : -1) : 0);
    // 300 gives 2 whole notches and a rest, so 3 steps; -30 gives -1.
    notches = std::max(-kMaxWheelNotches, std::min(kMaxWheelNotches, notches));
    int code = e->keyBindings[notches > 0 ? KeyForward : KeyBack];
    // A delta of 0 gives no steps, so the key chosen above is then not used.
    for (int i = 0; i < std::abs(notches); ++i) onKey(e, code);
}

// Each object keeps its own copy of the mode in primitive, so the engine's value and the objects'
// must change together.
void setDrawMode(cEngine* e, bool triangles) {
    e->drawMode = triangles ? 4 : 1;
    for (int i = 0; i < e->objectCount; ++i)
        if (e->objects[i]) e->objects[i]->primitive = e->drawMode;
}
