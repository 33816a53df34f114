// Scenes for the stencil effects: closed boxes and a backdrop built in code,
// an engine fixture that sends commands through the dispatcher, and pixel
// helpers for what the viewer sees.
#pragma once
#include <cmath>

#include "command/dispatch.h"
#include "engine_fixture.h"
#include "lighting/light.h"
#include "test_object_draw_scene.h"

namespace stencilscene {

// A closed box of half size `half` around the origin: 24 vertices (each face
// its own four, so faces meet by position only), 12 triangles wound
// counter-clockwise seen from outside, unit face normals pointing out.
inline Mesh boxMesh(float half, const float rgba[4]) {
    // Per face: outward normal, then its corners bottom-left, bottom-right,
    // top-left, top-right seen from outside (bit 0 x, bit 1 y, bit 2 z).
    static const struct {
        float normal[3];
        int corner[4];
    } faces[6] = {{{0, 0, 1}, {4, 5, 6, 7}},  {{0, 0, -1}, {1, 0, 3, 2}}, {{1, 0, 0}, {5, 1, 7, 3}},
                  {{-1, 0, 0}, {0, 4, 2, 6}}, {{0, 1, 0}, {6, 7, 2, 3}},  {{0, -1, 0}, {0, 1, 4, 5}}};
    Mesh m;
    MeshPart p;
    for (int f = 0; f < 6; ++f) {
        int v = f * 4;
        for (int k = 0; k < 4; ++k) {
            int c = faces[f].corner[k];
            for (int a = 0; a < 3; ++a) m.positions.push_back((c >> a) & 1 ? half : -half);
            m.normals.insert(m.normals.end(), faces[f].normal, faces[f].normal + 3);
            m.texCoords.push_back(float(k & 1));
            m.texCoords.push_back(float(k >> 1));
        }
        const uint16_t tri[6] = {uint16_t(v), uint16_t(v + 1), uint16_t(v + 3),
                                 uint16_t(v), uint16_t(v + 3), uint16_t(v + 2)};
        p.indices.insert(p.indices.end(), tri, tri + 6);
        for (int t = 0; t < 2; ++t) p.faceNormals.insert(p.faceNormals.end(), faces[f].normal, faces[f].normal + 3);
    }
    m.vertexCount = m.texCoordCount = 24;
    p.faceCount = 12;
    for (int k = 0; k < 4; ++k) p.diffuse[k] = p.ambient[k] = rgba[k];
    m.parts.push_back(p);
    m.partCount = 1;
    const float lo[3] = {-half, -half, -half}, hi[3] = {half, half, half};
    testscene::setBox(m.localBox, lo, hi);
    return m;
}

// A box object in the lowest free slot, active and unlit (flat colour), at
// (x, y, z) in scene space.
inline cObject* addBox(cEngine* e, float x, float y, float z, float half, const float rgba[4]) {
    cObject* o = new cObject(e);
    if (tableInsert(e->objects, e->objectCount, o) < 0) return nullptr;
    o->meshes.push_back(boxMesh(half, rgba));
    o->meshCount = 1;
    const float lo[3] = {-half, -half, -half}, hi[3] = {half, half, half};
    testscene::setBox(o->localBox, lo, hi);
    o->position[0] = x, o->position[1] = y, o->position[2] = z;
    updatePlacement(o);
    o->active = 1;
    o->moved = 1;
    return o;
}

// A white free light at (x, y, z) in scene space, switched on.
inline cLight* addLight(cEngine* e, float x, float y, float z) {
    int slot = createLight(e);
    if (slot < 0) return nullptr;
    cLight* l = e->lights[slot];
    l->setPosition(x, y, -z);  // a free light stores z negated
    l->setActive(true);
    return l;
}

}  // namespace stencilscene

// The engine with the view at the origin looking down -z; commands go
// straight to the dispatcher.
class StencilEffectsTest : public EngineTest {
protected:
    // Result of a recognised command; a failure when it is not recognised.
    int cmd(int kind, const char* name, float v = 0, float p1 = 0, float p2 = 0, float p3 = 0, float p4 = 0) {
        int result = -12345;
        EXPECT_EQ(dispatch(e, kind, name, v, p1, p2, p3, p4, &result), CommandRecognised) << name;
        return result;
    }
    int brightness(const Rgb& c) { return c.r + c.g + c.b; }
};
