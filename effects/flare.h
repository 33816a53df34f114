#pragma once
#include <cstdint>

class cEngine;

class cFlare {
public:
    cEngine* engine = nullptr;

    explicit cFlare(cEngine* owner) : engine(owner) {}
    void draw();
};
