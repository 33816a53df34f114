// Continuous per-tick changes of one object: scale, fade, spin and move.
#pragma once
#include <cstdint>

#include "core/command_args.h"

class cEngine;

class cDeform {
public:
    uint8_t active = 0;
    cEngine* engine = nullptr;
    int16_t object = 0;
    int16_t interval = 10;
    int32_t nextUpdate = 0;
    float scale[3] = {1, 1, 1};
    uint8_t scaleOn = 0;
    float scaleStep = 0;
    uint16_t blendOn = 0;
    float colorStep[4] = {1, 1, 1, 1};
    uint8_t spinOn = 0;
    uint8_t moveOn = 0;
    float spinStep[3] = {0, 0, 0};  // degrees, command coordinates
    float moveStep[3] = {0, 0, 0};  // command coordinates

    explicit cDeform(cEngine* owner);
    // One tick when one is due and the object is there and active.
    void update();
};

int createDeform(cEngine* e);
int destroyDeform(cEngine* e, int slot);
// Kind 9: one command to an existing deform.
int deformCommand(cDeform* d, const CommandArgs& a, int* result);
