/*
 * Builds an object from the first model file that can be read, edits the materials and textures of
 * its parts, and frees what it owns. createObject puts the object in the engine's table before
 * loading its model, and deleteObject releases it before giving up the slot. Changes to the
 * vertices are followed by a rebuild of what is derived from them, and moved then makes the next
 * normal pass work out visibility again.
 */
#include "scene/object.h"

#include <btBulletDynamicsCommon.h>

#include <cmath>
#include <cstdio>
#include <string>

#include "assets/case_lookup.h"
#include "assets/cube_map.h"
#include "assets/model_readers.h"
#include "core/camera.h"
#include "core/engine.h"
#include "core/gl.h"
#include "core/table.h"
#include "lighting/programs.h"
#include "lighting/radio.h"

// A null owner is accepted; the primitive is then 4, which is GL_TRIANGLES.
cObject::cObject(cEngine* owner) : ModelData(owner), primitive(owner ? owner->drawMode : 4) {}

cObject::~cObject() { releaseObject(); }

// ---- Loading and release ----

void cObject::clearMeshes() {
    meshes.clear();
    // clear() keeps the capacity, so the memory has to be given up separately.
    meshes.shrink_to_fit();
    meshCount = 0;
}

// Tries one model format; a reader that fails leaves no meshes behind.
static bool tryReader(cObject* o, const std::string& stem, const char* extension,
                      int (*reader)(ModelData*, const char*)) {
    char path[kPathSize];
    int n = snprintf(path, sizeof path, "%s.%s", stem.c_str(), extension);
    // snprintf returns the length it needed, so a result of sizeof path or more means the path was
    // cut and could name a different file.
    if (n < 0 || n >= int(sizeof path) || !isRegularFile(path)) return false;
    if (reader(o, path)) return true;
    o->meshes.clear();
    o->meshCount = 0;
    return false;
}

// The formats read through Assimp: every file the model names stays inside
// the data folder.
static bool tryAssimpFormats(cObject* o, const std::string& stem) {
    for (const std::string& extension : assimpExtensions()) {
        char path[kPathSize];
        int n = snprintf(path, sizeof path, "%s.%s", stem.c_str(), extension.c_str());
        if (n < 0 || n >= int(sizeof path) || !isRegularFile(path)) continue;
        if (loadAssimpModel(o, path, o->engine->dataDir, nullptr)) return true;
        o->meshes.clear();
        o->meshCount = 0;
    }
    return false;
}

bool hasModelFile(const cEngine* e, const char* name) {
    if (!e || !staysInDataFolder(name)) return false;
    // The name is appended directly, so any separator has to be part of dataDir.
    std::string stem = std::string(e->dataDir) + name;
    auto present = [&](const char* extension) {
        char path[kPathSize];
        int n = snprintf(path, sizeof path, "%s.%s", stem.c_str(), extension);
        return n > 0 && n < int(sizeof path) && isRegularFile(path);
    };
    if (present("gfx") || present("3ds") || present("obj")) return true;
    for (const std::string& extension : assimpExtensions())
        if (present(extension.c_str())) return true;
    return false;
}

int cObject::loadModel(const char* modelName) {
    // Passing null to "%s" is undefined, so a missing name becomes an empty one.
    if (!modelName) modelName = "";
    // The name is kept even when the load fails. It is cut to fit the field, while the file search
    // below uses the full modelName.
    snprintf(name, sizeof name, "%s", modelName);
    if (!engine || !staysInDataFolder(modelName)) return 0;
    std::string stem = std::string(engine->dataDir) + modelName;
    // The chain stops at the first reader that succeeds. With both a gfx and an obj file present,
    // the obj is read only if the gfx reader fails.
    if (!tryReader(this, stem, "gfx", loadGfxModel) && !tryReader(this, stem, "3ds", load3dsModel) &&
        !tryReader(this, stem, "obj", loadObjModel) && !tryAssimpFormats(this, stem))
        return 0;
    // The object's own environment; without one the shared cube map is used.
    char cubeName[sizeof name + 16];
    int n = snprintf(cubeName, sizeof cubeName, "%s_CUBEMAP", modelName);
    // A model "tank" looks for "tank_CUBEMAP". A name too long for the buffer gives 0, which
    // textureGlName treats as no texture.
    cubeMap = n > 0 && n < int(sizeof cubeName) ? loadCubeMap(engine, cubeName, false) : 0;
    buildBoxes();
    modelFrontFace = frontFace;
    // Freshly read vertices carry no scaling, so the running product starts again at 1.
    appliedScale[0] = appliedScale[1] = appliedScale[2] = 1.0f;
    position[0] = position[1] = 0.0f;
    // The position command negates its third argument, so a zero there is stored as -0.0 too; it
    // compares equal to 0.
    position[2] = -0.0f;
    rotation[0] = rotation[1] = 0.0f;
    rotation[2] = -0.0f;
    updatePlacement(this);
    moved = 1;
    if (engine->normalMaps && tangentSpace) buildTangents();
    return 1;
}

