#include "effects/shadow.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

#include "assets/mesh.h"
#include "core/camera.h"
#include "core/engine.h"
#include "core/gl.h"
#include "core/table.h"
#include "effects/shadow_adjacency.h"
#include "lighting/light.h"
#include "scene/object.h"
#include "scene/object_draw.h"

static constexpr GLbitfield kShadowAttribs =
    GL_TEXTURE_BIT | GL_COLOR_BUFFER_BIT | GL_ENABLE_BIT | GL_STENCIL_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_POLYGON_BIT;

// Shadows are also made by commands of an engine without a window (tools):
// GL is touched only while a context exists.
static bool hasGl(const cEngine* e) { return e && e->glContext; }

cShadow::~cShadow() {
    active = 0;
    if (displayList != 0 && hasGl(engine)) glDeleteLists(displayList, 1);
}

cObject* cShadow::casting() const { return tableAt(engine->objects, castingObject); }
cObject* cShadow::geometry() const { return tableAt(engine->objects, geometryObject); }

void cShadow::buildAdjacency() {
    if (cObject* g = geometry())
        for (Mesh& m : g->meshes)
            for (MeshPart& p : m.parts) buildPartAdjacency(m, p);
    buildVolumes();
}

// Every index of the part names a vertex and every triangle has a normal.
static bool partUsable(const Mesh& m, const MeshPart& p) {
    if (!meshDrawable(m) || !partDrawable(p) || p.faceNormals.size() < std::size_t(p.faceCount) * 3) return false;
    for (int c = 0; c < 3 * p.faceCount; ++c)
        if (p.indices[std::size_t(c)] >= m.vertexCount) return false;
    return true;
}

// How far a volume needs to reach. A volume is cut where its extrusion leaves
// a box around every object (instead of running on a hundred times past the
// light, across the whole screen) and closed there with a far cap. Inside the
// box the cut volume is the same point set as the uncut one, so every surface
// gets the same count: a ray from the eye to a surface enters and leaves the
// closed cut volume as often as it crosses the uncut one's sides up to that
// surface (depth-pass counting already needs the eye outside every volume),
// and a ray to the background, which leaves the box, ends outside the cut
// volume, as it ends outside an uncut one that it crossed. The fill is
// bounded by the box instead of the screen. The cut's straight far edges
// bevel the box's corners by at most their own length; a margin around the
// objects longer than every far edge keeps the bevels clear of them. A shadow
// whose far edges come out longer is cut again with a wider margin, and left
// uncut when they outgrow that too (a light very close to its caster).
// Anything drawn that the object boxes do not describe (a skybox, water or
// fluid surfaces, objects placed relative to the camera or scaled at drawing)
// leaves volumes uncut.
struct ShadowBounds {
    bool bounded = false;
    float lo[3] = {0, 0, 0}, hi[3] = {0, 0, 0};  // the objects' box
    float margin = 0;                             // the cut lies this far outside it
};

static void include(ShadowBounds* b, const float p[3]) {
    for (int k = 0; k < 3; ++k) {
        if (!b->bounded || p[k] < b->lo[k]) b->lo[k] = p[k];
        if (!b->bounded || p[k] > b->hi[k]) b->hi[k] = p[k];
    }
    b->bounded = true;
}

static ShadowBounds sceneBounds(const cEngine* e) {
    ShadowBounds b;
    if (e->skybox) return b;
    // Water and fluid move their object's vertices without renewing its box.
    for (int i = 0; i < e->waterCount; ++i)
        if (e->waters[i]) return b;
    for (int i = 0; i < e->fluidCount; ++i)
        if (e->fluids[i]) return b;
    for (int i = 0; i < e->objectCount; ++i) {
        const cObject* o = e->objects[i];
        if (!o) continue;
        if (o->fixed != 0 || o->useScale) return ShadowBounds();
        for (const auto& corner : o->worldBox) include(&b, corner);
    }
    if (!b.bounded) return b;
    float extent = 0;
    for (int k = 0; k < 3; ++k)
        if (b.hi[k] - b.lo[k] > extent) extent = b.hi[k] - b.lo[k];
    b.margin = 0.05f * extent + 1.0f;
    return b;
}

