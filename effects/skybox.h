#pragma once
#include <cstdint>

class cEngine;

class cSkybox {
public:
    cEngine* engine = nullptr;
    uint8_t active = 0;

    explicit cSkybox(cEngine* owner) : engine(owner) {}
    void draw();
};
