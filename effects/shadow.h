#pragma once
#include <cstdint>

class cEngine;

class cShadow {
public:
    cEngine* engine = nullptr;

    explicit cShadow(cEngine* owner) : engine(owner) {}
};

// The stencil shadow pass over every shadow of the table.
void drawShadows(cEngine* e);
