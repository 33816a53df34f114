#include "physics/world.h"

#include <btBulletDynamicsCommon.h>

#include "core/engine.h"
#include "platform/platform.h"

StepClock gStepClock;

void createWorld(cEngine* e, float gx, float gy, float gz) {
    btDefaultCollisionConstructionInfo info;
    e->collisionConfiguration = new btDefaultCollisionConfiguration(info);
    e->dispatcher = new btCollisionDispatcher(e->collisionConfiguration);
    e->broadphase = new btDbvtBroadphase();
    e->solver = new btSequentialImpulseConstraintSolver();
    e->world = new btDiscreteDynamicsWorld(e->dispatcher, e->broadphase, e->solver, e->collisionConfiguration);
    e->world->setGravity(btVector3(gx, gy, gz));
}

void stepWorld(cEngine* e) {
    if (!e->world) return;
    double now = double(platform::tickCount());
    double previous = gStepClock.previous;
    // The tick counter wraps every 49.7 days, and the first step has no
    // previous time: neither may hand the world a negative or huge step. One
    // fixed sub-step runs whatever the length, so clamping changes nothing else.
    double elapsed = now - previous;
    if (previous == 0 || elapsed < 0 || elapsed > 1000.0) elapsed = 1000.0 / 60.0;
    gStepClock.current = now;
    gStepClock.lastStep = float(elapsed * 0.001);
    e->world->stepSimulation(gStepClock.lastStep, 1, 1.0f / 60.0f);
    gStepClock.previous = now;
}

void destroyWorld(cEngine* e) {
    delete e->world;
    e->world = nullptr;
    delete e->solver;
    e->solver = nullptr;
    delete e->broadphase;
    e->broadphase = nullptr;
    delete e->dispatcher;
    e->dispatcher = nullptr;
    delete e->collisionConfiguration;
    e->collisionConfiguration = nullptr;
}
