#pragma once
#include <cstdint>

class cEngine;

class cRadio {
public:
    cEngine* engine = nullptr;

    explicit cRadio(cEngine* owner) : engine(owner) {}
};
