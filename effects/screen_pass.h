// What the screen effects (blur, glow, bloom) share: their textures in the
// texture manager, the full-screen quad, and the state they switch around
// their own drawing.
#pragma once
#include <cstdint>

#include "core/framebuffer.h"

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

// The glow's and bloom's texture: made at `size` on first use, afterwards
// only shrunk to fit the window (in the same record), so a render into the
// back buffer at its size stays inside the window. False, with the texture
// released, when no record is free.
bool squareTextureReady(cEngine* e, int* texture, int size);

// One quad over the viewport with identity matrices: texture (0, 0) ... (u, v)
// on (-sx, -sy) ... (sx, sy); vertices top-left, top-right, bottom-right,
// bottom-left (clockwise on screen).
void drawScreenQuad(float u, float v, float sx, float sy);

// Most shifted copies a blur direction sums. Each copy is a texture read per
// pixel (a full pass over the effect texture without fragment programs), so
// a count from a command beyond this would stall the frame for good; such a count is refused and the stored one kept. At the
// default weight 0.3 a handful of copies already saturates.
constexpr int kMaxSampleCount = 64;
bool sampleCountAccepted(int32_t count);

// Sums `count` copies of the bound texture over the viewport on the current
// matrix (loaded with identity for each), shifted by `step` device units along
// x (horizontal) or y, added with weight alpha. With `replace` the unshifted
// copy goes first and takes the place of what the viewport held.
void sumShiftedCopies(int count, float step, bool horizontal, bool replace);

// Framebuffer objects of a glow or a bloom, the size of its texture: `result`
// draws into the effect texture itself, `work` into an RGB texture of its
// own; both share work's depth and stencil. With them the passes draw
// straight into textures, ping-ponging between the two, and never copy the
// (multisampled) back buffer, whose every copy is a resolve. Empty where
// framebuffer objects are missing: the passes then draw in the back
// buffer's corner and copy.
struct EffectTargets {
    RenderTarget work, result;
    uint32_t texture = 0;  // GL name `result` draws into
};

// The targets for the texture record, made again when its GL name or size
// changed; null when framebuffer objects are missing or refused.
EffectTargets* effectTargetsFor(cEngine* e, EffectTargets* t, int texture);
void releaseEffectTargets(EffectTargets* t);

// Copies the lower-left w x h of the back buffer into the texture's level 0.
void copyIntoTexture(const cEngine* e, int texture, int w, int h);

// Multisampling off and, in stereo, the full-window viewport around an
// effect's own drawing; end() puts both back, with the matrices if pushed.
struct EffectScope {
    cEngine* engine = nullptr;
    bool viewportPushed = false;
    bool matricesPushed = false;
    void begin(cEngine* e, bool fullViewport);
    // Identity modelview and projection, both pushed, for drawing in device
    // units; the projection stays the current matrix.
    void screenMatrices();
    void end();
};

// The scene as `draw` renders it, squeezed with the window's aspect into the
// lower-left corner of the back buffer the size of `texture`, copied into it.
// Leaves the texture-sized viewport, projection and scissor set. With
// `blackBackground` the corner starts black instead of the clear colour, for
// passes that must add only what they draw. With `into` the scene is drawn
// there, left bound, instead of into the back buffer and copied.
void renderIntoTexture(cEngine* e, int texture, void (*draw)(cEngine*), bool blackBackground,
                       RenderTarget* into = nullptr);

// Clears colour (to black), depth and stencil, keeping the clear colour set.
void clearToBlack();

// Whether the blur can sum each direction in one fragment-program pass; the
// blended copies stand in where it cannot.
bool blurProgramsAvailable(const cEngine* e);

// An image the first blur direction reads through the bloom's bright pass
// (2 x (texel - threshold), clamped to 0..1) in place of the effect texture:
// its part (0, 0) ... (u, v) maps onto the whole effect texture.
struct BrightSource {
    uint32_t texture = 0;  // GL name
    float u = 1, v = 1;
    const float* threshold = nullptr;  // red, green, blue
};

// Whether the driver can fold the bright pass into a blur of `count` copies
// (a fragment program, built here on first use).
bool brightBlurAvailable(cEngine* e, int count);

// Two separable passes of `count` shifted copies of the texture at `weight`,
// summed additively in its corner of the back buffer and each copied back
// into it. Needs screen matrices and the texture-sized viewport. With
// `targets` the passes go from the texture into `work` and back into the
// texture through `result`; the window's framebuffer is bound afterwards.
// With `bright`, where brightBlurAvailable, the first pass reads that source
// through the bright pass instead of the texture, one pass in place of two.
void blurTexture(cEngine* e, int texture, int count, int offset, float weight,
                 EffectTargets* targets = nullptr, const BrightSource* bright = nullptr);

// Ends a texture-sized pass: the scope's matrices and multisampling back, the
// engine's standing blend function, blending off, depth test on, no scissor.
void endTexturePass(EffectScope* scope);

// Adds the whole texture over the whole viewport (the composite of the glow
// and the bloom); modelview and projection are left as they were.
void addTextureOverFrame(const cEngine* e, int texture);
