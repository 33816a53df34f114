// What the screen effects (blur, glow, bloom) share: their textures in the
// texture manager, the full-screen quad, and the state they switch around
// their own drawing.
#pragma once
#include <cstdint>

class cEngine;

constexpr int kNoTexture = -1;

// The record exists and holds a GL texture: an effect draws only with such.
bool effectTextureUsable(const cEngine* e, int index);
// Stored size of a record (0 for a bad index).
int effectTextureWidth(const cEngine* e, int index);
int effectTextureHeight(const cEngine* e, int index);
// Releases the record and sets the index to kNoTexture.
void releaseEffectTexture(cEngine* e, int* index);

// A zero-filled RGB texture at least as large as the window (64 ... 4096 per
// side, within the GL maximum), linear filters, no mipmaps, never scaled by
// the size cap. kNoTexture when the window does not fit or no record is free.
int createWindowTexture(cEngine* e, int wrap);
// A zero-filled size x size RGB texture under the current filter settings
// (the upload applies the size cap); kNoTexture when no record is free.
int createSquareTexture(cEngine* e, int size, int wrap);

// Edge of a square effect texture made from a "size" setting: 64 ... 4096,
// and not above a positive size cap.
int effectSquareSize(const cEngine* e, int size);

// A square render texture larger than the window that a renewal would make
// smaller (a side below 64 keeps the 64 texture rather than renew it every frame).
bool squareTextureOverhangs(const cEngine* e, int index);

// One quad over the viewport with identity matrices: texture (0, 0) ... (u, v)
// on (-sx, -sy) ... (sx, sy); vertices top-left, top-right, bottom-right,
// bottom-left (clockwise on screen).
void drawScreenQuad(float u, float v, float sx, float sy);

// Most shifted copies a blur direction sums. Each copy is a full pass over
// the effect texture, so a count from a command beyond this would stall the
// frame for good; such a count is refused and the stored one kept. At the
// default weight 0.3 a handful of copies already saturates.
constexpr int kMaxSampleCount = 64;
bool sampleCountAccepted(int32_t count);

// Sums `count` copies of the bound texture over the viewport on the current
// matrix (loaded with identity first), shifted by `step` device units along x
// (horizontal) or y.
void sumShiftedCopies(int count, float step, bool horizontal);

// Multisampling off and, in stereo, the full-window viewport around an
// effect's own drawing; end() puts both back.
struct EffectScope {
    cEngine* engine;
    bool viewportPushed = false;
    void begin(cEngine* e, bool fullViewport);
    void end();
};
