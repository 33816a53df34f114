#pragma once
#include <cstdint>

class cEngine;

class cBlur {
public:
    cEngine* engine = nullptr;
    uint8_t active = 0;

    explicit cBlur(cEngine* owner) : engine(owner) {}
    void beginFrame();
    void endFrame();
};
