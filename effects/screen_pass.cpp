#include "effects/screen_pass.h"

#include <cstdint>
#include <memory>
#include <new>

#include "assets/texture.h"
#include "core/camera.h"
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

bool squareTextureReady(cEngine* e, int* texture, int size) {
    if (!effectTextureUsable(e, *texture)) {
        releaseEffectTexture(e, texture);
        *texture = createSquareTexture(e, effectSquareSize(e, size), GL_CLAMP);
        return *texture != kNoTexture;
    }
    if (squareTextureOverhangs(e, *texture) && !recreateRenderTexture(e, *texture, false)) {
        releaseEffectTexture(e, texture);
        return false;
    }
    return true;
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

void copyIntoTexture(const cEngine* e, int texture, int w, int h) {
    glBindTexture(GL_TEXTURE_2D, e->textures[texture].glName);
    glCopyTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 0, 0, w, h);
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

void EffectScope::screenMatrices() {
    pushScreenSpace(engine, false);
    matricesPushed = true;
}

void EffectScope::end() {
    if (matricesPushed) {
        popScreenSpace();
        matricesPushed = false;
    }
    if (engine->multisample) glEnable(GL_MULTISAMPLE_ARB);
    if (viewportPushed) glPopAttrib();
    viewportPushed = false;
}

void clearToBlack() {
    GLfloat clear[4] = {0, 0, 0, 0};
    glGetFloatv(GL_COLOR_CLEAR_VALUE, clear);
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    glClearColor(clear[0], clear[1], clear[2], clear[3]);
}

EffectTargets* effectTargetsFor(cEngine* e, EffectTargets* t, int texture) {
    if (!framebuffersAvailable(e) || !effectTextureUsable(e, texture)) return nullptr;
    const TextureRecord& r = e->textures[texture];
    if (t->result.framebuffer && t->texture == r.glName && t->result.width == r.width && t->result.height == r.height)
        return t;
    releaseEffectTargets(t);
    if (!createRenderTarget(e, &t->work, r.width, r.height, false) ||
        !createTextureTarget(e, &t->result, r.glName, r.width, r.height, &t->work)) {
        releaseEffectTargets(t);
        return nullptr;
    }
    t->texture = r.glName;
    return t;
}

void releaseEffectTargets(EffectTargets* t) {
    destroyRenderTarget(&t->result);
    destroyRenderTarget(&t->work);
    t->texture = 0;
}

void renderIntoTexture(cEngine* e, int texture, void (*draw)(cEngine*), bool blackBackground, RenderTarget* into) {
    int tw = effectTextureWidth(e, texture), th = effectTextureHeight(e, texture);
    float aspect = e->height > 0 ? float(e->width) / float(e->height) : 1.0f;
    int16_t width = e->width, height = e->height;
    if (into) bindRenderTarget(into);
    resizeView(e, tw, th, aspect);
    // The clears of the pass need only the texture's corner of the window.
    glEnable(GL_SCISSOR_TEST);
    glScissor(0, 0, tw, th);
    if (blackBackground)
        clearToBlack();
    else
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    glLoadIdentity();
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    glEnableClientState(GL_NORMAL_ARRAY);
    glEnable(GL_TEXTURE_2D);
    glDisable(GL_BLEND);
    if (e->stereo) {
        setupRightEyeView(e);
        draw(e);
        setupLeftEyeView(e);
        draw(e);
        glViewport(0, 0, tw, th);
    } else {
        loadViewTransform(e);
        readBackView(e);  // culls against this view, also on the very first frame
        draw(e);
    }
    e->width = width;
    e->height = height;
    glEnable(GL_TEXTURE_2D);
    if (!into) copyIntoTexture(e, texture, tw, th);
}

void blurTexture(const cEngine* e, int texture, int count, int offset, float weight, EffectTargets* targets) {
    int w = effectTextureWidth(e, texture), h = effectTextureHeight(e, texture);
    // The sum starts from black whatever the scene's clear colour: a cleared
    // background would be added over the frame as light. The unshifted copy
    // stands in for that clear (a clear in the corner is a full draw on
    // software GL); it covers the corner whole, so no depth test is needed.
    bool replace = count > 0;
    glDisable(GL_DEPTH_TEST);
    glEnable(GL_BLEND);
    glColor4f(1, 1, 1, weight);
    float step = float(offset) / float(w);
    for (bool horizontal : {true, false}) {
        if (targets) {
            // Texture -> work, then work -> texture.
            bindRenderTarget(horizontal ? &targets->work : &targets->result);
            glBindTexture(GL_TEXTURE_2D, horizontal ? e->textures[texture].glName : targets->work.colorTexture);
        }
        if (!replace) clearToBlack();
        // The texture is square: the vertical step equals the horizontal one.
        sumShiftedCopies(count, step, horizontal, replace);
        if (targets)
            unbindRenderTarget(horizontal ? &targets->work : &targets->result);
        else
            copyIntoTexture(e, texture, w, h);
    }
}

void endTexturePass(EffectScope* scope) {
    scope->end();
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glDisable(GL_BLEND);
    glEnable(GL_DEPTH_TEST);
    glDisable(GL_SCISSOR_TEST);
}

void addTextureOverFrame(const cEngine* e, int texture) {
    pushScreenSpace(e, false);
    glDisable(GL_DEPTH_TEST);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE);
    glFrontFace(GL_CW);
    glEnable(GL_CULL_FACE);
    glColor4f(1, 1, 1, 1);
    glBindTexture(GL_TEXTURE_2D, e->textures[texture].glName);
    drawScreenQuad(1, 1, 1, 1);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glDisable(GL_BLEND);
    glEnable(GL_DEPTH_TEST);
    popScreenSpace();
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

void sumShiftedCopies(int count, float step, bool horizontal, bool replace) {
    // With an even count the copies are not centred: for 4 they sit at -1 ... 2 steps.
    int centre = (count - 1) / 2;
    auto drawCopy = [&](int i) {
        float d = float(i - centre) * step;
        glLoadIdentity();
        glTranslatef(horizontal ? d : 0, horizontal ? 0 : d, 0);
        drawScreenQuad(1, 1, 1, 1);
    };
    if (replace && count > 0) {
        glBlendFunc(GL_SRC_ALPHA, GL_ZERO);
        drawCopy(centre);
    }
    glBlendFunc(GL_SRC_ALPHA, GL_ONE);
    for (int i = 0; i < count; ++i)
        if (!replace || i != centre) drawCopy(i);
}