// Extrusion factor of vertex P away from the light L (object space): the full
// `length`, or less where the extruded point would leave the bounds.
static float extrusion(const ShadowBounds& b, const float* mm, const float P[3], const float L[3], float f) {
    if (!b.bounded) return f;
    float t = f;
    for (int k = 0; k < 3; ++k) {
        float w = mm[k] * P[0] + mm[k + 4] * P[1] + mm[k + 8] * P[2] + mm[k + 12];
        float d = mm[k] * (P[0] - L[0]) + mm[k + 4] * (P[1] - L[1]) + mm[k + 8] * (P[2] - L[2]);
        float exit = d > 0 ? (b.hi[k] + b.margin - w) / d : d < 0 ? (b.lo[k] - b.margin - w) / d : f;
        // A vertex outside the bounds (an object box not yet updated) keeps the full length.
        if (exit < 0) return f;
        if (exit < t) t = exit;
    }
    return t;
}

// World-space length of the object-space vector d, squared.
static float worldLength2(const float* mm, const float d[3]) {
    float sum = 0;
    for (int k = 0; k < 3; ++k) {
        float w = mm[k] * d[0] + mm[k + 4] * d[1] + mm[k + 8] * d[2];
        sum += w * w;
    }
    return sum;
}

// The volume of one part: quads for the sides, and, when the extrusion is cut
// at the bounds, triangles closing its far end (the light-facing triangles,
// extruded and turned away from the light), so that a ray leaving the bounds
// leaves the volume too and the background beyond keeps a zero count, as it
// does behind an uncut volume.
struct VolumeCorners {
    std::vector<float> quads, caps;
    std::vector<float> far;  // per vertex, the extruded position
};

static void pushCorner(std::vector<float>* v, const float* p) { v->insert(v->end(), {p[0], p[1], p[2]}); }

