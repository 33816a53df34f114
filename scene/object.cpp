#include "scene/object.h"

#include <btBulletDynamicsCommon.h>

#include <cmath>
#include <cstdio>
#include <string>

#include "assets/case_lookup.h"
#include "assets/model_readers.h"
#include "core/camera.h"
#include "core/engine.h"
#include "core/gl.h"
#include "core/table.h"
#include "lighting/programs.h"

cObject::cObject(cEngine* owner) : primitive(owner ? owner->drawMode : 4), engine(owner) {}

cObject::~cObject() { releaseObject(); }

// ---- Loading and release ----

void cObject::clearMeshes() {
    meshes.clear();
    meshes.shrink_to_fit();
    meshCount = 0;
}

// Tries one model format; a reader that fails leaves no meshes behind.
static bool tryReader(cObject* o, const std::string& stem, const char* extension,
                      int (*reader)(cObject*, const char*)) {
    char path[kPathSize];
    int n = snprintf(path, sizeof path, "%s.%s", stem.c_str(), extension);
    if (n < 0 || n >= int(sizeof path) || !isRegularFile(path)) return false;
    if (reader(o, path)) return true;
    o->meshes.clear();
    o->meshCount = 0;
    return false;
}

int cObject::loadModel(const char* modelName) {
    if (!modelName) modelName = "";
    snprintf(name, sizeof name, "%s", modelName);
    if (!engine || !staysInDataFolder(modelName)) return 0;
    std::string stem = std::string(engine->dataDir) + modelName;
    if (!tryReader(this, stem, "gfx", loadGfxModel) && !tryReader(this, stem, "3ds", load3dsModel) &&
        !tryReader(this, stem, "obj", loadObjModel))
        return 0;
    // The object's own cube map comes with the skybox effect; until then the shared one is used.
    cubeMap = 0;
    buildBoxes();
    position[0] = position[1] = 0.0f;
    position[2] = -0.0f;
    rotation[0] = rotation[1] = 0.0f;
    rotation[2] = -0.0f;
    updatePlacement(this);
    moved = 1;
    if (engine->normalMaps && tangentSpace) buildTangents();
    return 1;
}

static void removeRigidBody(cObject* o) {
    cEngine* e = o->engine;
    if (o->body) {
        if (e && e->world) e->world->removeRigidBody(o->body);
        delete o->body->getMotionState();
        delete o->body;
        o->body = nullptr;
    }
    delete o->shape;
    o->shape = nullptr;
}

// A loaded program goes with the object; the built-in ones serve every
// bump-mapped object and stay.
static void releasePrograms(cObject* o) {
    cEngine* e = o->engine;
    bool context = e && e->glContext;
    if (e) {
        releaseArbProgram(e, o->vertexProgram);
        releaseArbProgram(e, o->fragmentProgram);
    }
    if (context && o->glslProgram > 0 && ext.glUseProgram) ext.glUseProgram(0);
    o->vertexProgram = o->fragmentProgram = -1;
}

void cObject::releaseObject() {
    removeRigidBody(this);
    releasePrograms(this);
    clearMeshes();
}

// ---- Geometry ----

void cObject::buildBoxes() {
    auto writeBox = [](float box[8][3], const float lo[3], const float hi[3]) {
        const float corners[8][3] = {{lo[0], hi[1], hi[2]}, {hi[0], hi[1], hi[2]}, {hi[0], lo[1], hi[2]},
                                     {lo[0], lo[1], hi[2]}, {lo[0], hi[1], lo[2]}, {hi[0], hi[1], lo[2]},
                                     {hi[0], lo[1], lo[2]}, {lo[0], lo[1], lo[2]}};
        for (int c = 0; c < 8; ++c)
            for (int k = 0; k < 3; ++k) box[c][k] = corners[c][k];
    };
    float objLo[3] = {65535.0f, 65535.0f, 65535.0f}, objHi[3] = {-65535.0f, -65535.0f, -65535.0f};
    for (Mesh& m : meshes) {
        float lo[3] = {65535.0f, 65535.0f, 65535.0f}, hi[3] = {-65535.0f, -65535.0f, -65535.0f};
        size_t count = m.positions.size() / 3;
        if (size_t(m.vertexCount) < count) count = size_t(m.vertexCount);
        for (size_t v = 0; v < count; ++v) {
            for (int k = 0; k < 3; ++k) {
                float c = std::trunc(m.positions[v * 3 + k]);
                if (c < lo[k]) lo[k] = c;
                if (c > hi[k]) hi[k] = c;
            }
        }
        writeBox(m.localBox, lo, hi);
        for (int k = 0; k < 3; ++k) {
            if (lo[k] < objLo[k]) objLo[k] = lo[k];
            if (hi[k] > objHi[k]) objHi[k] = hi[k];
        }
    }
    writeBox(localBox, objLo, objHi);
}

