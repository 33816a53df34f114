#include "effects/flare.h"

#include <cmath>

#include "core/camera.h"
#include "core/engine.h"
#include "core/gl.h"
#include "core/table.h"
#include "platform/platform.h"
#include "scene/object.h"
#include "scene/object_draw.h"

namespace {

enum ElementShape { ShapeSetting = -1, ShapeRing = 0, ShapeDisc = 1 };

// One disc or ring of a lens flare: position factor along the line from the
// light through the screen centre (1 at the light), size, colour (a negative
// red means the flare's own colour) and shape.
struct LensElement {
    float position, size;
    float r, g, b;
    int shape;
};

constexpr float F = -1;  // the flare's colour

const LensElement kListA[] = {
    {0.7f, 0.2f, F, 0, 0, ShapeSetting},  {0.4f, 0.4f, F, 0, 0, ShapeSetting},
    {0.2f, 0.5f, F, 0, 0, ShapeSetting},  {-0.2f, 0.3f, F, 0, 0, ShapeSetting},
    {-0.6f, 0.4f, F, 0, 0, ShapeSetting}, {-0.8f, 0.6f, F, 0, 0, ShapeSetting},
    {-1.2f, 0.3f, F, 0, 0, ShapeSetting},
};
const LensElement kListB[] = {
    {0.6f, 0.3f, 1.0f, 0.3f, 0.3f, ShapeSetting},  {0.3f, 0.6f, 0.8f, 0.8f, 0.3f, ShapeSetting},
    {-0.1f, 0.4f, 0.3f, 1.0f, 0.3f, ShapeSetting}, {-0.4f, 0.2f, 0.3f, 0.8f, 0.8f, ShapeSetting},
    {-0.7f, 0.5f, 0.3f, 0.3f, 1.0f, ShapeSetting}, {-0.9f, 0.5f, 0.8f, 0.3f, 0.8f, ShapeSetting},
    {1.4f, 0.2f, 0.3f, 0.3f, 0.8f, ShapeSetting},  {1.8f, 0.4f, 0.3f, 0.3f, 0.8f, ShapeSetting},
};
const LensElement kListC[] = {
    {0.5f, 0.6f, 0.2f, 0.8f, 1.0f, ShapeSetting},  {-0.1f, 0.3f, 0.2f, 0.8f, 1.0f, ShapeSetting},
    {-0.5f, 0.3f, 0.2f, 0.8f, 1.0f, ShapeSetting}, {-0.9f, 0.6f, 0.2f, 0.8f, 1.0f, ShapeSetting},
    {1.2f, 0.3f, 0.2f, 0.8f, 1.0f, ShapeSetting},  {1.4f, 0.6f, 0.2f, 0.8f, 1.0f, ShapeSetting},
    {0.7f, 0.3f, 1.0f, 1.0f, 0.5f, ShapeSetting},  {-1.1f, 0.3f, 1.0f, 1.0f, 0.5f, ShapeSetting},
    {-1.0f, 1.0f, 1.0f, 1.0f, 0.4f, ShapeSetting},
};
const LensElement kListD[] = {
    {-1.0f, 0.6f, F, 0, 0, ShapeRing}, {-0.8f, 0.4f, F, 0, 0, ShapeRing}, {-0.6f, 0.6f, F, 0, 0, ShapeDisc},
    {0.4f, 0.6f, F, 0, 0, ShapeRing},  {0.2f, 0.8f, F, 0, 0, ShapeRing},  {0.3f, 0.6f, F, 0, 0, ShapeDisc},
    {1.2f, 0.4f, F, 0, 0, ShapeRing},
};
const LensElement kListE[] = {
    {-1.0f, 1.0f, 0.4f, 0.4f, 0.6f, ShapeRing}, {-0.6f, 0.5f, 0.3f, 0.5f, 0.2f, ShapeRing},
    {-0.3f, 0.4f, 0.0f, 0.0f, 1.0f, ShapeDisc}, {-0.25f, 0.2f, 0.3f, 0.5f, 0.2f, ShapeRing},
    {0.0f, 0.4f, 0.7f, 0.5f, 0.2f, ShapeRing},  {0.1f, 0.6f, 0.7f, 0.5f, 0.2f, ShapeDisc},
    {0.2f, 0.1f, 0.7f, 0.5f, 0.2f, ShapeRing},  {0.5f, 0.2f, 0.7f, 0.5f, 0.2f, ShapeRing},
    {0.7f, 0.1f, 0.2f, 0.5f, 0.7f, ShapeRing},  {1.7f, 0.3f, 0.4f, 0.4f, 0.6f, ShapeRing},
};

struct ElementList {
    const LensElement* elements;
    int count;
};

template <int N>
constexpr ElementList listOf(const LensElement (&l)[N]) {
    return {l, N};
}

// The lists a style draws, in order; style 0 draws A then B.
int listsOfStyle(int style, ElementList out[2]) {
    switch (style) {
    case 0: out[0] = listOf(kListA), out[1] = listOf(kListB); return 2;
    case 1: out[0] = listOf(kListB); return 1;
    case 2: out[0] = listOf(kListC); return 1;
    case 3: out[0] = listOf(kListD); return 1;
    case 4: out[0] = listOf(kListA); return 1;
    case 5: out[0] = listOf(kListE); return 1;
    default: return 0;
    }
}

constexpr float kTwoPi = 6.2831855f;

// Tick comparisons by signed difference, so they hold across the counter's wrap.
bool later(uint32_t now, uint32_t when) { return int32_t(now - when) > 0; }

}  // namespace