// The body leaves the world before it is deleted, and the shape goes last because the body refers
// to it. Both pointers are cleared, so a second call, from the destructor after deleteObject,
// finds nothing to free.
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

// True when another object in the table draws with `program`.
static bool programHeldByAnother(const cObject* o, int program) {
    const cEngine* e = o->engine;
    for (int i = 0; i < e->objectCount; ++i) {
        const cObject* other = e->objects[i];
        // Both stages are compared, since the caller passes a program number without saying which
        // stage it came from.
        if (other && other != o && (other->vertexProgram == program || other->fragmentProgram == program))
            return true;
    }
    return false;
}

// A loaded program goes with the last object holding it: deleted earlier,
// the other holders would lose it, and its freed name could come back as
// another program they would then draw with. The built-in programs serve
// every bump-mapped object and stay.
static void releasePrograms(cObject* o) {
    cEngine* e = o->engine;
    bool context = e && e->glContext;
    if (e) {
        if (!programHeldByAnother(o, o->vertexProgram)) releaseArbProgram(e, o->vertexProgram);
        if (!programHeldByAnother(o, o->fragmentProgram)) releaseArbProgram(e, o->fragmentProgram);
    }
    if (context && o->glslProgram > 0 && ext.glUseProgram) ext.glUseProgram(0);
    o->vertexProgram = o->fragmentProgram = -1;
}

void cObject::releaseObject() {
    removeRigidBody(this);
    releasePrograms(this);
    clearMeshes();
}

// Scales the stored vertices, so calls multiply: 2 and then 3 leaves appliedScale at 6. Positions
// are x, y, z triples, so i % 3 picks the factor. A factor of 0 flattens the meshes until the
// model is loaded again.
void cObject::scaleObject(float sx, float sy, float sz) {
    const float factors[3] = {sx, sy, sz};
    for (int k = 0; k < 3; ++k) appliedScale[k] *= factors[k];
    for (Mesh& m : meshes)
        for (size_t i = 0; i < m.positions.size(); ++i) m.positions[i] *= factors[i % 3];
    // The world boxes are made from the local ones, so buildBoxes has to run before
    // updatePlacement.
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
        // The flags are raised here but not lowered: going from 0.5 back to 1 leaves the part in
        // the pass that drawMeshParts selects by transparent.
        if (a < 1.0f) p.transparent = 1;
    });
    if (a < 1.0f) alpha = 1;
}

bool cObject::validPart(int mesh, int part) const {
    // The mesh index is tested first, so meshes[mesh] is not reached with a bad one.
    return mesh >= 0 && mesh < int(meshes.size()) && part >= 0 && part < int(meshes[mesh].parts.size());
}

int cObject::setPartColor(int mesh, int part, float r, float g, float b, float a) {
    if (!validPart(mesh, part)) return 0;
    MeshPart& p = meshes[mesh].parts[part];
    // For example, (-1, 0.5, -1, -1) changes green alone and leaves the transparency flags as they
    // are.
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
    // The engine is known to be non-null once loadedTexture has passed. loadModel skips the
    // tangents when tangentSpace is not set, and without them the normal map pass draws nothing.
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
    // Asking twice works as a toggle. If frontFace is kGlCcw, mode 0 finds its own winding in
    // force and turns culling off; a second mode 0 then differs from kNoCulling and turns it on
    // again. frustumTest stays 0 after that until something else sets it.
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
    if (slot < 0) return slot;
    cObject* o = e->objects[slot];
    // A model loaded while a baker exists is sampled like the others.
    if (e->radio) {
        o->sampleAngle = e->radio->lightmapAngle;
        o->sampleDepth = e->radio->polyDiv;
    }
    // The result is not checked: if no file could be read, the object stays in the table without
    // meshes and its slot is still returned.
    o->loadModel(name);
    return slot;
}

int deleteObject(cEngine* e, int slot) {
    if (cObject* o = tableAt(e->objects, slot)) {
        if (e->radio) e->radio->forgetObject(o);  // its memory may hold the next model
        o->active = 0;
        // Done while the object is still in the table; programHeldByAnother leaves it out of its
        // own search.
        o->releaseObject();
    }
    // Also called for an empty slot, so the caller gets the table's answer in that case too.
    return tableDelete(e->objects, e->objectCount, slot);
}