// Number of whole triangles a part really holds.
static int usableFaces(const MeshPart& p) {
    int faces = int(p.indices.size() / 3);
    return p.faceCount < faces ? p.faceCount : faces;
}

static bool triangleInMesh(const uint16_t* t, int vertexCount) {
    return t[0] < vertexCount && t[1] < vertexCount && t[2] < vertexCount;
}

static void faceNormal(const float* pa, const float* pb, const float* pc, bool clockwise, float* n) {
    float u[3] = {pb[0] - pa[0], pb[1] - pa[1], pb[2] - pa[2]};
    float v[3] = {pc[0] - pa[0], pc[1] - pa[1], pc[2] - pa[2]};
    n[0] = u[1] * v[2] - u[2] * v[1];
    n[1] = u[2] * v[0] - u[0] * v[2];
    n[2] = u[0] * v[1] - u[1] * v[0];
    float length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    if (length != 0.0f)
        for (int k = 0; k < 3; ++k) n[k] /= length;
    if (clockwise)
        for (int k = 0; k < 3; ++k) n[k] = -n[k];
}

void buildMeshNormals(Mesh& m, bool clockwise) {
    int vertexCount = int(m.positions.size() / 3);
    if (m.vertexCount < vertexCount) vertexCount = m.vertexCount;
    if (vertexCount < 0) vertexCount = 0;
    const float* P = m.positions.data();
    std::vector<float> sum(size_t(vertexCount) * 3, 0.0f);
    std::vector<int> uses(size_t(vertexCount), 0);

    // Each triangle adds its normal once to each distinct corner, in part and
    // triangle order, which is the order of the per-vertex scan it replaces.
    for (MeshPart& p : m.parts) {
        p.faceNormals.assign(size_t(p.faceCount > 0 ? p.faceCount : 0) * 3, 0.0f);
        int faces = usableFaces(p);
        for (int f = 0; f < faces; ++f) {
            const uint16_t* t = &p.indices[size_t(f) * 3];
            if (!triangleInMesh(t, vertexCount)) continue;
            float* n = &p.faceNormals[size_t(f) * 3];
            faceNormal(P + t[0] * 3, P + t[1] * 3, P + t[2] * 3, clockwise, n);
            for (int c = 0; c < 3; ++c) {
                if ((c >= 1 && t[c] == t[0]) || (c == 2 && t[2] == t[1])) continue;
                for (int k = 0; k < 3; ++k) sum[t[c] * 3 + k] += n[k];
                ++uses[t[c]];
            }
        }
    }
    m.normals.assign(size_t(m.vertexCount > 0 ? m.vertexCount : 0) * 3, 0.0f);
    // A vertex no triangle uses keeps the zero vector.
    for (int v = 0; v < vertexCount; ++v)
        if (uses[v] > 0)
            for (int k = 0; k < 3; ++k) m.normals[size_t(v) * 3 + k] = sum[size_t(v) * 3 + k] / float(uses[v]);
}

void cObject::buildNormals() {
    for (Mesh& m : meshes) buildMeshNormals(m, frontFace == kGlCw);
    if (engine && engine->normalMaps && tangentSpace) buildTangents();
}

