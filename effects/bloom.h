// Bright areas spilling light: a bright pass keeps what exceeds a threshold
// colour (in the texture combiner, or folded into the blur's first fragment
// program), two additive blur passes spread it, and
// the result is added over the finished frame. Scene mode renders the scene
// a second time at the start of the frame; full-screen mode works on the
// previous finished frame instead (one frame late, no second render).
#pragma once
#include <cstdint>

#include "core/command_args.h"
#include "effects/screen_pass.h"

class cEngine;

class cBloom {
public:
    cEngine* engine = nullptr;
    int32_t size = 512;  // edge of the bloom texture when it is made
    float threshold[4] = {0.5f, 0.5f, 0.5f, 1.0f};  // only red, green and blue count
    int32_t sampleCount = 4;
    int32_t sampleOffset = 2;  // in half texels of the bloom texture
    float sampleWeight = 0.3f;
    uint8_t active = 0;
    uint8_t fullScreen = 0;
    int32_t bloomTexture = -1;    // bright-passed, blurred image; -1 = none yet
    int32_t captureTexture = -1;  // full-screen mode: the finished frame
    EffectTargets targets;        // its passes' framebuffers, where the driver has them
    // The bright pass folded into the blur's first direction where the driver
    // has fragment programs (the same picture to within rounding, one pass
    // less); 0 draws it as a pass of its own, as without programs.
    uint8_t fuseBrightPass = 1;
    // Full-screen mode takes the finished frame scaled down by a blit into
    // `captureTarget` where the driver can, resolving the multisampled window
    // only at the small target's pixels; 0 copies the whole window into
    // `captureTexture`, as without framebuffer blits.
    uint8_t scaledCapture = 1;
    uint8_t captureBlitRefused = 0;  // the driver refused the blit: copies from then on
    uint8_t capturedScaled = 0;      // the last capture went into captureTarget
    RenderTarget captureTarget;

    explicit cBloom(cEngine* owner) : engine(owner) {}
    ~cBloom();
    cBloom(const cBloom&) = delete;
    cBloom& operator=(const cBloom&) = delete;

    // On only when the driver has multitexture and texture combine.
    void setActive(bool on);
    void beginFrame();    // scene mode, before the frame's clear
    void endFrame();      // scene mode, over the finished frame
    void captureFrame();  // full-screen mode, before the swap
    void afterSwap();     // full-screen mode, right after the swap
};

// 1 when a bloom was created, 0 when one exists already.
int createBloom(cEngine* e);
// Frees the bloom and its textures; 1 also without a bloom.
int destroyBloom(cEngine* e);
int bloomCommand(cBloom* b, const CommandArgs& a, int* result);
