// The Bullet dynamics world owned by the engine, stepped once per loop pass.
#pragma once
#include <cstdint>

class cEngine;

void createWorld(cEngine* e, float gx, float gy, float gz);
void stepWorld(cEngine* e);
void destroyWorld(cEngine* e);

// The step clock: previous and current step times in milliseconds, last step in seconds.
struct StepClock {
    double previous = 0;
    double current = 0;
    float lastStep = 0;
};
extern StepClock gStepClock;
