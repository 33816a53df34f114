#pragma once
#include <cstdint>

class cEngine;

class cDeform {
public:
    cEngine* engine = nullptr;

    explicit cDeform(cEngine* owner) : engine(owner) {}
    void update();
};
