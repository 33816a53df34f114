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
    if (engine) releaseEffectTexture(engine, &texture);
}

// Made at `size` on first use; afterwards only shrunk to fit the window, so
// the render into the back buffer stays inside it.
static bool glowTextureReady(cGlow* g) {
    cEngine* e = g->engine;
    if (!effectTextureUsable(e, g->texture)) {
        releaseEffectTexture(e, &g->texture);
        g->texture = createSquareTexture(e, effectSquareSize(e, g->size), GL_CLAMP);
        return g->texture != kNoTexture;
    }
    if (squareTextureOverhangs(e, g->texture)) {
        if (!recreateRenderTexture(e, g->texture, false)) {
            releaseEffectTexture(e, &g->texture);
            return false;
        }
    }
    return true;
}

static void drawLightMaps(cEngine* e) {
    for (int i = 0; i < e->objectCount; ++i)
        if (e->objects[i]) drawUnlit(e->objects[i], 2, 0);
}

void cGlow::beginFrame() {
    if (!active) return;
    cEngine* e = engine;
    if (e->multisample) glDisable(GL_MULTISAMPLE_ARB);
    // A full texture table leaves the glow off: nothing is drawn with a
    // texture that does not exist.
    if (!glowTextureReady(this)) {
        active = 0;
        if (e->multisample) glEnable(GL_MULTISAMPLE_ARB);
        return;
    }
    int tw = effectTextureWidth(e, texture), th = effectTextureHeight(e, texture);

    // The scene squeezed into the square texture, with the window's aspect.
    float aspect = e->height > 0 ? float(e->width) / float(e->height) : 1.0f;
    int16_t width = e->width, height = e->height;
    resizeView(e, tw, th, aspect);
    // The clears of this pass need only the texture's corner of the window.
    glEnable(GL_SCISSOR_TEST);
    glScissor(0, 0, tw, th);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    glEnableClientState(GL_NORMAL_ARRAY);
    glEnable(GL_TEXTURE_2D);
    glDisable(GL_BLEND);
    if (e->stereo) {
        setupRightEyeView(e);
        drawLightMaps(e);
        setupLeftEyeView(e);
        drawLightMaps(e);
        glViewport(0, 0, tw, th);
    } else {
        loadViewTransform(e);
        readBackView(e);  // culls against this view, also on the very first frame
        drawLightMaps(e);
    }
    e->width = width;
    e->height = height;

    glEnable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, e->textures[texture].glName);
    glDisable(GL_BLEND);
    glFrontFace(GL_CW);
    glColor4f(1, 1, 1, 1);
    glCopyTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 0, 0, tw, th);

    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    glViewport(0, 0, tw, th);

    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    glEnable(GL_BLEND);
    glDisable(GL_DEPTH_TEST);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE);
    glColor4f(1, 1, 1, color[3]);
    float step = float(sampleOffset) / float(tw);
    sumShiftedCopies(sampleCount, step, true);
    glCopyTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 0, 0, tw, th);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    // The texture is square: the vertical step equals the horizontal one.
    sumShiftedCopies(sampleCount, step, false);
    glCopyTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 0, 0, tw, th);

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

void cGlow::endFrame() {
    cEngine* e = engine;
    if (!active || !effectTextureUsable(e, texture)) return;
    EffectScope scope;
    scope.begin(e, true);
    glEnable(GL_TEXTURE_2D);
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
    glBindTexture(GL_TEXTURE_2D, e->textures[texture].glName);
    drawScreenQuad(1, 1, 1, 1);
    e->drawnCount += 2;

    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glDisable(GL_BLEND);
    glEnable(GL_DEPTH_TEST);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();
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
