#include "effects/bloom.h"

#include "assets/texture.h"
#include "core/camera.h"
#include "core/engine.h"
#include "core/gl.h"
#include "effects/screen_pass.h"

cBloom::~cBloom() {
    active = 0;
    if (!engine) return;
    releaseEffectTargets(&targets);
    releaseEffectTexture(engine, &bloomTexture);
    releaseEffectTexture(engine, &captureTexture);
    destroyRenderTarget(&captureTarget);
}

void cBloom::setActive(bool on) {
    active = on && hasExtension("GL_ARB_multitexture") && hasExtension("GL_ARB_texture_env_combine") ? 1 : 0;
}

// Each channel becomes 2 x (texel - threshold), clamped to 0..1.
static void brightPass(const cBloom* b, uint32_t source, float u, float v) {
    glPushAttrib(GL_ALL_ATTRIB_BITS);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_COMBINE_ARB);
    glTexEnvi(GL_TEXTURE_ENV, GL_COMBINE_RGB_ARB, GL_SUBTRACT_ARB);
    glTexEnvi(GL_TEXTURE_ENV, GL_SOURCE0_RGB_ARB, GL_TEXTURE);
    glTexEnvi(GL_TEXTURE_ENV, GL_OPERAND0_RGB_ARB, GL_SRC_COLOR);
    glTexEnvi(GL_TEXTURE_ENV, GL_SOURCE1_RGB_ARB, GL_CONSTANT_ARB);
    glTexEnvi(GL_TEXTURE_ENV, GL_OPERAND1_RGB_ARB, GL_SRC_COLOR);
    glTexEnvfv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_COLOR, b->threshold);
    glTexEnvf(GL_TEXTURE_ENV, GL_RGB_SCALE_ARB, 2.0f);
    glBindTexture(GL_TEXTURE_2D, source);
    drawScreenQuad(u, v, 1, 1);
    glTexEnvf(GL_TEXTURE_ENV, GL_RGB_SCALE_ARB, 1.0f);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    glPopAttrib();
}

// The bright pass of `source` into the bloom texture, then the blur. With
// framebuffer objects it is drawn into the texture; otherwise it is left in
// the texture's corner of the back buffer and copied.
static void brightPassAndBlur(cBloom* b, EffectTargets* targets, uint32_t source, float u, float v) {
    cEngine* e = b->engine;
    if (targets) bindRenderTarget(&targets->result);
    brightPass(b, source, u, v);
    if (targets) {
        unbindRenderTarget(&targets->result);
    } else {
        int w = effectTextureWidth(e, b->bloomTexture), h = effectTextureHeight(e, b->bloomTexture);
        copyIntoTexture(e, b->bloomTexture, w, h);
    }
    blurTexture(e, b->bloomTexture, b->sampleCount, b->sampleOffset, b->sampleWeight, targets);
}

// The composite stretches the bloom texture over the window, its edges
// clamped to the texture's own texels: llvmpipe's sampler for border-blended
// textures costs more over a whole window, and the window's outermost pixel
// row and column get the edge texels whole instead of blended with black.
// Set every frame, as a renewal makes a new GL texture with the effects'
// GL_CLAMP (GL skips a parameter that keeps its value).
static void setCompositeSampling(cBloom* b) {
    cEngine* e = b->engine;
    glBindTexture(GL_TEXTURE_2D, e->textures[b->bloomTexture].glName);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
}

// Whether the bright pass rides on the blur's first direction, one pass over
// the bloom texture instead of two: needs the blur's fragment programs, at
// least one copy to sum, and an even offset (in half texels), so that every
// copy lands on texel centres: between them the separate passes filter
// bright-passed texels, where a fused tap would bright-pass filtered ones.
static bool brightPassFused(cBloom* b) {
    return b->fuseBrightPass && b->sampleCount > 0 && b->sampleOffset % 2 == 0 &&
           brightBlurAvailable(b->engine, b->sampleCount);
}

