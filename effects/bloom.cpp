#include "effects/bloom.h"

#include "assets/texture.h"
#include "core/camera.h"
#include "core/engine.h"
#include "core/gl.h"
#include "effects/screen_pass.h"

cBloom::~cBloom() {
    active = 0;
    if (!engine) return;
    releaseEffectTexture(engine, &bloomTexture);
    releaseEffectTexture(engine, &captureTexture);
}

void cBloom::setActive(bool on) {
    active = on && hasExtension("GL_ARB_multitexture") && hasExtension("GL_ARB_texture_env_combine") ? 1 : 0;
}

// Each channel becomes 2 x (texel - threshold), clamped to 0..1.
static void brightPass(const cBloom* b, int source, float u, float v) {
    const cEngine* e = b->engine;
    glPushAttrib(GL_ALL_ATTRIB_BITS);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_COMBINE_ARB);
    glTexEnvi(GL_TEXTURE_ENV, GL_COMBINE_RGB_ARB, GL_SUBTRACT_ARB);
    glTexEnvi(GL_TEXTURE_ENV, GL_SOURCE0_RGB_ARB, GL_TEXTURE);
    glTexEnvi(GL_TEXTURE_ENV, GL_OPERAND0_RGB_ARB, GL_SRC_COLOR);
    glTexEnvi(GL_TEXTURE_ENV, GL_SOURCE1_RGB_ARB, GL_CONSTANT_ARB);
    glTexEnvi(GL_TEXTURE_ENV, GL_OPERAND1_RGB_ARB, GL_SRC_COLOR);
    glTexEnvfv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_COLOR, b->threshold);
    glTexEnvf(GL_TEXTURE_ENV, GL_RGB_SCALE_ARB, 2.0f);
    glBindTexture(GL_TEXTURE_2D, e->textures[source].glName);
    drawScreenQuad(u, v, 1, 1);
    glTexEnvf(GL_TEXTURE_ENV, GL_RGB_SCALE_ARB, 1.0f);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    glPopAttrib();
}

// Two separable passes of shifted, additively summed copies, each copied
// back into the bloom texture. Matrices act on the projection.
static void blurPasses(const cBloom* b) {
    const cEngine* e = b->engine;
    int w = effectTextureWidth(e, b->bloomTexture), h = effectTextureHeight(e, b->bloomTexture);
    glBindTexture(GL_TEXTURE_2D, e->textures[b->bloomTexture].glName);
    glCopyTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 0, 0, w, h);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE);
    glColor4f(1, 1, 1, b->sampleWeight);
    float step = float(b->sampleOffset) / float(w);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    sumShiftedCopies(b->sampleCount, step, true);
    glCopyTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 0, 0, w, h);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    sumShiftedCopies(b->sampleCount, step, false);
    glCopyTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 0, 0, w, h);
}

static void composite(const cBloom* b) {
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    glDisable(GL_DEPTH_TEST);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE);
    glFrontFace(GL_CW);
    glEnable(GL_CULL_FACE);
    glColor4f(1, 1, 1, 1);
    glBindTexture(GL_TEXTURE_2D, b->engine->textures[b->bloomTexture].glName);
    drawScreenQuad(1, 1, 1, 1);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glDisable(GL_BLEND);
    glEnable(GL_DEPTH_TEST);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();
}

// Made at `size` on first use; afterwards only shrunk to fit the window.
static bool bloomTextureReady(cBloom* b) {
    cEngine* e = b->engine;
    if (!effectTextureUsable(e, b->bloomTexture)) {
        releaseEffectTexture(e, &b->bloomTexture);
        b->bloomTexture = createSquareTexture(e, effectSquareSize(e, b->size), GL_CLAMP);
        return b->bloomTexture != kNoTexture;
    }
    if (squareTextureOverhangs(e, b->bloomTexture)) {
        if (!recreateRenderTexture(e, b->bloomTexture, false)) {
            releaseEffectTexture(e, &b->bloomTexture);
            return false;
        }
    }
    return true;
}

