// The engine's own binary model file: reader (both byte orders, version-1
// upgrade) and writer.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "assets/model_bytes.h"
#include "assets/model_common.h"
#include "assets/model_readers.h"
#include "core/data_folder.h"
#include "assets/texture.h"
#include "core/engine.h"
#include "core/gl.h"
#include "scene/object.h"

namespace {

constexpr char kBanner[] = "IX86 QuorvalEngine <****wenka****>";
constexpr uint8_t kVersion = 2;
constexpr size_t kMinMeshBytes = 4 + 1 + 4 + 4 + 4;  // index, name length, three counts
constexpr size_t kMinPartBytes = 1 + 4 + 4 + 48;     // name length, faces, flag, colours
constexpr size_t kKeptNameChars = 8;
constexpr char kNoName[] = "unknow";

bool readString(ByteReader& r, std::string& s) {
    s.resize(r.u8());
    return r.bytes(s.data(), s.size());
}

bool readColours(ByteReader& r, MeshPart& p) {
    for (float* c : {p.ambient, p.diffuse, p.specular})
        for (int k = 0; k < 4; ++k) c[k] = r.f32();
    return r.ok();
}

bool readPart(ByteReader& r, bool hasNormals, int32_t vertexCount, MeshPart& p, std::string& texture) {
    if (!readString(r, texture)) return false;
    int32_t faces = r.i32();
    if (faces < 0 || !r.fits(uint64_t(faces), 6 + (hasNormals ? 36 : 0))) return false;
    p.faceCount = faces;
    if (!r.array(p.indices, size_t(faces) * 3)) return false;
    for (uint16_t i : p.indices)
        if (i >= vertexCount) return false;
    if (hasNormals) {
        if (!r.array(p.faceNormals, size_t(faces) * 3)) return false;
    } else {
        p.faceNormals.assign(size_t(faces) * 3, 0.0f);
    }
    if (r.i32() != 0 && !r.array(p.lightmapCoords, size_t(faces) * 12)) return false;
    return readColours(r, p);
}

bool readMesh(ByteReader& r, bool hasNormals, Mesh& m, std::vector<std::string>& textures) {
    r.i32();  // stored mesh index: the position in the file decides
    std::string name;
    if (!readString(r, name)) return false;
    std::strcpy(m.name, kNoName);
    if (!name.empty()) {
        size_t n = std::min(name.size(), kKeptNameChars);
        std::memcpy(m.name, name.data(), n);
        m.name[n] = 0;
    }
    int32_t v = r.i32();
    if (v < 0 || !r.fits(uint64_t(v), hasNormals ? 24 : 12)) return false;
    m.vertexCount = v;
    r.array(m.positions, size_t(v) * 3);
    if (hasNormals)
        r.array(m.normals, size_t(v) * 3);
    else
        m.normals.assign(size_t(v) * 3, 0.0f);
    int32_t c = r.i32();
    if (c < 0 || !r.fits(uint64_t(c), 8)) return false;
    if (c > 0) r.array(m.texCoords, size_t(c) * 2);
    // Drawing reads one pair per vertex: a short list is padded with zero pairs.
    m.texCoordCount = std::max(c, v);
    m.texCoords.resize(size_t(m.texCoordCount) * 2, 0.0f);
    int32_t parts = r.i32();
    if (parts < 0 || !r.fits(uint64_t(parts), kMinPartBytes)) return false;
    // Records grow as they are read, so a lying count costs no memory.
    for (int32_t k = 0; k < parts; ++k) {
        m.parts.emplace_back();
        textures.emplace_back();
        if (!readPart(r, hasNormals, v, m.parts.back(), textures.back())) return false;
    }
    m.partCount = parts;
    return r.ok();
}

void loadBakedLightmaps(cObject* o) {
    cEngine* e = o->engine;
    if (!e || !e->lightmaps || !canLoadTextures(o)) return;
    char name[320];  // object name (255) + "_%d%d_LITE"
    for (int i = 0; i < o->meshCount; ++i) {
        Mesh& m = o->meshes[i];
        for (int k = 0; k < m.partCount; ++k) {
            MeshPart& p = m.parts[k];
            if (p.lightmapCoords.empty()) continue;
            std::snprintf(name, sizeof name, "%s_%d%d_LITE", o->name, i, k);
            int t = staysInDataFolder(name) ? loadTexture(e, name, GL_REPEAT) : 0;
            if (t == 0) {
                // The baker writes these images with a lower-case suffix.
                std::snprintf(name, sizeof name, "%s_%d%d_lite", o->name, i, k);
                t = staysInDataFolder(name) ? loadTexture(e, name, GL_REPEAT) : 0;
            }
            p.lightmap = int16_t(t);
        }
    }
}

std::string partTextureName(const cObject* o, size_t mesh, size_t part, const TextureNames* names) {
    int t = o->meshes[mesh].parts[part].baseTexture;
    if (t > 0 && t < kTextureSlots && o->engine && o->engine->textures[t].loaded) {
        const char* n = o->engine->textures[t].name;
        return std::string(n, strnlen(n, sizeof o->engine->textures[t].name));
    }
    if (names && mesh < names->size() && part < (*names)[mesh].size()) return (*names)[mesh][part];
    return std::string();
}

void writeString(ByteWriter& w, const char* s, size_t n) {
    n = std::min<size_t>(n, 255);
    w.u8(uint8_t(n));
    w.bytes(s, n);
}

void writePart(ByteWriter& w, const MeshPart& p, const std::string& texture) {
    writeString(w, texture.data(), texture.size());
    int32_t f = std::max(p.faceCount, 0);
    w.i32(f);
    w.array(p.indices, size_t(f) * 3);
    w.array(p.faceNormals, size_t(f) * 3);
    bool lightmapped = !p.lightmapCoords.empty();
    w.i32(lightmapped ? 1 : 0);
    if (lightmapped) w.array(p.lightmapCoords, size_t(f) * 12);
    for (const float* c : {p.ambient, p.diffuse, p.specular})
        for (int k = 0; k < 4; ++k) w.f32(c[k]);
}

void writeMesh(ByteWriter& w, const cObject* o, size_t i, const TextureNames* names) {
    const Mesh& m = o->meshes[i];
    w.i32(int32_t(i));
    // "unknow" is what a nameless mesh reads back as: writing it as no name
    // lets a file round-trip unchanged.
    size_t nameLength = std::strcmp(m.name, kNoName) == 0 ? 0 : strnlen(m.name, sizeof m.name);
    writeString(w, m.name, nameLength);
    int32_t v = std::max(m.vertexCount, 0);
    w.i32(v);
    w.array(m.positions, size_t(v) * 3);
    w.array(m.normals, size_t(v) * 3);
    int32_t c = std::max(m.texCoordCount, 0);
    w.i32(c);
    w.array(m.texCoords, size_t(c) * 2);
    size_t parts = std::min(size_t(std::max(m.partCount, 0)), m.parts.size());
    w.i32(int32_t(parts));
    for (size_t k = 0; k < parts; ++k) writePart(w, m.parts[k], partTextureName(o, i, k, names));
}

// Writes beside the target and renames over it, so a failed write never
// destroys the file that is being rewritten.
bool writeFileAtomically(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::string temp = path + ".tmp";
    FILE* f = std::fopen(temp.c_str(), "w+b");
    if (!f) return false;
    bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    ok = (std::fclose(f) == 0) && ok;
    if (ok) ok = std::rename(temp.c_str(), path.c_str()) == 0;
    if (!ok) std::remove(temp.c_str());
    return ok;
}

}  // namespace

