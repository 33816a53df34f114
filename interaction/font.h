#pragma once
#include <cstdint>

class cEngine;

struct Glyph {
    uint32_t id = 0;
    int16_t x = 0, y = 0, width = 0, height = 0;
    int16_t xOffset = 0, yOffset = 0, xAdvance = 0;
};

struct KerningPair {
    uint16_t first = 0, second = 0;
    int16_t amount = 0;
};

void loadFont(cEngine* e);
void freeFont(cEngine* e);
void drawStatsText(cEngine* e);