void cBloom::beginFrame() {
    if (!active) return;
    cEngine* e = engine;
    if (e->multisample) glDisable(GL_MULTISAMPLE_ARB);
    glEnable(GL_TEXTURE_2D);
    // A full texture table leaves the bloom off rather than draw with a
    // texture that does not exist.
    if (!bloomTextureReady(this)) {
        active = 0;
        if (e->multisample) glEnable(GL_MULTISAMPLE_ARB);
        return;
    }
    int tw = effectTextureWidth(e, bloomTexture), th = effectTextureHeight(e, bloomTexture);

    float aspect = e->height > 0 ? float(e->width) / float(e->height) : 1.0f;
    int16_t width = e->width, height = e->height;
    resizeView(e, tw, th, aspect);
    // The clears of this pass need only the texture's corner of the window.
    glEnable(GL_SCISSOR_TEST);
    glScissor(0, 0, tw, th);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    glLoadIdentity();
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    glEnableClientState(GL_NORMAL_ARRAY);
    glEnable(GL_TEXTURE_2D);
    glDisable(GL_BLEND);
    if (e->renderSceneView) {
        if (e->stereo) {
            setupRightEyeView(e);
            e->renderSceneView(e);
            setupLeftEyeView(e);
            e->renderSceneView(e);
            glViewport(0, 0, tw, th);
        } else {
            loadViewTransform(e);
            readBackView(e);  // culls against this view, also on the very first frame
            e->renderSceneView(e);
        }
    }
    e->width = width;
    e->height = height;
    glEnable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, e->textures[bloomTexture].glName);
    glCopyTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 0, 0, tw, th);

    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    glLoadIdentity();
    glDisable(GL_BLEND);
    glFrontFace(GL_CW);
    glColor4f(1, 1, 1, 1);
    // The depth test stays on (LEQUAL): the stacked copies, all at depth 0, pass.
    brightPass(this, bloomTexture, 1, 1);
    blurPasses(this);

    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glDisable(GL_BLEND);
    glEnable(GL_DEPTH_TEST);
    glDisable(GL_SCISSOR_TEST);
    if (e->multisample) glEnable(GL_MULTISAMPLE_ARB);
    resizeView(e, e->width, e->height, 0);
}

void cBloom::endFrame() {
    cEngine* e = engine;
    if (!active || !effectTextureUsable(e, bloomTexture)) return;
    EffectScope scope;
    scope.begin(e, true);
    glEnable(GL_TEXTURE_2D);
    composite(this);
    scope.end();
}

// Full-screen mode needs a capture texture covering the window and a bloom
// texture no larger than it; both are renewed together.
static bool fullScreenTexturesReady(cBloom* b) {
    cEngine* e = b->engine;
    bool renew = !effectTextureUsable(e, b->bloomTexture) || !effectTextureUsable(e, b->captureTexture) ||
                 e->width > effectTextureWidth(e, b->captureTexture) ||
                 e->height > effectTextureHeight(e, b->captureTexture) || squareTextureOverhangs(e, b->bloomTexture);
    if (!renew) return true;
    releaseEffectTexture(e, &b->captureTexture);
    b->captureTexture = createWindowTexture(e, GL_CLAMP);
    if (b->captureTexture == kNoTexture) return false;
    return bloomTextureReady(b);
}

void cBloom::captureFrame() {
    if (!active) return;
    cEngine* e = engine;
    if (e->multisample) glDisable(GL_MULTISAMPLE_ARB);
    glEnable(GL_TEXTURE_2D);
    // A window beyond the largest texture, or a full texture table, switches
    // the bloom off.
    if (!fullScreenTexturesReady(this)) {
        active = 0;
        if (e->multisample) glEnable(GL_MULTISAMPLE_ARB);
        return;
    }
    int cw = effectTextureWidth(e, captureTexture), ch = effectTextureHeight(e, captureTexture);
    glViewport(0, 0, cw, ch);
    glBindTexture(GL_TEXTURE_2D, e->textures[captureTexture].glName);
    // Only the window's part is ever sampled (u, v of the bright pass).
    glCopyTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 0, 0, e->width, e->height);
    glViewport(0, 0, e->width, e->height);
    // The bloom made from the previous frame.
    composite(this);
    if (e->multisample) glEnable(GL_MULTISAMPLE_ARB);
}

void cBloom::afterSwap() {
    cEngine* e = engine;
    if (!active || !effectTextureUsable(e, bloomTexture) || !effectTextureUsable(e, captureTexture)) return;
    if (e->multisample) glDisable(GL_MULTISAMPLE_ARB);
    glEnable(GL_TEXTURE_2D);
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glColor4f(1, 1, 1, 1);
    glViewport(0, 0, effectTextureWidth(e, bloomTexture), effectTextureHeight(e, bloomTexture));
    glEnable(GL_SCISSOR_TEST);
    glScissor(0, 0, effectTextureWidth(e, bloomTexture), effectTextureHeight(e, bloomTexture));
    glLoadIdentity();
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    glDisable(GL_BLEND);
    glDisable(GL_DEPTH_TEST);
    glFrontFace(GL_CW);

    // The window's part of the capture, scaled down into the bloom texture.
    float u = float(e->width) / float(effectTextureWidth(e, captureTexture));
    float v = float(e->height) / float(effectTextureHeight(e, captureTexture));
    brightPass(this, captureTexture, u, v);
    blurPasses(this);

    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glDisable(GL_BLEND);
    glEnable(GL_DEPTH_TEST);
    glDisable(GL_SCISSOR_TEST);
    glViewport(0, 0, e->width, e->height);
    if (e->multisample) glEnable(GL_MULTISAMPLE_ARB);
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
