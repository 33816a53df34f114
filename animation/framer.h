#pragma once
#include <cstdint>

class cEngine;

class cFramer {
public:
    cEngine* engine = nullptr;

    explicit cFramer(cEngine* owner) : engine(owner) {}
    void update();
    void drawPath();
};