// Marks the triangles facing the light, then extrudes every lit edge whose
// neighbour is missing or unlit away from the light into one quad. Returns
// the longest far edge of a cut volume (world units, squared).
static float emitSilhouette(const Mesh& m, MeshPart& p, const float L[3], float f, const ShadowBounds& bounds,
                           const float* mm, VolumeCorners* out) {
    // A table made before the object in the slot changed is made again.
    if (p.adjacency.size() != std::size_t(p.faceCount)) buildPartAdjacency(m, p);
    for (int t = 0; t < p.faceCount; ++t) {
        const float* n = &p.faceNormals[std::size_t(t) * 3];
        p.adjacency[std::size_t(t)].lit = n[0] * L[0] + n[1] * L[1] + n[2] * L[2] > 0.0f;
    }
    std::vector<float>& far = out->far;
    far.resize(std::size_t(m.vertexCount) * 3);
    for (int v = 0; v < m.vertexCount; ++v) {
        const float* P = &m.positions[std::size_t(v) * 3];
        float t = extrusion(bounds, mm, P, L, f);
        for (int k = 0; k < 3; ++k) far[std::size_t(v) * 3 + std::size_t(k)] = P[k] + (P[k] - L[k]) * t;
    }
    auto length2 = [&](const float* a, const float* b) {
        const float d[3] = {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
        return worldLength2(mm, d);
    };
    float longest = 0;
    for (int t = 0; t < p.faceCount; ++t) {
        const FaceAdjacency& a = p.adjacency[std::size_t(t)];
        if (!a.lit) continue;
        const uint16_t* corner = &p.indices[std::size_t(t) * 3];
        for (int edge = 0; edge < 3; ++edge) {
            int32_t other = a.neighbour[edge];
            bool open = other < 0 || other >= p.faceCount;
            if (!open && p.adjacency[std::size_t(other)].lit) continue;
            std::size_t i = corner[edge], j = corner[(edge + 1) % 3];
            const float* P = &m.positions[i * 3];
            const float* Q = &m.positions[j * 3];
            pushCorner(&out->quads, P);
            pushCorner(&out->quads, &far[i * 3]);
            pushCorner(&out->quads, &far[j * 3]);
            pushCorner(&out->quads, Q);
        }
        if (!bounds.bounded) continue;
        const float* A = &far[std::size_t(corner[0]) * 3];
        const float* B = &far[std::size_t(corner[1]) * 3];
        const float* C = &far[std::size_t(corner[2]) * 3];
        pushCorner(&out->caps, A);
        pushCorner(&out->caps, C);
        pushCorner(&out->caps, B);
        longest = std::max({longest, length2(A, B), length2(B, C), length2(C, A)});
    }
    return longest;
}

static void drawCorners(const std::vector<float>& corners, GLenum primitive) {
    if (corners.empty()) return;
    glVertexPointer(3, GL_FLOAT, 0, corners.data());
    glDrawArrays(primitive, 0, GLsizei(corners.size() / 3));
}

void cShadow::buildVolumes() { buildVolumesWithin(sceneBounds(engine)); }

// Shown as they are ("volume"), volumes keep their full length.
static const ShadowBounds& boundsFor(const cShadow* s, const ShadowBounds& bounds) {
    static const ShadowBounds uncut;
    return s->showVolume ? uncut : bounds;
}

void cShadow::buildVolumesWithin(const ShadowBounds& bounds) {
    if (!active || !hasGl(engine)) return;
    if (displayList != 0) glDeleteLists(displayList, 1);
    displayList = 0;
    cObject* c = casting();
    cObject* g = geometry();
    if (!c || !g) return;
    const float* mm = c->modelMatrix;
    VolumeCorners corners;
    ShadowBounds within = boundsFor(this, bounds);
    for (int attempt = 0;; ++attempt) {
        corners.quads.clear();
        corners.caps.clear();
        float longest = 0;
        for (int i = 0; i < engine->lightCount && i < kLightSlots; ++i) {
            const cLight* light = engine->lights[i];
            if (!light || !(light->active || noLight)) continue;
            // Light into object space: the transpose undoes a pure rotation
            // (a scale is not undone).
            float d[3] = {light->position[0] - mm[12], light->position[1] - mm[13], light->position[2] - mm[14]};
            float L[3];
            for (int k = 0; k < 3; ++k) L[k] = mm[k * 4] * d[0] + mm[k * 4 + 1] * d[1] + mm[k * 4 + 2] * d[2];
            for (Mesh& m : g->meshes)
                for (MeshPart& p : m.parts)
                    if (partUsable(m, p))
                        longest = std::max(longest, emitSilhouette(m, p, L, float(length), within, mm, &corners));
        }
        if (!within.bounded || longest < within.margin * within.margin) break;
        // Far edges longer than the margin: wider, and then not cut at all.
        if (attempt == 0)
            within.margin = std::max(2 * within.margin, 1.5f * std::sqrt(longest));
        else
            within = ShadowBounds();
    }
    engine->drawnCount += int(corners.quads.size() / 12) * 2;
    displayList = glGenLists(1);
    glNewList(displayList, GL_COMPILE);
    // The list keeps its own copy of the corners. Client state is not
    // compiled: it is set and put back around the draws.
    glPushClientAttrib(GL_CLIENT_VERTEX_ARRAY_BIT);
    glDisableClientState(GL_NORMAL_ARRAY);
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    glDisableClientState(GL_COLOR_ARRAY);
    glEnableClientState(GL_VERTEX_ARRAY);
    drawCorners(corners.quads, GL_QUADS);
    drawCorners(corners.caps, GL_TRIANGLES);
    glPopClientAttrib();
    glEndList();
}

void cShadow::refreshVolumes(const ShadowBounds& bounds) {
    if (!active || !engine->stencilEffects) return;
    cObject* c = casting();
    if (c && geometry() && c->moved) buildVolumesWithin(bounds);
}

void cShadow::drawVolumes() {
    if (!active || !engine->stencilEffects) return;
    cObject* c = casting();
    if (!c || !geometry()) return;
    glPushAttrib(kShadowAttribs);
    pushModelTransform(c);
    glEnable(GL_CULL_FACE);
    glCullFace(GL_BACK);
    glDepthFunc(GL_LESS);
    glFrontFace(GL_CCW);
    glDisable(GL_BLEND);
    glEnable(GL_STENCIL_TEST);
    glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);

    // Depth pass: faces towards the viewer in front of the scene count up,
    // faces away count down; what stays non-zero lies inside a volume.
    glStencilFunc(GL_ALWAYS, 1, 0xFFFFFFFF);
    if (!showVolume && ext.glStencilOpSeparate) {
        // Both at once: the volume is sent and set up once instead of twice.
        glDisable(GL_CULL_FACE);
        ext.glStencilOpSeparate(GL_FRONT, GL_KEEP, GL_KEEP, GL_INCR_WRAP);
        ext.glStencilOpSeparate(GL_BACK, GL_KEEP, GL_KEEP, GL_DECR_WRAP);
        glCallList(displayList);
    } else if (!showVolume && ext.glActiveStencilFaceEXT) {
        glDisable(GL_CULL_FACE);
        glEnable(GL_STENCIL_TEST_TWO_SIDE_EXT);
        ext.glActiveStencilFaceEXT(GL_BACK);
        glStencilFunc(GL_ALWAYS, 1, 0xFFFFFFFF);
        glStencilOp(GL_KEEP, GL_KEEP, GL_DECR_WRAP);
        ext.glActiveStencilFaceEXT(GL_FRONT);
        glStencilOp(GL_KEEP, GL_KEEP, GL_INCR_WRAP);
        glCallList(displayList);
        glDisable(GL_STENCIL_TEST_TWO_SIDE_EXT);
    } else {
        glStencilOp(GL_KEEP, GL_KEEP, GL_INCR);
        glCallList(displayList);
        if (!showVolume) {
            glFrontFace(GL_CW);
            glStencilOp(GL_KEEP, GL_KEEP, GL_DECR);
            glCallList(displayList);
        }
    }

    glDisable(GL_BLEND);
    glDepthFunc(GL_LEQUAL);
    glDisable(GL_STENCIL_TEST);
    glPopMatrix();
    glPopAttrib();
}

