#include "effects/blur.h"

#include "core/engine.h"
#include "core/gl.h"
#include "effects/screen_pass.h"

cBlur::~cBlur() {
    active = 0;
    if (engine) releaseEffectTexture(engine, &texture);
}

// The capture texture must cover the window; it is made on the first capture
// and again only when the window grows past it.
static bool captureTextureFits(cBlur* b) {
    cEngine* e = b->engine;
    if (effectTextureUsable(e, b->texture) && e->width <= effectTextureWidth(e, b->texture) &&
        e->height <= effectTextureHeight(e, b->texture))
        return true;
    releaseEffectTexture(e, &b->texture);
    b->texture = createWindowTexture(e, GL_CLAMP_TO_EDGE);
    return b->texture != kNoTexture;
}

void cBlur::endFrame() {
    if (!active) return;
    frameCounter += 1;
    if (frameCounter < duration) return;
    EffectScope scope;
    scope.begin(engine, true);
    // A window beyond the largest texture, or a full texture table: the
    // effect switches off rather than draw with a texture that does not exist.
    if (!captureTextureFits(this)) {
        active = 0;
        scope.end();
        return;
    }
    glEnable(GL_TEXTURE_2D);
    glDisable(GL_BLEND);
    copyIntoTexture(engine, texture, engine->width, engine->height);
    scope.end();
    frameCounter = 0;
}

void cBlur::beginFrame() {
    cEngine* e = engine;
    if (!active || !effectTextureUsable(e, texture)) return;
    EffectScope scope;
    scope.begin(e, true);
    glEnable(GL_TEXTURE_2D);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_BLEND);
    glFrontFace(GL_CW);
    glEnable(GL_CULL_FACE);
    scope.screenMatrices();

    // Only the window's part of the (larger) texture holds the last frame.
    float u = float(e->width) / float(effectTextureWidth(e, texture));
    float v = float(e->height) / float(effectTextureHeight(e, texture));
    glBindTexture(GL_TEXTURE_2D, e->textures[texture].glName);
    glColor4fv(color);
    drawScreenQuad(u, v, scaleX, scaleY);

    glEnable(GL_DEPTH_TEST);
    glEnable(GL_BLEND);
    scope.end();
}

int createBlur(cEngine* e) {
    if (e->blur) return 0;
    e->blur = new cBlur(e);
    return 1;
}

int destroyBlur(cEngine* e) {
    delete e->blur;
    e->blur = nullptr;
    return 1;
}

int blurCommand(cBlur* b, const CommandArgs& a, int* result) {
    *result = 0;
    const char* n = a.name;
    if (hasKeyword(n, "active")) {
        b->active = a.p1 != 0.0f ? 1 : 0;
    } else if (hasKeyword(n, "color")) {
        b->color[0] = a.p1, b->color[1] = a.p2, b->color[2] = a.p3, b->color[3] = a.p4;
    } else if (hasKeyword(n, "duration")) {
        b->duration = truncArg(a.p1);
    } else if (hasKeyword(n, "scale")) {
        b->scaleX = a.p1, b->scaleY = a.p2;
    } else {
        return CommandUnrecognised;
    }
    return CommandRecognised;
}