cFlare::cFlare(cEngine* owner) : engine(owner) {
    nextTextureTime = engine->tickNow + 10;
    nextFadeTime = engine->tickNow + 10;
    depthMode = engine->flareReadBack ? 2 : 1;
}

void cFlare::setDepthMode(int mode) {
    if (mode == 0 || mode == 1 || mode == 2) depthMode = mode;
    if (depthMode == 2 && !engine->flareReadBack) depthMode = 1;
}

void cFlare::addTexture(int texture) {
    if (textureCount >= kFlareListSize) return;
    textures[textureCount++] = uint16_t(texture);
    currentTexture = 0;
}

int cFlare::addAnchor(int objectSlot, int mesh, int vertex) {
    if (anchorCount >= kFlareListSize) return 0;
    object = objectSlot;
    anchors[anchorCount].mesh = uint16_t(mesh);
    anchors[anchorCount].vertex = uint16_t(vertex);
    anchorOffsets[anchorCount][0] = anchorOffsets[anchorCount][1] = anchorOffsets[anchorCount][2] = 0;
    return ++anchorCount;
}

int cFlare::setAnchorOffset(int anchor, float x, float y, float z) {
    if (anchor < 0 || anchor >= kFlareListSize) return 0;
    anchorOffsets[anchor][0] = x;
    anchorOffsets[anchor][1] = y;
    anchorOffsets[anchor][2] = z;
    return 1;
}

static unsigned currentGlareTexture(const cFlare* f) {
    int index = f->currentTexture < f->textureCount ? f->textures[f->currentTexture] : 0;
    return index < kTextureSlots ? f->engine->textures[index].glName : 0;
}

// The position projected into the engine's viewport; false when it cannot be.
static bool projectPosition(const cFlare* f, double window[3]) {
    double modelview[16], projection[16];
    glGetDoublev(GL_MODELVIEW_MATRIX, modelview);
    glGetDoublev(GL_PROJECTION_MATRIX, projection);
    return gluProject(f->position[0], f->position[1], f->position[2], modelview, projection, f->engine->viewport,
                      &window[0], &window[1], &window[2]) == GL_TRUE;
}