static void normalise(float* v) {
    float length = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    if (length != 0.0f)
        for (int k = 0; k < 3; ++k) v[k] /= length;
}

// Tangent and binormal of the corner centred on c, from its neighbours a and b.
static void cornerTangents(const Mesh& m, int a, int c, int b, bool clockwise, float* T, float* B) {
    const float* P = m.positions.data();
    auto uv = [&](int i, int k) {
        size_t at = size_t(i) * 2 + k;
        return at < m.texCoords.size() ? m.texCoords[at] : 0.0f;
    };
    float eA[3], eB[3];
    for (int k = 0; k < 3; ++k) {
        eA[k] = P[a * 3 + k] - P[c * 3 + k];
        eB[k] = P[b * 3 + k] - P[c * 3 + k];
    }
    float duA = uv(a, 0) - uv(c, 0), dvA = uv(a, 1) - uv(c, 1);
    float duB = uv(b, 0) - uv(c, 0), dvB = uv(b, 1) - uv(c, 1);
    for (int k = 0; k < 3; ++k) {
        T[k] = eA[k] * dvB - eB[k] * dvA;
        B[k] = eA[k] * duB - eB[k] * duA;
    }
    normalise(T);
    normalise(B);
    for (int k = 0; k < 3; ++k) T[k] = -T[k];
    if (clockwise)
        for (int k = 0; k < 3; ++k) T[k] = -T[k], B[k] = -B[k];

    float N[3] = {0, 0, 0};
    if (size_t(c) * 3 + 2 < m.normals.size())
        for (int k = 0; k < 3; ++k) N[k] = m.normals[size_t(c) * 3 + k];
    float cross[3] = {T[1] * B[2] - T[2] * B[1], T[2] * B[0] - T[0] * B[2], T[0] * B[1] - T[1] * B[0]};
    if (N[0] * cross[0] + N[1] * cross[1] + N[2] * cross[2] < 0)
        for (int k = 0; k < 3; ++k) T[k] = -T[k], B[k] = -B[k];
}

void cObject::buildTangents() {
    if (!engine || !engine->normalMaps || !tangentSpace) return;
    bool clockwise = frontFace == kGlCw;
    for (Mesh& m : meshes) {
        int vertexCount = int(m.positions.size() / 3);
        if (m.vertexCount < vertexCount) vertexCount = m.vertexCount;
        for (MeshPart& p : m.parts) {
            size_t size = size_t(p.faceCount > 0 ? p.faceCount : 0) * 9;
            p.tangents.assign(size, 0.0f);
            p.binormals.assign(size, 0.0f);
            int faces = usableFaces(p);
            for (int f = 0; f < faces; ++f) {
                const uint16_t* t = &p.indices[size_t(f) * 3];
                if (!triangleInMesh(t, vertexCount)) continue;
                float* T = &p.tangents[size_t(f) * 9];
                float* B = &p.binormals[size_t(f) * 9];
                cornerTangents(m, t[0], t[1], t[2], clockwise, T + 3, B + 3);
                cornerTangents(m, t[1], t[2], t[0], clockwise, T + 6, B + 6);
                cornerTangents(m, t[2], t[0], t[1], clockwise, T, B);
            }
        }
    }
}

void cObject::scaleObject(float sx, float sy, float sz) {
    const float factors[3] = {sx, sy, sz};
    for (Mesh& m : meshes)
        for (size_t i = 0; i < m.positions.size(); ++i) m.positions[i] *= factors[i % 3];
    buildBoxes();
    updatePlacement(this);
    buildNormals();
    moved = 1;
}

// ---- Materials ----

template <class F>
static void forEachPart(cObject* o, F f) {
    for (Mesh& m : o->meshes)
        for (MeshPart& p : m.parts) f(p);
}

void cObject::setDiffuse(float r, float g, float b) {
    forEachPart(this, [&](MeshPart& p) { p.diffuse[0] = r, p.diffuse[1] = g, p.diffuse[2] = b; });
}

