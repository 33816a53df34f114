#pragma once
#include <cstdint>

class cEngine;

class cFluide {
public:
    cEngine* engine = nullptr;

    explicit cFluide(cEngine* owner) : engine(owner) {}
    void update();
};
