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
// Draws a NUL-terminated text with its origin at (x, y, z) in the current modelview space.
void drawText(cEngine* e, float x, float y, float z, float scaleX, float scaleY, const char* text, float r, float g,
              float b, float a);
