#include "effects/glow.h"

#include <cmath>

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

// ---- the light-map pass ----------------------------------------------------
// The pass draws light maps over black. An object it paints only black
// (unlitObjectOnlyHides) adds no light: it matters only where it hides a
// light map behind it, so such objects go first and write depth alone, and
// one is left out whole when no segment from the eye to anything that draws
// colour can pass through its box. Both keep every pixel the plain pass
// drew: black over black is no change, and the depth test still hides
// whatever lies behind a drawn one. Boxes come from the vertices themselves
// (water and fluids move them without renewing the model's boxes), in the
// placement the pass draws with, within a budget of vertices a frame.

constexpr int kLightMapMode = 2;
constexpr long kBoundsBudget = 1L << 16;

struct Bounds {
    float lo[3] = {0, 0, 0}, hi[3] = {0, 0, 0};
    bool empty = true;
    void grow(const float p[3]) {
        for (int k = 0; k < 3; ++k) {
            if (empty || p[k] < lo[k]) lo[k] = p[k];
            if (empty || p[k] > hi[k]) hi[k] = p[k];
        }
        empty = false;
    }
    void corner(int c, float out[3]) const {
        for (int k = 0; k < 3; ++k) out[k] = (c >> k) & 1 ? hi[k] : lo[k];
    }
};

// The object's vertices in its own frame, scaled as it is drawn; false when
// the budget runs out.
static bool drawnBounds(const cObject* o, Bounds* b, long* budget) {
    for (const Mesh& m : o->meshes) {
        if (!meshDrawable(m)) continue;
        *budget -= m.vertexCount;
        if (*budget < 0) return false;
        for (int v = 0; v < m.vertexCount; ++v) b->grow(&m.positions[size_t(v) * 3]);
    }
    if (o->useScale && !b->empty)
        for (int k = 0; k < 3; ++k) {
            float a = b->lo[k] * o->scale[k], c = b->hi[k] * o->scale[k];
            b->lo[k] = a < c ? a : c;
            b->hi[k] = a < c ? c : a;
        }
    return true;
}

struct LeaveOut {
    float eye[3] = {0, 0, 0};
    Bounds light;  // world box of every object the pass draws in colour
    long budget = kBoundsBudget;
};

// False when objects cannot be left out this frame: two eyes, parallel
// rays, a degenerate view, objects placed with the camera, too many vertices.
static bool prepareLeaveOut(const cEngine* e, LeaveOut* t) {
    if (e->stereo || e->orthographic) return false;
    for (int k = 0; k < 3; ++k) {
        if (e->camScale[k] == 0.0f) return false;
        t->eye[k] = -e->camTranslation[k];  // the view is scale * rotation * translation
    }
    for (int i = 0; i < e->objectCount; ++i) {
        const cObject* o = e->objects[i];
        if (!o || !o->active || unlitObjectOnlyHides(o, kLightMapMode)) continue;
        if (o->fixed != 0) return false;
        Bounds local;
        if (!drawnBounds(o, &local, &t->budget)) return false;
        if (local.empty) continue;
        const float* m = o->modelMatrix;
        for (int c = 0; c < 8; ++c) {
            float p[3], w[3];
            local.corner(c, p);
            for (int k = 0; k < 3; ++k) w[k] = m[k] * p[0] + m[4 + k] * p[1] + m[8 + k] * p[2] + m[12 + k];
            t->light.grow(w);
        }
    }
    return true;
}

// Whether the eye and the whole light box lie beyond one face of the
// object's box (within a rounding margin, so objects resting on it count
// as beyond): then no line of sight to the light crosses it.
static bool hidesNothing(const cObject* o, LeaveOut* t) {
    if (t->light.empty) return true;
    if (o->fixed != 0) return false;
    Bounds box;
    if (!drawnBounds(o, &box, &t->budget)) return false;
    if (box.empty) return true;
    // Into the object's frame: its placement is a rotation and a move.
    const float* m = o->modelMatrix;
    auto local = [m](const float w[3], float out[3]) {
        float d[3] = {w[0] - m[12], w[1] - m[13], w[2] - m[14]};
        for (int k = 0; k < 3; ++k) out[k] = m[k * 4] * d[0] + m[k * 4 + 1] * d[1] + m[k * 4 + 2] * d[2];
    };
    float eye[3], corners[8][3];
    local(t->eye, eye);
    for (int c = 0; c < 8; ++c) {
        float w[3];
        t->light.corner(c, w);
        local(w, corners[c]);
    }
    for (int k = 0; k < 3; ++k) {
        float margin = 1e-4f * (std::fabs(box.lo[k]) + std::fabs(box.hi[k]) + (box.hi[k] - box.lo[k])) + 1e-4f;
        bool above = eye[k] >= box.hi[k], below = eye[k] <= box.lo[k];
        for (int c = 0; c < 8; ++c) {
            above = above && corners[c][k] >= box.hi[k] - margin;
            below = below && corners[c][k] <= box.lo[k] + margin;
        }
        if (above || below) return true;
    }
    return false;
}

static void drawLightMaps(cEngine* e) {
    beginUnlitObjects();
    LeaveOut leave;
    bool leaving = prepareLeaveOut(e, &leave);
    glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
    for (int i = 0; i < e->objectCount; ++i) {
        cObject* o = e->objects[i];
        if (o && o->active && unlitObjectOnlyHides(o, kLightMapMode) && !(leaving && hidesNothing(o, &leave)))
            drawUnlitObject(o, kLightMapMode, 0);
    }
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    for (int i = 0; i < e->objectCount; ++i) {
        cObject* o = e->objects[i];
        if (o && !unlitObjectOnlyHides(o, kLightMapMode)) drawUnlitObject(o, kLightMapMode, 0);
    }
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
    // Clamped to the edge, for the blur and the composite alike: the blur
    // reads texel centres only and masks the copies it shifts off the
    // texture, and over the frame only the window's outermost pixel ring
    // gets the edge texels whole instead of blended with black, where
    // GL_CLAMP's border blending costs llvmpipe a slower sampler over the
    // whole window. Set every frame: a renewal makes the texture again
    // with GL_CLAMP.
    glBindTexture(GL_TEXTURE_2D, e->textures[texture].glName);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    blurTexture(e, texture, sampleCount, sampleOffset, color[3], fbo);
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
