#include "effects/shadow.h"

#include <cstddef>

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

// Marks the triangles facing the light, then extrudes every lit edge whose
// neighbour is missing or unlit away from the light into one quad.
static void emitSilhouette(cEngine* e, const Mesh& m, MeshPart& p, const float L[3], float f) {
    // A table made before the object in the slot changed is made again.
    if (p.adjacency.size() != std::size_t(p.faceCount)) buildPartAdjacency(m, p);
    for (int t = 0; t < p.faceCount; ++t) {
        const float* n = &p.faceNormals[std::size_t(t) * 3];
        p.adjacency[std::size_t(t)].lit = n[0] * L[0] + n[1] * L[1] + n[2] * L[2] > 0.0f;
    }
    for (int t = 0; t < p.faceCount; ++t) {
        const FaceAdjacency& a = p.adjacency[std::size_t(t)];
        if (!a.lit) continue;
        for (int edge = 0; edge < 3; ++edge) {
            int32_t other = a.neighbour[edge];
            bool open = other < 0 || other >= p.faceCount;
            if (!open && p.adjacency[std::size_t(other)].lit) continue;
            const float* P = &m.positions[std::size_t(p.indices[std::size_t(t) * 3 + std::size_t(edge)]) * 3];
            const float* Q = &m.positions[std::size_t(p.indices[std::size_t(t) * 3 + std::size_t((edge + 1) % 3)]) * 3];
            glVertex3fv(P);
            glVertex3f(P[0] + (P[0] - L[0]) * f, P[1] + (P[1] - L[1]) * f, P[2] + (P[2] - L[2]) * f);
            glVertex3f(Q[0] + (Q[0] - L[0]) * f, Q[1] + (Q[1] - L[1]) * f, Q[2] + (Q[2] - L[2]) * f);
            glVertex3fv(Q);
            e->drawnCount += 2;
        }
    }
}

void cShadow::buildVolumes() {
    if (!active || !hasGl(engine)) return;
    if (displayList != 0) glDeleteLists(displayList, 1);
    displayList = 0;
    cObject* c = casting();
    cObject* g = geometry();
    if (!c || !g) return;
    displayList = glGenLists(1);
    glNewList(displayList, GL_COMPILE);
    glBegin(GL_QUADS);
    const float* mm = c->modelMatrix;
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
                if (partUsable(m, p)) emitSilhouette(engine, m, p, L, float(length));
    }
    glEnd();
    glEndList();
}

void cShadow::refreshVolumes() {
    if (!active || !engine->stencilEffects) return;
    cObject* c = casting();
    if (c && geometry() && c->moved) buildVolumes();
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
    glStencilOp(GL_KEEP, GL_KEEP, GL_INCR);
    glCallList(displayList);
    if (!showVolume) {
        glFrontFace(GL_CW);
        glStencilOp(GL_KEEP, GL_KEEP, GL_DECR);
        glCallList(displayList);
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
        s->showVolume = a.p1 != 0.0f;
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
    for (int i = 0; i < e->shadowCount; ++i)
        if (e->shadows[i]) e->shadows[i]->refreshVolumes();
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