void cObject::setDiffuseRgba(float r, float g, float b, float a) {
    forEachPart(this, [&](MeshPart& p) { p.diffuse[0] = r, p.diffuse[1] = g, p.diffuse[2] = b, p.diffuse[3] = a; });
}

void cObject::setAmbient(float r, float g, float b) {
    forEachPart(this, [&](MeshPart& p) { p.ambient[0] = r, p.ambient[1] = g, p.ambient[2] = b; });
}

void cObject::setSpecular(float r, float g, float b) {
    forEachPart(this, [&](MeshPart& p) { p.specular[0] = r, p.specular[1] = g, p.specular[2] = b; });
}

void cObject::setShininess(float s0, float s1, float s2) {
    forEachPart(this, [&](MeshPart& p) { p.shininess[0] = s0, p.shininess[1] = s1, p.shininess[2] = s2; });
}

void cObject::setOpacity(float a) {
    forEachPart(this, [&](MeshPart& p) {
        p.diffuse[3] = a;
        if (a < 1.0f) p.transparent = 1;
    });
    if (a < 1.0f) alpha = 1;
}

bool cObject::validPart(int mesh, int part) const {
    return mesh >= 0 && mesh < int(meshes.size()) && part >= 0 && part < int(meshes[mesh].parts.size());
}

int cObject::setPartColor(int mesh, int part, float r, float g, float b, float a) {
    if (!validPart(mesh, part)) return 0;
    MeshPart& p = meshes[mesh].parts[part];
    const float values[4] = {r, g, b, a};
    for (int k = 0; k < 4; ++k)
        if (values[k] != -1.0f) p.diffuse[k] = values[k];
    if (a != -1.0f && a < 1.0f) {
        p.transparent = 1;
        alpha = 1;
    }
    return 1;
}

static bool loadedTexture(const cEngine* e, int texture) {
    return e && texture >= 0 && texture < kTextureSlots && e->textures[texture].loaded;
}

int cObject::setTextureSlot(int texture, int kind) {
    if (!loadedTexture(engine, texture)) return 0;
    int16_t value = int16_t(texture);
    for (Mesh& m : meshes) {
        if (m.texCoordCount == 0) continue;
        for (MeshPart& p : m.parts) {
            switch (kind) {
            case 1: p.envMap = value; break;
            case 2: p.lightmap = value; break;
            case 3: p.embossMap = value; break;
            case 4: p.normalMap = value; break;
            default: p.baseTexture = value; break;
            }
        }
    }
    if (kind == 4 && engine->normalMaps) {
        tangentSpace = 1;
        buildTangents();
    }
    return 1;
}

int cObject::setPartTexture(int mesh, int part, int texture) {
    if (!validPart(mesh, part) || !loadedTexture(engine, texture)) return 0;
    meshes[mesh].parts[part].baseTexture = int16_t(texture);
    return 1;
}

int cObject::setBlendMode(int mesh, int mode) {
    if (mode == 9) return 0;
    if (mesh == -1) {
        for (Mesh& m : meshes) m.blendMode = mode;
        return 1;
    }
    if (mesh < 0 || mesh >= int(meshes.size())) return 0;
    meshes[mesh].blendMode = mode;
    return 1;
}

void cObject::setCulling(int mode) {
    int wanted = mode == 0 ? kGlCcw : mode == 1 ? kGlCw : 0;
    if (wanted != 0 && frontFace != wanted) {
        frontFace = wanted;
        buildNormals();
        return;
    }
    frontFace = kNoCulling;
    frustumTest = 0;
}

// ---- Table ----

int createObject(cEngine* e, const char* name) {
    int slot = tableInsert(e->objects, e->objectCount, new cObject(e));
    if (slot >= 0) e->objects[slot]->loadModel(name);
    return slot;
}

int deleteObject(cEngine* e, int slot) {
    if (cObject* o = tableAt(e->objects, slot)) {
        o->active = 0;
        o->releaseObject();
    }
    return tableDelete(e->objects, e->objectCount, slot);
}
