#pragma once
#include <cstdint>

class cEngine;

class cWater {
public:
    cEngine* engine = nullptr;

    explicit cWater(cEngine* owner) : engine(owner) {}
    void update();
};
