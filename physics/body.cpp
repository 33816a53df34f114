#include "physics/body.h"

#include <btBulletDynamicsCommon.h>

#include <algorithm>
#include <cmath>

#include "core/camera.h"
#include "core/engine.h"
#include "scene/object.h"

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
    // The order the object is drawn in, T * Rz * Ry * Rx: a body turned in any
    // other order stands where its object is not drawn.
    btQuaternion q;
    q.setEulerZYX(o->rotation[2] * kDegToRad, o->rotation[1] * kDegToRad, o->rotation[0] * kDegToRad);
    start.setRotation(q);

    btDefaultMotionState* motion = new btDefaultMotionState(start);
    btRigidBody::btRigidBodyConstructionInfo info(float(mass), motion, shape, inertia);
    o->body = new btRigidBody(info);
    if (mass != 0) {
        // A box falling from the top of the room moves about its own size in
        // one step and can pass a thin floor between two steps. A step longer
        // than half the box's smallest extent is swept with a sphere inside
        // the box, which stops it at the surface instead.
        float smallest = std::min(half.x(), std::min(half.y(), half.z()));
        o->body->setCcdMotionThreshold(smallest * 0.5f);
        o->body->setCcdSweptSphereRadius(smallest * 0.8f);
    }
    o->engine->world->addRigidBody(o->body);
    // The body now decides the rotation order of the placement.
    updatePlacement(o);
}

