#include "effects/screen_pass.h"

#include <cstdint>
#include <memory>
#include <new>

#include "assets/texture.h"
#include "core/engine.h"
#include "core/gl.h"

bool effectTextureUsable(const cEngine* e, int index) {
    if (index <= 0 || index >= kTextureSlots) return false;
    const TextureRecord& t = e->textures[index];
    return t.loaded && t.glName != 0 && t.width > 0 && t.height > 0;
}

int effectTextureWidth(const cEngine* e, int index) {
    return index >= 0 && index < kTextureSlots ? e->textures[index].width : 0;
}

int effectTextureHeight(const cEngine* e, int index) {
    return index >= 0 && index < kTextureSlots ? e->textures[index].height : 0;
}

void releaseEffectTexture(cEngine* e, int* index) {
    if (*index != kNoTexture) deleteTexture(e, *index);
    *index = kNoTexture;
}

static int createZeroTexture(cEngine* e, int width, int height, int wrap) {
    std::unique_ptr<uint8_t[]> zeros(new (std::nothrow) uint8_t[size_t(width) * height * 3]());
    if (!zeros) return kNoTexture;
    int index = createBufferTexture(e, zeros.get(), width, height, wrap);
    return index > 0 ? index : kNoTexture;
}

int createWindowTexture(cEngine* e, int wrap) {
    int w = e->width, h = e->height;
    if (!fitRenderSize(&w) || !fitRenderSize(&h)) return kNoTexture;
    // Linear filters without mipmaps, and no size cap, so the texture keeps
    // exactly the chosen size (fitRenderSize already kept it within GL's limit).
    int filterMode = e->filterMode;
    uint8_t anisotropic = e->anisotropic, trilinear = e->trilinear;
    int16_t cap = e->textureSizeCap;
    e->filterMode = 1;
    e->anisotropic = 0;
    e->trilinear = 0;
    e->textureSizeCap = 0;
    int index = createZeroTexture(e, w, h, wrap);
    e->filterMode = filterMode;
    e->anisotropic = anisotropic;
    e->trilinear = trilinear;
    e->textureSizeCap = cap;
    return index;
}

int createSquareTexture(cEngine* e, int size, int wrap) {
    if (size < 1) size = 1;
    return createZeroTexture(e, size, size, wrap);
}

bool squareTextureOverhangs(const cEngine* e, int index) {
    int w = effectTextureWidth(e, index), h = effectTextureHeight(e, index);
    if (w <= e->width && h <= e->height) return false;
    int side = floorPowerOfTwo(e->width < e->height ? e->width : e->height);
    return side != w || side != h;
}

void drawScreenQuad(float u, float v, float sx, float sy) {
    glBegin(GL_QUADS);
    glTexCoord2f(0, v);
    glVertex2f(-sx, sy);
    glTexCoord2f(u, v);
    glVertex2f(sx, sy);
    glTexCoord2f(u, 0);
    glVertex2f(sx, -sy);
    glTexCoord2f(0, 0);
    glVertex2f(-sx, -sy);
    glEnd();
}

void EffectScope::begin(cEngine* e, bool fullViewport) {
    engine = e;
    viewportPushed = fullViewport && e->stereo;
    if (viewportPushed) {
        glPushAttrib(GL_VIEWPORT_BIT);
        glViewport(0, 0, e->width, e->height);
    }
    if (e->multisample) glDisable(GL_MULTISAMPLE_ARB);
}

void EffectScope::end() {
    if (engine->multisample) glEnable(GL_MULTISAMPLE_ARB);
    if (viewportPushed) glPopAttrib();
    viewportPushed = false;
}

int effectSquareSize(const cEngine* e, int size) {
    // A size from a command can be anything; the texture stays within what
    // the render sizes allow.
    if (size < 64) size = 64;
    if (size > 4096) size = 4096;
    if (e->textureSizeCap > 0 && e->textureSizeCap < size) size = e->textureSizeCap;
    return size;
}

bool sampleCountAccepted(int32_t count) { return count >= 0 && count <= kMaxSampleCount; }

void sumShiftedCopies(int count, float step, bool horizontal) {
    // With an even count the copies are not centred: for 4 they sit at -1 ... 2 steps.
    float start = -float((count - 1) / 2) * step;
    glLoadIdentity();
    glTranslatef(horizontal ? start : 0, horizontal ? 0 : start, 0);
    for (int i = 0; i < count; ++i) {
        drawScreenQuad(1, 1, 1, 1);
        glTranslatef(horizontal ? step : 0, horizontal ? 0 : step, 0);
    }
}