// Depth mode 2: the flare's centre is visible when nothing nearer was drawn
// at its pixel. A point outside the viewport has no pixel to read: hidden.
static bool centreVisible(const cFlare* f) {
    double w[3];
    if (!projectPosition(f, w)) return false;
    const int32_t* v = f->engine->viewport;
    if (w[0] < v[0] || w[1] < v[1] || w[0] >= v[0] + v[2] || w[1] >= v[1] + v[3]) return false;
    float depth = 0;
    glReadPixels(GLint(w[0]), GLint(w[1]), 1, 1, GL_DEPTH_COMPONENT, GL_FLOAT, &depth);
    return w[2] <= double(depth);
}

static void stepFade(const cFlare* f, int16_t& level, bool visible) {
    if (visible && level < 255)
        level = int16_t(level + f->fadeStep);
    else if (!visible && level > 0)
        level = int16_t(level - f->fadeStep);
}

static void drawGlare(cFlare* f, const float R[3], const float U[3]) {
    const float* P = f->position;
    glBegin(GL_QUADS);
    glTexCoord2f(0, 0);
    glVertex3f(P[0] - R[0] + U[0], P[1] - R[1] + U[1], P[2] - R[2] + U[2]);
    glTexCoord2f(1, 0);
    glVertex3f(P[0] + R[0] + U[0], P[1] + R[1] + U[1], P[2] + R[2] + U[2]);
    glTexCoord2f(1, 1);
    glVertex3f(P[0] + R[0] - U[0], P[1] + R[1] - U[1], P[2] + R[2] - U[2]);
    glTexCoord2f(0, 1);
    glVertex3f(P[0] - R[0] - U[0], P[1] - R[1] - U[1], P[2] - R[2] - U[2]);
    glEnd();
    f->engine->drawnCount += 2;
}

// Camera right and up in the current model space, scaled by the glare size.
static void billboardAxes(const cFlare* f, float R[3], float U[3]) {
    float m[16];
    glGetFloatv(GL_MODELVIEW_MATRIX, m);
    for (int k = 0; k < 3; ++k) {
        R[k] = f->size * m[k * 4];
        U[k] = f->size * m[k * 4 + 1];
    }
}

// Glare with visibility c, then its lens flare. The lens switches the depth
// test on again; a glare drawn after it must not be cut by the scene.
static void drawGlareAndLens(cFlare* f, const float R[3], const float U[3], float c) {
    f->color[3] = c;
    glColor4fv(f->color);
    drawGlare(f, R, U);
    if (f->lensIntensity == 0.0f) return;
    f->drawLens();
    if (f->depthMode != 1) glDisable(GL_DEPTH_TEST);
}

static void drawFreeStanding(cFlare* f) {
    float R[3], U[3];
    float c = 1.0f;
    if (f->depthMode == 2) {
        bool visible = centreVisible(f);
        f->lastVisible = visible ? 1 : 0;
        uint32_t now = platform::tickCount();
        if (later(now, f->nextFadeTime)) {
            f->nextFadeTime = now + f->fadeInterval;
            stepFade(f, f->fadeLevels[0], visible);
        }
        c = float(f->fadeLevels[0]) / 255.0f;
        if (c == 0.0f) return;
    }
    billboardAxes(f, R, U);
    drawGlareAndLens(f, R, U, c);
}

// The anchor's vertex, or null when the mesh or vertex does not exist (the
// numbers are stored unchecked and the object can change later).
static const float* anchorVertex(const cObject* o, const FlareAnchor& a, const Mesh** mesh) {
    if (a.mesh >= o->meshes.size()) return nullptr;
    const Mesh& m = o->meshes[a.mesh];
    if (a.vertex >= m.vertexCount || size_t(a.vertex) * 3 + 2 >= m.positions.size()) return nullptr;
    *mesh = &m;
    return &m.positions[size_t(a.vertex) * 3];
}