void cShadow::drawDarkening() {
    glPushAttrib(kShadowAttribs);
    glEnable(GL_CULL_FACE);
    glCullFace(GL_BACK);
    glDepthFunc(GL_LEQUAL);
    glPolygonMode(GL_FRONT, GL_FILL);
    glEnable(GL_STENCIL_TEST);
    glStencilFunc(GL_NOTEQUAL, 0, 0xFFFFFFFF);
    glStencilOp(GL_KEEP, GL_KEEP, GL_KEEP);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glColor4fv(color);
    glFrontFace(GL_CW);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);

    pushScreenSpace(engine, false);
    drawClipSpaceQuad();
    popScreenSpace();

    glDisable(GL_BLEND);
    glDepthFunc(GL_LEQUAL);
    glDisable(GL_STENCIL_TEST);
    glPopAttrib();
}

int createShadow(cEngine* e, int castingObject, int geometryObject) {
    cShadow* s = new cShadow(e);
    int slot = tableInsert(e->shadows, e->shadowCount, s);
    if (slot < 0) return -1;
    s->castingObject = castingObject;
    int16_t g = int16_t(geometryObject);
    s->geometryObject = g < 0 ? castingObject : g;
    s->buildAdjacency();
    return slot;
}

int destroyShadow(cEngine* e, int slot) { return tableDelete(e->shadows, e->shadowCount, slot); }

// "active" refuses a shadow that could not find its silhouette: no stencil
// effects, no light, or no object in the geometry slot.
static void activateShadow(cShadow* s) {
    const cEngine* e = s->engine;
    bool inRange = s->geometryObject >= 0 && s->geometryObject < e->objectCount;
    if (e->stencilEffects && inRange && e->lightCount != 0 && s->geometry()) s->active = 1;
}

int shadowCommand(cShadow* s, const CommandArgs& a, int* result) {
    *result = 0;
    const char* n = a.name;
    if (hasKeyword(n, "defobj")) {
        s->castingObject = truncArg(a.p1);
        int32_t g = truncArg(a.p2);
        s->geometryObject = g < 0 ? s->castingObject : g;
        s->buildAdjacency();
    } else if (hasKeyword(n, "active")) {
        activateShadow(s);
    } else if (hasKeyword(n, "color")) {
        s->color[0] = a.p1, s->color[1] = a.p2, s->color[2] = a.p3, s->color[3] = a.p4;
    } else if (hasKeyword(n, "nolight")) {
        s->noLight = a.p1 != 0.0f;
    } else if (hasKeyword(n, "volume")) {
        uint8_t show = a.p1 != 0.0f;
        // Cut or full length depends on it: a list built for the other is built again.
        if (show != s->showVolume) {
            s->showVolume = show;
            s->buildVolumes();
        }
    } else if (hasKeyword(n, "setlen")) {
        s->length = truncArg(a.p1);
    } else {
        return CommandUnrecognised;
    }
    return CommandRecognised;
}

// All shadows count into one stencil buffer; one quad then darkens the
// union in the colour of the last shadow of the table.
void drawShadows(cEngine* e) {
    glDepthMask(GL_FALSE);
    glDisable(GL_LIGHTING);
    glDisable(GL_TEXTURE_2D);
    glShadeModel(GL_FLAT);
    // Every volume is compiled before any is drawn: compiling a list between
    // draws makes a software driver wait for the drawing queued so far.
    ShadowBounds bounds = sceneBounds(e);
    for (int i = 0; i < e->shadowCount; ++i)
        if (e->shadows[i]) e->shadows[i]->refreshVolumes(bounds);
    cShadow* last = nullptr;
    for (int i = 0; i < e->shadowCount; ++i) {
        if (!e->shadows[i]) continue;
        e->shadows[i]->drawVolumes();
        last = e->shadows[i];
    }
    if (last) last->drawDarkening();
    glShadeModel(GL_SMOOTH);
    glDepthMask(GL_TRUE);
    glEnable(GL_TEXTURE_2D);
}
