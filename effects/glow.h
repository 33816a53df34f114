// Light maps bleeding light: the scene's light maps are rendered small,
// blurred on the GPU and added over the finished frame.
#pragma once
#include <cstdint>

#include "core/command_args.h"
#include "effects/screen_pass.h"

class cEngine;

class cGlow {
public:
    cEngine* engine = nullptr;
    int32_t texture = -1;  // glow texture record; -1 = none yet
    float color[4] = {1, 1, 1, 0.3f};  // only the alpha counts: the weight of each blur sample
    uint8_t active = 0;
    int32_t size = 512;        // edge of the glow texture when it is made
    int32_t sampleCount = 4;   // shifted copies per blur direction
    int32_t sampleOffset = 2;  // distance between copies, in half texels
    EffectTargets targets;     // its passes' framebuffers, where the driver has them

    explicit cGlow(cEngine* owner) : engine(owner) {}
    ~cGlow();
    cGlow(const cGlow&) = delete;
    cGlow& operator=(const cGlow&) = delete;

    void beginFrame();  // render the light maps and blur them, before the frame's clear
    void endFrame();    // add the glow over the finished frame
};

// 1 when a glow was created, 0 when one exists already.
int createGlow(cEngine* e);
// Frees the glow and its texture; 1 also without a glow.
int destroyGlow(cEngine* e);
int glowCommand(cGlow* g, const CommandArgs& a, int* result);

