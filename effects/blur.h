// Frame-feedback trails: the finished frame is copied into a texture and
// painted, tinted, behind the next frame.
#pragma once
#include <cstdint>

#include "core/command_args.h"

class cEngine;

class cBlur {
public:
    cEngine* engine = nullptr;
    int32_t duration = 0;      // capture every n-th frame (0 and 1: every frame)
    int32_t frameCounter = 0;  // frames since the last capture
    float scaleX = 1.0f;       // half-size of the repainted quad in device units
    float scaleY = 1.0f;
    float color[4] = {0.5f, 0.5f, 0.5f, 1.0f};
    uint8_t active = 0;
    int32_t texture = -1;  // capture texture record; -1 = none yet

    explicit cBlur(cEngine* owner) : engine(owner) {}
    ~cBlur();
    cBlur(const cBlur&) = delete;
    cBlur& operator=(const cBlur&) = delete;

    void beginFrame();  // repaint the last capture right after the clear
    void endFrame();    // capture the finished frame
};

// 1 when a blur was created, 0 when one exists already.
int createBlur(cEngine* e);
// Frees the blur and its texture; 1 also without a blur.
int destroyBlur(cEngine* e);
int blurCommand(cBlur* b, const CommandArgs& a, int* result);
