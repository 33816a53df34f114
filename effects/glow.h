#pragma once
#include <cstdint>

class cEngine;

class cGlow {
public:
    cEngine* engine = nullptr;
    uint8_t active = 0;

    explicit cGlow(cEngine* owner) : engine(owner) {}
    void beginFrame();
    void endFrame();
};
