// One fixed-function GL light, free or following a scene object.
#pragma once
#include <cstdint>

#include "core/command_args.h"

class cEngine;
class cObject;

class cLight {
public:
    float position[3] = {0, 0, 0};
    uint8_t active = 0;
    int32_t object = -1;
    float diffuse[4] = {1, 1, 1, 1};
    cEngine* engine = nullptr;
    float ambient[4] = {1, 1, 1, 1};
    float specular[4] = {1, 1, 1, 1};
    uint32_t glLight = 0;
    float glPosition[4] = {1, 1, 1, 1};

    cLight(cEngine* owner, uint32_t light) : engine(owner), glLight(light) {}

    void setActive(bool on);
    void setDiffuse(float r, float g, float b);
    void setAmbient(float r, float g, float b);
    void setSpecular(float r, float g, float b);
    // The one operation that moves a light; z is negated for a free light.
    void setPosition(float x, float y, float z);
};

// Per-frame positioning of every light (first step of the scene pass).
void updateLightPositions(cEngine* e);

// Lowest free light slot with a new disabled light, or -1 when all 8 are taken.
int createLight(cEngine* e);
int destroyLight(cEngine* e, int slot);
// Kind 6: one command to an existing light.
int lightCommand(cLight* l, const CommandArgs& a, int* result);
// The object a light follows this frame, or null when it is free or its slot
// holds no object (such a light stays where it last was, like a free one).
cObject* lightTarget(const cLight* l);
