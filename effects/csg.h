#pragma once
#include <cstdint>

class cEngine;

class cCSG {
public:
    int32_t objectA = -1;
    int32_t objectB = -1;
    uint8_t opmode = 1;
    uint8_t active = 0;
    cEngine* engine = nullptr;

    cCSG(cEngine* owner, int a, int b) : objectA(a), objectB(b), engine(owner) {}
    ~cCSG();
    void draw();
};
