#include "interaction/font.h"

#include "core/engine.h"

void loadFont(cEngine* e) { (void)e; }

void freeFont(cEngine* e) {
    delete[] e->glyphs;
    delete[] e->kerning;
    e->glyphs = nullptr;
    e->kerning = nullptr;
    e->glyphCount = 0;
    e->kerningCount = 0;
}

void drawStatsText(cEngine* e) { (void)e; }