int readGfxModel(cObject* o, const uint8_t* data, size_t size, const char* path, TextureNames* names) {
    if (!o) return 0;
    clearMeshes(o);
    ByteReader r(data, size);
    std::string banner;
    readString(r, banner);
    uint8_t version = r.u8();
    uint8_t reserved = r.u8();
    if (!r.ok() || reserved != 0) return 0;
    r.swap = banner.empty() || banner[0] != 'I';
    bool hasNormals = version >= 2;

    int32_t count = r.i32();
    if (count < 0 || !r.fits(uint64_t(count), kMinMeshBytes)) return 0;
    std::vector<Mesh> meshes;
    TextureNames textures;
    for (int32_t i = 0; i < count; ++i) {
        meshes.emplace_back();
        textures.emplace_back();
        if (!readMesh(r, hasNormals, meshes.back(), textures.back())) return 0;
    }

    setMeshes(o, std::move(meshes));
    for (int i = 0; i < o->meshCount; ++i)
        for (int k = 0; k < o->meshes[i].partCount; ++k) applyMaterialMaps(o, i, k, textures[i][k]);
    loadBakedLightmaps(o);

    if (!hasNormals) {
        if (path) debugMessage("*** warning %s will be updated ***", path);
        o->buildNormals();
        if (path) writeGfxModel(o, path, &textures);
    }
    if (names) *names = std::move(textures);
    return 1;
}

int writeGfxModel(const cObject* o, const char* path, const TextureNames* names) {
    if (!o || !path) return 0;
    size_t n = std::strlen(path);
    if (n < 3) return 0;
    std::string target(path);
    target.replace(n - 3, 3, "gfx");

    ByteWriter w;
    w.u8(uint8_t(sizeof kBanner - 1));
    w.bytes(kBanner, sizeof kBanner - 1);
    w.u8(kVersion);
    w.u8(0);
    size_t meshes = std::min(size_t(std::max(o->meshCount, 0)), o->meshes.size());
    w.i32(int32_t(meshes));
    for (size_t i = 0; i < meshes; ++i) writeMesh(w, o, i, names);
    return writeFileAtomically(target, w.out) ? 1 : 0;
}
