// Hand-built test scenes: quads and textures made in code, so drawing tests
// do not depend on the model readers or the image loader.
#pragma once
#include <cstdint>
#include <vector>

#include "core/camera.h"
#include "core/engine.h"
#include "core/gl.h"
#include "core/table.h"
#include "scene/object.h"

namespace testscene {

inline void setBox(float box[8][3], const float lo[3], const float hi[3]) {
    const float corners[8][3] = {{lo[0], hi[1], hi[2]}, {hi[0], hi[1], hi[2]}, {hi[0], lo[1], hi[2]},
                                 {lo[0], lo[1], hi[2]}, {lo[0], hi[1], lo[2]}, {hi[0], hi[1], lo[2]},
                                 {hi[0], lo[1], lo[2]}, {lo[0], lo[1], lo[2]}};
    for (int c = 0; c < 8; ++c)
        for (int k = 0; k < 3; ++k) box[c][k] = corners[c][k];
}

// A square of half size `half` in the object's xy plane facing +z, one part,
// texture coordinates 0..1, tangent frame (x, y).
inline Mesh quadMesh(float half, const float rgba[4]) {
    Mesh m;
    m.positions = {-half, -half, 0, half, -half, 0, half, half, 0, -half, half, 0};
    m.texCoords = {0, 0, 1, 0, 1, 1, 0, 1};
    m.normals = {0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1};
    m.vertexCount = m.texCoordCount = 4;
    MeshPart p;
    p.indices = {0, 1, 2, 0, 2, 3};
    p.faceNormals = {0, 0, 1, 0, 0, 1};
    p.faceCount = 2;
    for (int k = 0; k < 4; ++k) p.diffuse[k] = p.ambient[k] = rgba[k];
    for (int c = 0; c < 6; ++c) {
        p.tangents.insert(p.tangents.end(), {1, 0, 0});
        p.binormals.insert(p.binormals.end(), {0, 1, 0});
    }
    m.parts.push_back(p);
    m.partCount = 1;
    const float lo[3] = {-half, -half, 0}, hi[3] = {half, half, 0};
    setBox(m.localBox, lo, hi);
    return m;
}

// A quad object in the lowest free slot, active, at (x, y, z) in scene space.
inline cObject* addQuad(cEngine* e, float x, float y, float z, float half, const float rgba[4]) {
    cObject* o = new cObject(e);
    if (tableInsert(e->objects, e->objectCount, o) < 0) return nullptr;
    o->meshes.push_back(quadMesh(half, rgba));
    o->meshCount = 1;
    const float lo[3] = {-half, -half, 0}, hi[3] = {half, half, 0};
    setBox(o->localBox, lo, hi);
    o->position[0] = x;
    o->position[1] = y;
    o->position[2] = z;
    updatePlacement(o);
    o->active = 1;
    o->moved = 1;
    return o;
}

// An RGB texture made directly in a texture record (linear filter, clamped).
inline int addTexture(cEngine* e, int index, int width, int height, const std::vector<uint8_t>& rgb) {
    GLuint name = 0;
    glGenTextures(1, &name);
    glBindTexture(GL_TEXTURE_2D, name);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB, width, height, 0, GL_RGB, GL_UNSIGNED_BYTE, rgb.data());
    TextureRecord& t = e->textures[index];
    t.glName = name;
    t.loaded = 1;
    t.channels = 3;
    t.width = int16_t(width);
    t.height = int16_t(height);
    return index;
}

inline int brightness(int r, int g, int b) { return r + g + b; }

}  // namespace testscene
