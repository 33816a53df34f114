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

void drawText(cEngine* e, float x, float y, float z, float scaleX, float scaleY, const char* text, float r, float g,
              float b, float a) {
    (void)e, (void)x, (void)y, (void)z, (void)scaleX, (void)scaleY, (void)text, (void)r, (void)g, (void)b, (void)a;
}
