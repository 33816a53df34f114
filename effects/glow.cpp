#include "effects/glow.h"

#include "assets/texture.h"
#include "core/camera.h"
#include "core/engine.h"
#include "core/gl.h"
#include "effects/screen_pass.h"
#include "scene/object.h"
#include "scene/object_draw.h"

cGlow::~cGlow() {
    active = 0;
    if (!engine) return;
    releaseEffectTargets(&targets);
    releaseEffectTexture(engine, &texture);
}

static void drawLightMaps(cEngine* e) {
    beginUnlitObjects();
    for (int i = 0; i < e->objectCount; ++i)
        if (e->objects[i]) drawUnlitObject(e->objects[i], 2, 0);
    endUnlitObjects();
}

void cGlow::beginFrame() {
    if (!active) return;
    cEngine* e = engine;
    EffectScope scope;
    scope.begin(e, false);
    // A full texture table leaves the glow off: nothing is drawn with a
    // texture that does not exist.
    if (!squareTextureReady(e, &texture, size)) {
        active = 0;
        scope.end();
        return;
    }
    EffectTargets* fbo = effectTargetsFor(e, &targets, texture);
    renderIntoTexture(e, texture, drawLightMaps, true, fbo ? &fbo->result : nullptr);
    if (fbo) unbindRenderTarget(&fbo->result);

    glDisable(GL_BLEND);
    glFrontFace(GL_CW);
    scope.screenMatrices();
    glViewport(0, 0, effectTextureWidth(e, texture), effectTextureHeight(e, texture));
    // The blur reads texel centres only and masks the copies it shifts off
    // the texture, so the border GL_CLAMP blends in at the edges never shows
    // there; clamping to the edge gives the same pixels at less cost per
    // sample. The frame reads the texture with its own wrap again.
    GLint wrap[2] = {GL_CLAMP, GL_CLAMP};
    glBindTexture(GL_TEXTURE_2D, e->textures[texture].glName);
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, &wrap[0]);
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, &wrap[1]);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    blurTexture(e, texture, sampleCount, sampleOffset, color[3], fbo);
    glBindTexture(GL_TEXTURE_2D, e->textures[texture].glName);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, wrap[0]);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, wrap[1]);
    endTexturePass(&scope);
    resizeView(e, e->width, e->height, 0);
}

void cGlow::endFrame() {
    cEngine* e = engine;
    if (!active || !effectTextureUsable(e, texture)) return;
    EffectScope scope;
    scope.begin(e, true);
    glEnable(GL_TEXTURE_2D);
    addTextureOverFrame(e, texture);
    e->drawnCount += 2;
    scope.end();
}

int createGlow(cEngine* e) {
    if (e->glow) return 0;
    e->glow = new cGlow(e);
    return 1;
}

int destroyGlow(cEngine* e) {
    delete e->glow;
    e->glow = nullptr;
    return 1;
}

int glowCommand(cGlow* g, const CommandArgs& a, int* result) {
    *result = 0;
    const char* n = a.name;
    if (hasKeyword(n, "active")) {
        g->active = a.p1 != 0.0f ? 1 : 0;
    } else if (hasKeyword(n, "color")) {
        g->color[0] = a.p1, g->color[1] = a.p2, g->color[2] = a.p3, g->color[3] = a.p4;
    } else if (hasKeyword(n, "settings")) {
        // Refused as a whole when the count is out of bounds: all three stay.
        if (sampleCountAccepted(truncArg(a.p2))) {
            g->size = truncArg(a.p1);
            g->sampleCount = truncArg(a.p2);
            g->sampleOffset = truncArg(a.p3);
        }
    } else if (hasKeyword(n, "numelems")) {
        if (sampleCountAccepted(truncArg(a.p1))) g->sampleCount = truncArg(a.p1);
    } else if (hasKeyword(n, "offset")) {
        g->sampleOffset = truncArg(a.p1);
    } else {
        return CommandUnrecognised;
    }
    return CommandRecognised;
}