// The bright pass folded into the blur, reading the window's part (u, v) of `source`.
static void fusedBrightPassAndBlur(cBloom* b, EffectTargets* targets, uint32_t source, float u, float v) {
    BrightSource bright;
    bright.texture = source;
    bright.u = u;
    bright.v = v;
    bright.threshold = b->threshold;
    blurTexture(b->engine, b->bloomTexture, b->sampleCount, b->sampleOffset, b->sampleWeight, targets, &bright);
}

static void renderScene(cEngine* e) {
    if (e->renderSceneView) e->renderSceneView(e);
}

void cBloom::beginFrame() {
    if (!active) return;
    cEngine* e = engine;
    EffectScope scope;
    scope.begin(e, false);
    glEnable(GL_TEXTURE_2D);
    // A full texture table leaves the bloom off rather than draw with a
    // texture that does not exist.
    if (!squareTextureReady(e, &bloomTexture, size)) {
        active = 0;
        scope.end();
        return;
    }
    setCompositeSampling(this);
    EffectTargets* fbo = effectTargetsFor(e, &targets, bloomTexture);
    // Fused, the scene goes straight into the bloom texture, which the blur's
    // first direction reads through the bright pass into `work`.
    bool fused = brightPassFused(this);
    RenderTarget* into = fbo ? (fused ? &fbo->result : &fbo->work) : nullptr;
    renderIntoTexture(e, bloomTexture, renderScene, false, into);
    if (fbo) unbindRenderTarget(into);

    scope.screenMatrices();
    // The bright pass covers the corner whole, unblended: no clear before it,
    // and no depth test to pass.
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_BLEND);
    glFrontFace(GL_CW);
    glColor4f(1, 1, 1, 1);
    if (fused)
        fusedBrightPassAndBlur(this, fbo, e->textures[bloomTexture].glName, 1, 1);
    else
        brightPassAndBlur(this, fbo, fbo ? fbo->work.colorTexture : e->textures[bloomTexture].glName, 1, 1);
    endTexturePass(&scope);
    resizeView(e, e->width, e->height, 0);
}

void cBloom::endFrame() {
    cEngine* e = engine;
    if (!active || !effectTextureUsable(e, bloomTexture)) return;
    EffectScope scope;
    scope.begin(e, true);
    glEnable(GL_TEXTURE_2D);
    addTextureOverFrame(e, bloomTexture);
    scope.end();
}

// Where it cannot blit, full-screen mode copies the window into a capture
// texture covering it, made again when the window outgrows it.
static bool captureTextureReady(cBloom* b) {
    cEngine* e = b->engine;
    if (effectTextureUsable(e, b->captureTexture) && e->width <= effectTextureWidth(e, b->captureTexture) &&
        e->height <= effectTextureHeight(e, b->captureTexture))
        return true;
    releaseEffectTexture(e, &b->captureTexture);
    b->captureTexture = createWindowTexture(e, GL_CLAMP);
    return b->captureTexture != kNoTexture;
}

// The finished window blitted, scaled, into a capture target of the bloom
// texture's size: its pixel centres are the points where the bright pass
// read the whole window's copy, filtered alike, so the bloom is the same to
// within rounding, and the pass then reads one small texture at its texel
// centres. The target is made again when its size changes; a refused first
// blit falls back to copies for good. False where it cannot be done: the
// caller copies the window.
static bool blitCapture(cBloom* b) {
    cEngine* e = b->engine;
    if (!b->scaledCapture || b->captureBlitRefused || !ext.glBlitFramebuffer || !framebuffersAvailable(e))
        return false;
    int w = effectTextureWidth(e, b->bloomTexture), h = effectTextureHeight(e, b->bloomTexture);
    RenderTarget* t = &b->captureTarget;
    if (t->framebuffer && t->width == w && t->height == h) return blitInto(e, t, e->width, e->height);
    destroyRenderTarget(t);
    while (glGetError() != GL_NO_ERROR) {
    }
    if (createRenderTarget(e, t, w, h, false, false) && blitInto(e, t, e->width, e->height) &&
        glGetError() == GL_NO_ERROR)
        return true;
    destroyRenderTarget(t);
    b->captureBlitRefused = 1;
    return false;
}

