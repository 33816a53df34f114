#pragma once
#include <cstdint>

class cEngine;

class cScript {
public:
    cEngine* engine = nullptr;
    uint8_t active = 0;

    explicit cScript(cEngine* owner) : engine(owner) {}
    void run();
};
