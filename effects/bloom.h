#pragma once
#include <cstdint>

class cEngine;

class cBloom {
public:
    cEngine* engine = nullptr;
    uint8_t active = 0;
    uint8_t fullScreen = 0;

    explicit cBloom(cEngine* owner) : engine(owner) {}
    void beginFrame();
    void endFrame();
    void captureFrame();
    void afterSwap();
};