void cBloom::captureFrame() {
    if (!active) return;
    cEngine* e = engine;
    EffectScope scope;
    scope.begin(e, false);
    glEnable(GL_TEXTURE_2D);
    // A full texture table, or a window beyond the largest texture where the
    // window is copied, switches the bloom off.
    if (!squareTextureReady(e, &bloomTexture, size)) {
        active = 0;
        scope.end();
        return;
    }
    setCompositeSampling(this);
    capturedScaled = blitCapture(this) ? 1 : 0;
    if (capturedScaled) {
        releaseEffectTexture(e, &captureTexture);  // the blit needs no window-sized copy
    } else {
        if (!captureTextureReady(this)) {
            active = 0;
            scope.end();
            return;
        }
        glViewport(0, 0, effectTextureWidth(e, captureTexture), effectTextureHeight(e, captureTexture));
        // Only the window's part is ever sampled (u, v of the bright pass).
        copyIntoTexture(e, captureTexture, e->width, e->height);
        glViewport(0, 0, e->width, e->height);
    }
    // The bloom made from the previous frame.
    addTextureOverFrame(e, bloomTexture);
    scope.end();
}

void cBloom::afterSwap() {
    cEngine* e = engine;
    bool captured = capturedScaled ? captureTarget.framebuffer != 0 : effectTextureUsable(e, captureTexture);
    if (!active || !effectTextureUsable(e, bloomTexture) || !captured) return;
    EffectScope scope;
    scope.begin(e, false);
    glEnable(GL_TEXTURE_2D);
    scope.screenMatrices();
    glColor4f(1, 1, 1, 1);
    int bw = effectTextureWidth(e, bloomTexture), bh = effectTextureHeight(e, bloomTexture);
    // The bright pass covers the viewport whole, unblended: no clear before it.
    glViewport(0, 0, bw, bh);
    glDisable(GL_BLEND);
    glDisable(GL_DEPTH_TEST);
    glFrontFace(GL_CW);

    // The window's part of the capture, scaled into the bloom texture; the
    // scaled capture is all window.
    bool scaled = capturedScaled && captureTarget.framebuffer;
    uint32_t source = scaled ? captureTarget.colorTexture : e->textures[captureTexture].glName;
    float u = scaled ? 1 : float(e->width) / float(effectTextureWidth(e, captureTexture));
    float v = scaled ? 1 : float(e->height) / float(effectTextureHeight(e, captureTexture));
    EffectTargets* fbo = effectTargetsFor(e, &targets, bloomTexture);
    if (brightPassFused(this))
        fusedBrightPassAndBlur(this, fbo, source, u, v);
    else
        brightPassAndBlur(this, fbo, source, u, v);
    endTexturePass(&scope);
    glViewport(0, 0, e->width, e->height);
}

int createBloom(cEngine* e) {
    if (e->bloom) return 0;
    e->bloom = new cBloom(e);
    return 1;
}

int destroyBloom(cEngine* e) {
    delete e->bloom;
    e->bloom = nullptr;
    return 1;
}

int bloomCommand(cBloom* b, const CommandArgs& a, int* result) {
    *result = 0;
    const char* n = a.name;
    if (hasKeyword(n, "active")) {
        b->setActive(a.p1 != 0.0f);
    } else if (hasKeyword(n, "color")) {
        b->threshold[0] = a.p1, b->threshold[1] = a.p2, b->threshold[2] = a.p3, b->threshold[3] = a.p4;
    } else if (hasKeyword(n, "fullscreen")) {
        b->fullScreen = a.p1 != 0.0f ? 1 : 0;
    } else if (hasKeyword(n, "settings")) {
        // Refused as a whole when the count is out of bounds: all three stay.
        if (sampleCountAccepted(truncArg(a.p2))) {
            b->size = truncArg(a.p1);
            b->sampleCount = truncArg(a.p2);
            b->sampleOffset = truncArg(a.p3);
        }
    } else if (hasKeyword(n, "numelems")) {
        if (sampleCountAccepted(truncArg(a.p1))) b->sampleCount = truncArg(a.p1);
    } else if (hasKeyword(n, "offset")) {
        b->sampleOffset = truncArg(a.p1);
    } else {
        return CommandUnrecognised;
    }
    return CommandRecognised;
}
