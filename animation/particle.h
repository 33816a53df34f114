#pragma once
#include <cstdint>

class cEngine;

class cParticle {
public:
    cEngine* engine = nullptr;

    explicit cParticle(cEngine* owner) : engine(owner) {}
    void draw();
};
