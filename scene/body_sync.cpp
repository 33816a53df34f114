/*
 * Reads the world transform of an object's rigid body and writes it back as a position and Euler
 * angles.
 */
#include "scene/body_sync.h"

#include <btBulletDynamicsCommon.h>

#include <cmath>

#include "core/engine.h"
#include "scene/object.h"

static constexpr double kRadToDeg = 57.29577951307855;

void quaternionToDegrees(float x, float y, float z, float w, float out[3]) {
    // A quarter turn about z has x = y = 0 and z = w = 0.7071, so this is atan2(1, 0), or 90
    // degrees.
    out[2] = float(std::atan2(2.0 * (x * y + z * w), double(x * x - y * y - z * z + w * w)) * kRadToDeg);
    out[0] = float(std::atan2(2.0 * (z * y + x * w), double(z * z - (y * y + x * x) + w * w)) * kRadToDeg);
    // Rounding can push the sine a hair past +-1, where asin has no answer.
    double s = -2.0 * (z * x - y * w);
    s = s > 1.0 ? 1.0 : (s < -1.0 ? -1.0 : s);
    out[1] = float(std::asin(s) * kRadToDeg);
}

void syncFromBody(cObject* o) {
    if (!o || o->isStatic || !o->body || !o->engine || !o->engine->world) return;
    const btTransform& t = o->body->getWorldTransform();
    const btVector3& p = t.getOrigin();
    o->position[0] = p.x();
    o->position[1] = p.y();
    o->position[2] = p.z();
    updatePlacement(o);
    o->moved = 1;
    btQuaternion q = t.getRotation();
    quaternionToDegrees(q.x(), q.y(), q.z(), q.w(), o->rotation);
    // Built again because the matrix and boxes also depend on the angles just written.
    updatePlacement(o);
    o->moved = 1;
}
