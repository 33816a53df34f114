// Keyframe paths: the camera or one object follows keys of position and
// rotation, one frame per interval, along cubic Hermite curves.
#pragma once
#include <cstdint>
#include <vector>

#include "core/command_args.h"

class cEngine;

// Positions and rotations are kept as the commands give them; z (objects) or
// x and y (camera) are negated only when a pose is applied.
struct FramerKey {
    int16_t time = 0;
    float position[3] = {0, 0, 0};
    float rotation[3] = {0, 0, 0};
    float positionTangent[3] = {0, 0, 0};
    float rotationTangent[3] = {0, 0, 0};
};

// What one step produces; the rotation is left out with freeAngle.
struct FramerPose {
    float position[3] = {0, 0, 0};
    float rotation[3] = {0, 0, 0};
};

class cFramer {
public:
    uint8_t active = 0;
    uint8_t loop = 0;
    int32_t interval = 10;
    int32_t object = -1;  // any negative slot moves the camera
    cEngine* engine = nullptr;
    int32_t nextUpdate = 0;
    std::vector<FramerKey> keys;
    uint8_t freeAngle = 0;
    float posTension = 0.7f;
    float angleTension = 0.7f;
    int16_t keyCount = 0;
    int16_t totalFrames = 0;
    uint8_t prepared = 0;
    int32_t frame = 0;

    explicit cFramer(cEngine* owner);

    // The first key lands at frame 0; each later one dt frames after the
    // previous. Nothing once the key count is full (16-bit).
    void addKey(int32_t dt, const float position[3], const float rotation[3]);
    void addKeys(int32_t n, int32_t dt);
    void start();
    // One animation frame when one is due; false when nothing was produced.
    bool step(FramerPose* pose);
    // The pose at `frame` (no timing, no state change); false with fewer than two keys.
    bool evaluate(int32_t at, FramerPose* pose) const;
    // Step and apply, once per loop pass.
    void update();
    // The keys as a line strip with their labels (annotation mode 4).
    void drawPath();
};

// Cubic Hermite blend of one coordinate between p0 and p1 with tangents m0, m1.
float hermite(float p0, float p1, float m0, float m1, float s);

int createFramer(cEngine* e);
int destroyFramer(cEngine* e, int slot);
// Kind 8: one command to an existing framer.
int framerCommand(cFramer* f, const CommandArgs& a, int* result);
