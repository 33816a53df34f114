#pragma once
#include <cstdint>

class cEngine;

class cTexgfx {
public:
    cEngine* engine = nullptr;
    uint8_t rendering = 0;
    int32_t target = 0;

    explicit cTexgfx(cEngine* owner) : engine(owner) {}
    void update();
    void renderFlat();
    void renderCube();
};
