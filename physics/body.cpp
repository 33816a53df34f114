#include "physics/body.h"

#include <btBulletDynamicsCommon.h>

#include <cmath>

#include "core/camera.h"
#include "core/engine.h"
#include "scene/object.h"

static constexpr double kRadToDeg = 57.29577951307855;

void addBody(cObject* o, float scale, int mass) {
    if (!o || !o->engine || !o->engine->world || o->body) return;
    const float(*b)[3] = o->localBox;
    btVector3 half(std::fabs(b[1][0] - b[0][0]) * 0.5f * scale, std::fabs(b[1][1] - b[2][1]) * 0.5f * scale,
                   std::fabs(b[1][2] - b[5][2]) * 0.5f * scale);
    btBoxShape* shape = new btBoxShape(half);
    o->shape = shape;
    btVector3 inertia(0, 0, 0);
    shape->calculateLocalInertia(float(mass), inertia);
    o->isStatic = mass == 0;

    btTransform start;
    start.setIdentity();
    start.setOrigin(btVector3(o->position[0], o->position[1], o->position[2]));
    btQuaternion q;
    q.setEuler(o->rotation[1] * kDegToRad, o->rotation[0] * kDegToRad, o->rotation[2] * kDegToRad);
    start.setRotation(q);

    btDefaultMotionState* motion = new btDefaultMotionState(start);
    btRigidBody::btRigidBodyConstructionInfo info(float(mass), motion, shape, inertia);
    o->body = new btRigidBody(info);
    o->engine->world->addRigidBody(o->body);
    // The body now decides the rotation order of the placement.
    updatePlacement(o);
}

void quaternionToDegrees(float x, float y, float z, float w, float out[3]) {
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
    updatePlacement(o);
    o->moved = 1;
}
