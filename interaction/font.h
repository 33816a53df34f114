// The on-screen bitmap font: a square texture "font" and the glyph file
// "font.fnt" from the data folder, drawn as textured quads.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

class cEngine;

struct Glyph {
    uint32_t id = 0;
    uint16_t x = 0, y = 0, width = 0, height = 0;  // rectangle in the texture, y from the top
    int16_t xOffset = 0, yOffset = 0, xAdvance = 0;
};

struct KerningPair {
    uint16_t first = 0, second = 0;
    int16_t amount = 0;
};

// Reads a glyph file held in memory: 4 header bytes, then blocks of type,
// size (counting its own 4 bytes) and payload; type 4 holds glyphs, type 5
// kerning pairs, every other type is skipped. A block running past the end
// keeps the whole records it holds and ends the reading. Returns 1 when the
// data held at least the header, else 0.
int parseFontDescription(const uint8_t* data, size_t size, std::vector<Glyph>& glyphs,
                         std::vector<KerningPair>& kerning);

void loadFont(cEngine* e);
void freeFont(cEngine* e);
void drawStatsText(cEngine* e);
// Draws a NUL-terminated text with its origin at (x, y, z) in the current modelview space.
void drawText(cEngine* e, float x, float y, float z, float scaleX, float scaleY, const char* text, float r, float g,
              float b, float a);

// Labels of points in the current modelview space, written upright at one
// pixel size where each point shows in the current viewport. Begin reads the
// view and switches to window pixels; end restores both matrices.
struct ScreenLabels {
    double modelview[16], projection[16];
    int viewport[4];
};
void beginScreenLabels(ScreenLabels* labels);
void drawScreenLabel(cEngine* e, const ScreenLabels& labels, const float point[3], const char* text, float r, float g,
                     float b, float a);
void endScreenLabels();