static void drawAttached(cFlare* f, cObject* o) {
    if (!o->active || !o->visible) return;
    pushModelTransform(o);
    float R[3], U[3];
    billboardAxes(f, R, U);
    bool fadeDue = false;
    for (int i = 0; i < f->anchorCount; ++i) {
        const Mesh* mesh = nullptr;
        const float* vertex = anchorVertex(o, f->anchors[i], &mesh);
        if (!vertex || !mesh->visible) continue;
        for (int k = 0; k < 3; ++k) f->position[k] = vertex[k] + f->anchorOffsets[i][k];
        float c = 1.0f;
        if (f->depthMode == 2) {
            bool visible = centreVisible(f);
            f->lastVisible = visible ? 1 : 0;
            // Once the timer expired in this draw, every later anchor steps too.
            uint32_t now = platform::tickCount();
            if (!fadeDue && later(now, f->nextFadeTime)) {
                f->nextFadeTime = now + f->fadeInterval;
                fadeDue = true;
            }
            if (fadeDue) stepFade(f, f->fadeLevels[i], visible);
            c = float(f->fadeLevels[i]) / 255.0f;
            if (c == 0.0f) continue;
        }
        drawGlareAndLens(f, R, U, c);
    }
    glPopMatrix();
}

int cFlare::draw() {
    if (!active) return 0;
    cEngine* e = engine;
    cObject* o = nullptr;
    if (object == -1) {
        if (depthMode != 0 && !pointInFrustum(e, position[0], position[1], position[2])) return 0;
    } else {
        // An attached flare whose object is gone draws nothing.
        o = tableAt(e->objects, object);
        if (!o) return 0;
    }
    int rememberedMode = depthMode;
    if (e->offscreenPass && depthMode == 2) depthMode = 1;

    if (textureInterval != 0 && later(e->tickNow, nextTextureTime)) {
        if (++currentTexture >= textureCount) currentTexture = 0;
        nextTextureTime = e->tickNow + textureInterval;
    }
    if (depthMode != 1) glDisable(GL_DEPTH_TEST);
    glBindTexture(GL_TEXTURE_2D, currentGlareTexture(this));

    int drawn = e->drawnCount;
    if (o)
        drawAttached(this, o);
    else
        drawFreeStanding(this);

    depthMode = rememberedMode;
    glEnable(GL_DEPTH_TEST);
    return e->drawnCount != drawn ? 1 : 0;
}

static void drawElement(const cFlare* f, const LensElement& el, float nx, float ny, float intensity) {
    float r = el.size * intensity;
    float cx = nx * el.position, cy = ny * el.position;
    float red = el.r < 0 ? f->color[0] : el.r;
    float green = el.r < 0 ? f->color[1] : el.g;
    float blue = el.r < 0 ? f->color[2] : el.b;
    bool disc = el.shape == ShapeSetting ? f->lensFilled != 0 : el.shape == ShapeDisc;
    float alpha = intensity / 2;
    glBegin(GL_TRIANGLE_FAN);
    if (disc)
        glColor4f(red, green, blue, alpha);
    else
        glColor4f(0, 0, 0, 0);
    glVertex2f(cx, cy);
    if (disc)
        glColor4f(0, 0, 0, 0);
    else
        glColor4f(red, green, blue, alpha);
    float step = kTwoPi / float(f->lensSegments);
    for (float a = 0; a < kTwoPi; a += step) glVertex2f(cx + std::sin(a) * r, cy + std::cos(a) * r);
    glEnd();
}

