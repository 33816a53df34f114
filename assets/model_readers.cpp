/*
 * Turns a path into meshes on a ModelData: the extension picks a reader, and the file is read
 * whole under a size bound and parsed from memory. Assimp and OBJ readers get the path itself,
 * since such models can name further files beside them. An unknown extension tries the parsers in
 * turn, which relies on a failed one leaving no meshes behind. The closing checks catch values
 * that overflowed while normals were computed.
 */
#include "assets/model_readers.h"

#include "core/data_folder.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <strings.h>

#include "assets/material_maps.h"
#include "assets/model_common.h"
#include "core/engine.h"
#include "platform/files.h"

bool readWholeFile(const char* path, std::vector<uint8_t>& out) { return readWholeFile(path, nullptr, out); }

// A missing file gives false without a message; a refusal for another reason is logged first.
bool readWholeFile(const char* path, const char* root, std::vector<uint8_t>& out) {
    int result = platform::readFileBounded(path, root, kMaxModelFileBytes, &out);
    if (result != platform::FileOk && result != platform::FileMissing)
        debugMessage("%s: refused (%s)", path ? path : "", platform::fileResultText(result));
    return result == platform::FileOk;
}

// Reads of the engine's own loads stay inside its data folder.
static const char* rootOf(const ModelData* o) { return o && o->engine ? o->engine->dataDir : nullptr; }

// The vector and meshCount change together here and in clearMeshes; assigning o->meshes directly
// would leave the count stale.
void setMeshes(ModelData* o, std::vector<Mesh>&& meshes) {
    o->meshes = std::move(meshes);
    o->meshCount = int32_t(o->meshes.size());
}

void clearMeshes(ModelData* o) {
    o->meshes.clear();
    o->meshCount = 0;
}

bool canLoadTextures(const ModelData* o) { return o->engine && o->engine->glContext; }

void applyMaterialMaps(ModelData* o, int mesh, int part, const std::string& name) {
    if (name.empty() || !canLoadTextures(o) || !staysInDataFolder(name.c_str())) return;
    loadMaterialMaps(o, mesh, part, name.c_str());
}

int loadGfxModel(ModelData* o, const char* path) {
    std::vector<uint8_t> data;
    if (!o || !readWholeFile(path, rootOf(o), data)) return 0;
    return readGfxModel(o, data.data(), data.size(), path, nullptr);
}

int load3dsModel(ModelData* o, const char* path) {
    std::vector<uint8_t> data;
    if (!o || !readWholeFile(path, rootOf(o), data)) return 0;
    return read3dsModel(o, data.data(), data.size(), nullptr);
}

int writeGfxModel(const ModelData* o, const char* path) { return writeGfxModel(o, path, nullptr); }

// The dot must come after the last slash: "old.v2/ship" gives "", while "old.v2/ship.GFX" gives
// "GFX".
static const char* extensionOf(const char* path) {
    const char* dot = std::strrchr(path, '.');
    const char* slash = std::strrchr(path, '/');
    return dot && (!slash || dot > slash) ? dot + 1 : "";
}

static bool readThroughAssimp(const char* ext) {
    for (const std::string& e : assimpExtensions())
        if (strcasecmp(ext, e.c_str()) == 0) return true;
    return false;
}

int loadModelFile(ModelData* o, const char* path, TextureNames* names, bool upgradeOld) {
    if (o && path && readThroughAssimp(extensionOf(path))) return loadAssimpModel(o, path, nullptr, names);
    if (o && path && strcasecmp(extensionOf(path), "obj") == 0) return loadObjModel(o, path, nullptr, names);
    std::vector<uint8_t> data;
    if (!o || !readWholeFile(path, rootOf(o), data)) return 0;
    // Names from an earlier load would otherwise stay in place for a model that has none.
    if (names) names->clear();
    const char* ext = extensionOf(path);
    const uint8_t* d = data.data();
    const char* text = reinterpret_cast<const char*>(d);
    const char* upgradePath = upgradeOld ? path : nullptr;
    if (strcasecmp(ext, "gfx") == 0) return readGfxModel(o, d, data.size(), upgradePath, names);
    if (strcasecmp(ext, "3ds") == 0) return read3dsModel(o, d, data.size(), names);
    if (strcasecmp(ext, "obj") == 0) return readObjModel(o, text, data.size());
    return readGfxModel(o, d, data.size(), upgradePath, names) || read3dsModel(o, d, data.size(), names) ||
           readObjModel(o, text, data.size());
}

// An empty array gives -1, so a mesh without normals passes normalsAreFinite.
long firstNonFinite(const float* v, size_t count) {
    for (size_t i = 0; i < count; ++i)
        if (!std::isfinite(v[i])) return long(i);
    return -1;
}

// Finite vertices can still overflow: edges of 1e20 multiply to 1e40 in a cross product, beyond
// float's limit near 3.4e38, and leave infinity in the normal.
bool normalsAreFinite(const ModelData* o, const char* what) {
    for (size_t i = 0; i < o->meshes.size(); ++i) {
        const Mesh& m = o->meshes[i];
        bool ok = firstNonFinite(m.normals.data(), m.normals.size()) < 0;
        for (const MeshPart& p : m.parts) ok = ok && firstNonFinite(p.faceNormals.data(), p.faceNormals.size()) < 0;
        if (!ok) {
            debugMessage("%s: mesh %zu: coordinates too large for finite normals", what, i);
            return false;
        }
    }
    return true;
}
