// Lens flares: a camera-facing glare sprite at a light, optionally with a
// screen-space chain of discs and rings and a wash, hidden by geometry in one
// of three depth modes; free-standing or on vertices of an object.
#pragma once
#include <cstdint>

#include "core/command_args.h"

class cEngine;

constexpr int kFlareListSize = 999;

struct FlareAnchor {
    uint16_t mesh = 0;
    uint16_t vertex = 0;
};

class cFlare {
public:
    float position[3] = {0, 0, 0};  // world position, or the current anchor's while drawing
    uint8_t active = 0;
    cEngine* engine = nullptr;
    float color[4] = {1, 1, 1, 1};  // alpha: the visibility of the glare being drawn
    float size = 0;                 // half-extent of the glare sprite
    float lensIntensity = 0;        // 0: no lens flare
    int16_t lensStyle = 0;          // element list: 0 A+B, 1 B, 2 C, 3 D, 4 A, 5 E
    int32_t object = -1;            // attached object slot; -1 free-standing
    uint16_t textures[kFlareListSize] = {};
    uint16_t textureCount = 0;
    FlareAnchor anchors[kFlareListSize];
    uint16_t anchorCount = 0;
    uint32_t nextTextureTime = 0;
    uint16_t textureInterval = 10;  // ms between glare textures; 0 = no cycling
    uint32_t nextFadeTime = 0;
    uint16_t fadeInterval = 10;     // ms between fade steps
    uint16_t currentTexture = 0;
    float washIntensity = 1.0f;
    uint8_t lensFilled = 0;         // 1 glow disc, 0 ring, for the lists without their own shapes
    uint16_t lensSegments = 6;
    int16_t fadeLevels[kFlareListSize] = {};  // per anchor; entry 0 also for a free-standing flare
    int16_t fadeStep = 25;
    float anchorOffsets[kFlareListSize][3] = {};
    int32_t depthMode = 2;          // 0 on top, 1 depth-tested, 2 depth read-back with fading
    int16_t lastVisible = 0;

    explicit cFlare(cEngine* owner);

    // 1 when something was drawn.
    int draw();
    void drawLens();
    void setDepthMode(int mode);
    void addTexture(int texture);
    // New anchor count, or 0 when the list is full.
    int addAnchor(int objectSlot, int mesh, int vertex);
    // 1, or 0 for an anchor index outside the list.
    int setAnchorOffset(int anchor, float x, float y, float z);
};

// Slot of a new flare, or -1 when the table is full.
int createFlare(cEngine* e);
int destroyFlare(cEngine* e, int slot);
int flareCommand(cFlare* f, const CommandArgs& a, int* result);