void cFlare::drawLens() {
    cEngine* e = engine;
    if (e->offscreenPass) return;
    double w[3];
    if (!projectPosition(this, w)) return;
    glFrontFace(GL_CW);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_TEXTURE_2D);
    glShadeModel(GL_SMOOTH);
    pushScreenSpace(e, false);

    const int32_t* v = e->viewport;
    float nx = v[2] > 0 ? float((w[0] - v[0]) / v[2] * 2 - 1) : 0.0f;
    float ny = v[3] > 0 ? float((w[1] - v[1]) / v[3] * 2 - 1) : 0.0f;
    float d = std::sqrt(nx * nx + ny * ny);
    float intensity = (1.2f - d) * color[3] * lensIntensity;
    // At or beyond d = 1.2 every element and the wash have no alpha left.
    if (washIntensity != 0.0f && intensity > 0) {
        glColor4f(color[0], color[1], color[2], washIntensity * intensity);
        drawClipSpaceQuad();
    }
    ElementList lists[2];
    int listCount = listsOfStyle(lensStyle, lists);
    for (int l = 0; l < listCount; ++l)
        for (int i = 0; i < lists[l].count; ++i) {
            const LensElement& el = lists[l].elements[i];
            // Lists with shapes of their own leave them behind for the others.
            if (el.shape != ShapeSetting) lensFilled = uint8_t(el.shape);
            if (intensity > 0) drawElement(this, el, nx, ny, intensity);
        }

    popScreenSpace();
    glShadeModel(GL_FLAT);
    glEnable(GL_DEPTH_TEST);
    glEnable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, currentGlareTexture(this));
}

int createFlare(cEngine* e) { return tableInsert(e->flares, e->flareCount, new cFlare(e)); }

int destroyFlare(cEngine* e, int slot) {
    if (cFlare* f = tableAt(e->flares, slot)) f->active = 0;
    return tableDelete(e->flares, e->flareCount, slot);
}

// "speed" n: a fade step every n ms, of 255 / n levels. n must be positive
// (0 would divide by zero), and the step at least 1 (0 would leave the fade
// level where it is for good).
static void setSpeed(cFlare* f, float p) {
    int n = int16_t(truncArg(p));
    if (n <= 0) return;
    f->fadeInterval = uint16_t(n);
    int step = 255 / n;
    f->fadeStep = int16_t(step > 0 ? step : 1);
}

static void setLens(cFlare* f, const CommandArgs& a) {
    // The rim loop needs at least one segment; a count beyond 16 bits does not fit.
    int segments = truncArg(a.p3);
    if (segments < 1 || segments > 65535) return;
    f->lensIntensity = a.p1;
    f->washIntensity = a.p2;
    f->lensSegments = uint16_t(segments);
    f->lensFilled = a.p4 != 0.0f ? 1 : 0;
}

int flareCommand(cFlare* f, const CommandArgs& a, int* result) {
    *result = 0;
    const char* n = a.name;
    if (hasKeyword(n, "active")) {
        f->active = truncArg(a.p1) != 0 ? 1 : 0;
    } else if (hasKeyword(n, "test")) {
        f->setDepthMode(truncArg(a.p1));
    } else if (hasKeyword(n, "speed")) {
        setSpeed(f, a.p1);
    } else if (hasKeyword(n, "color")) {
        f->color[0] = a.p1, f->color[1] = a.p2, f->color[2] = a.p3, f->color[3] = a.p4;
    } else if (hasKeyword(n, "size")) {
        f->size = a.p1;
    } else if (hasKeyword(n, "texture")) {
        // The draw looks the index up in the texture table: only its records.
        int texture = truncArg(a.p1);
        if (texture >= 0 && texture < kTextureSlots) f->addTexture(texture);
    } else if (hasKeyword(n, "change")) {
        f->textureInterval = uint16_t(truncArg(a.p1));
    } else if (hasKeyword(n, "position")) {
        f->position[0] = a.p1, f->position[1] = a.p2, f->position[2] = -a.p3;
    } else if (hasKeyword(n, "add")) {
        f->addAnchor(truncArg(a.p1), truncArg(a.p2), truncArg(a.p3));
    } else if (hasKeyword(n, "offset")) {
        f->setAnchorOffset(truncArg(a.p1), float(int16_t(truncArg(a.p2))), float(int16_t(truncArg(a.p3))),
                           float(int16_t(truncArg(a.p4))));
    } else if (hasKeyword(n, "lens")) {
        setLens(f, a);
    } else if (hasKeyword(n, "set")) {
        f->lensStyle = int16_t(truncArg(a.p1));
    } else {
        return CommandUnrecognised;
    }
    return CommandRecognised;
}
