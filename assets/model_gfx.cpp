// The engine's own binary model file: reader (both byte orders, version-1
// upgrade) and writer.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "assets/mesh.h"
#include "assets/model_bytes.h"
#include "assets/model_common.h"
#include "assets/model_gfx_layout.h"
#include "assets/model_readers.h"
#include "assets/texture.h"
#include "core/data_folder.h"
#include "core/engine.h"
#include "core/gl.h"
#include "platform/files.h"

using namespace gfx_layout;

namespace {

// Turns a binary model file held in memory into meshes, and turns meshes back into the same
// layout. Reading goes through one reader object that pairs a byte cursor with a memory budget:
// header first, then mesh by mesh and part by part, with the results kept in local vectors until
// the whole file has parsed. Only then does the object receive the meshes, followed by its
// textures, baked light maps and, for version 1 data, computed normals. Such older data can then
// be encoded again and put in place of its source file. Encoding builds the full byte vector in
// memory before anything touches the disk.
constexpr size_t kKeptNameChars = 8;
constexpr char kNoName[] = "unknow";

// Parsing state for one file. The cursor guards against reading past the data and the budget
// against claiming too much memory, so a count has to pass both. hasNormals must be set from the
// version before the first mesh is read, because it changes the size of vertex and face records.
struct GfxReader {
    ByteReader r;
    ModelBudget budget;
    bool hasNormals = false;

    GfxReader(const uint8_t* data, size_t size) : r(data, size), budget(size) {}

    // Reads `count` values after charging them; false when the file or the
    // budget cannot hold them.
    template <class T>
    bool array(std::vector<T>& out, size_t count) {
        // The charge comes first because r.array resizes the vector.
        return budget.take(count, sizeof(T)) && r.array(out, count);
    }
    // Stands in for arrays the file does not store. The cursor does not move, so the budget is the
    // only check made here.
    template <class T>
    bool zeros(std::vector<T>& out, size_t count) {
        if (!budget.take(count, sizeof(T))) return false;
        out.assign(count, T(0));
        return true;
    }

    // Uses the index from firstNonFinite, where -1 means no NaN or infinity was found. A negative
    // part selects the message for mesh-level arrays.
    bool finite(const std::vector<float>& v, int mesh, int part, const char* field) {
        long at = firstNonFinite(v.data(), v.size());
        if (at < 0) return true;
        if (part < 0)
            debugMessage("gfx: mesh %d: non-finite %s value %ld", mesh, field, at);
        else
            debugMessage("gfx: mesh %d part %d: non-finite %s value %ld", mesh, part, field, at);
        return false;
    }

    // A string is one length byte followed by that many characters, so at most 255 and with no
    // terminator. If the length byte itself cannot be read, n is 0 but fits still fails, because
    // the cursor is already in its failed state.
    bool string(std::string& s) {
        size_t n = r.u8();
        if (!r.fits(n, 1) || !budget.take(n, 1)) return false;
        s.resize(n);
        return r.bytes(s.data(), n);
    }

    bool colours(MeshPart& p) {
        for (float* c : {p.ambient, p.diffuse, p.specular})
            for (int k = 0; k < 4; ++k) c[k] = r.f32();
        return r.ok();
    }

    // Reads one part in file order: texture name, face count, indices, face normals, light-map
    // flag and values, colours. vertexCount is that of the owning mesh and bounds the indices.
    bool part(int mesh, int index, int32_t vertexCount, MeshPart& p, std::string& texture) {
        if (!string(texture)) return false;
        int32_t faces = r.i32();
        // Rejects an impossible face count before anything is allocated. With normals a face takes
        // 18 bytes, so 10 faces need 180 bytes left; without them 60 are enough.
        if (faces < 0 || !r.fits(uint64_t(faces), faceBytes(hasNormals))) return false;
        p.faceCount = faces;
        if (!array(p.indices, size_t(faces) * kIndicesPerFace)) return false;
        // With 4 vertices only indices 0 to 3 pass, and with none any index fails. Later code can
        // then index the vertex arrays without checking again.
        for (uint16_t i : p.indices)
            if (i >= vertexCount) return false;
        if (hasNormals) {
            if (!array(p.faceNormals, size_t(faces) * kNormalFloatsPerFace)) return false;
            if (!finite(p.faceNormals, mesh, index, "face normal")) return false;
        } else if (!zeros(p.faceNormals, size_t(faces) * kNormalFloatsPerFace)) {
            return false;
        }
        // Any non-zero flag means 48 bytes per face follow. With a zero flag lightmapCoords stays
        // empty, which is how the light-map loader and the writer recognise an unlit part.
        if (r.i32() != 0) {
            if (!r.fits(uint64_t(faces), kLightmapFaceBytes)) return false;
            if (!array(p.lightmapCoords, size_t(faces) * kLightmapValuesPerFace)) return false;
        }
        return colours(p);
    }

    // Fills one mesh and the texture names of its parts. On false the mesh may be half filled, so
    // the caller has to drop it.
    bool mesh(int index, Mesh& m, std::vector<std::string>& textures) {
        r.i32();  // stored mesh index: the position in the file decides
        std::string name;
        if (!string(name)) return false;
        // The default goes in first and a stored name overwrites it. Only 8 characters are kept:
        // "abcdefghij" becomes "abcdefgh".
        std::strcpy(m.name, kNoName);
        if (!name.empty()) {
            size_t n = std::min(name.size(), kKeptNameChars);
            std::memcpy(m.name, name.data(), n);
            m.name[n] = 0;
        }
        int32_t v = r.i32();
        // Covers positions and, when present, normals together: 24 bytes per vertex with normals,
        // 12 without.
        if (v < 0 || !r.fits(uint64_t(v), vertexBytes(hasNormals))) return false;
        m.vertexCount = v;
        if (!array(m.positions, size_t(v) * kFloatsPerVertex)) return false;
        if (!finite(m.positions, index, -1, "position")) return false;
        if (hasNormals) {
            if (!array(m.normals, size_t(v) * kFloatsPerVertex) || !finite(m.normals, index, -1, "normal")) return false;
        } else if (!zeros(m.normals, size_t(v) * kFloatsPerVertex)) {
            return false;
        }
        int32_t c = r.i32();
        if (c < 0 || !r.fits(uint64_t(c), kTexCoordBytes)) return false;
        // Drawing reads one pair per vertex: a short list is padded with zero pairs.
        m.texCoordCount = std::max(c, v);
        // Charges the padded size once, which is why the read below calls r.array directly instead
        // of the charging wrapper. With 3 stored pairs and 5 vertices, 10 floats are charged and
        // reserved, 6 are read and 4 zeros are appended within the reserved space.
        if (!budget.take(size_t(m.texCoordCount) * kFloatsPerTexCoord, sizeof(float))) return false;
        m.texCoords.reserve(size_t(m.texCoordCount) * kFloatsPerTexCoord);
        if (c > 0 && !r.array(m.texCoords, size_t(c) * kFloatsPerTexCoord)) return false;
        if (!finite(m.texCoords, index, -1, "texture coordinate")) return false;
        m.texCoords.resize(size_t(m.texCoordCount) * kFloatsPerTexCoord, 0.0f);
        int32_t parts = r.i32();
        // 57 bytes is the least a part can occupy, so the count is limited by the data left before
        // both vectors are sized.
        if (parts < 0 || !r.fits(uint64_t(parts), kPartFixedBytes)) return false;
        if (!budget.take(uint64_t(parts), sizeof(MeshPart) + sizeof(std::string))) return false;
        m.parts.resize(size_t(parts));
        textures.resize(size_t(parts));
        for (int32_t k = 0; k < parts; ++k)
            if (!part(index, k, v, m.parts[size_t(k)], textures[size_t(k)])) return false;
        m.partCount = parts;
        return r.ok();
    }
};

// Looks for a baked image for each part that has light-map coordinates, named after the object,
// mesh index and part index: mesh 0, part 1 of "house" gives "house_01_LITE". If neither spelling
// loads, the slot is 0.
void loadBakedLightmaps(ModelData* o) {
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

// A texture loaded in the part's slot takes precedence over the name given by the caller. Slot 0
// counts as no texture, and strnlen keeps the read inside the name array even without a
// terminator.
std::string partTextureName(const ModelData* o, size_t mesh, size_t part, const TextureNames* names) {
    int t = o->meshes[mesh].parts[part].baseTexture;
    if (t > 0 && t < kTextureSlots && o->engine && o->engine->textures[t].loaded) {
        const char* n = o->engine->textures[t].name;
        return std::string(n, strnlen(n, sizeof o->engine->textures[t].name));
    }
    if (names && mesh < names->size() && part < (*names)[mesh].size()) return (*names)[mesh][part];
    return std::string();
}

// The length has to fit one byte, so longer text is cut to 255 characters.
void writeString(ByteWriter& w, const char* s, size_t n) {
    n = std::min<size_t>(n, 255);
    w.u8(uint8_t(n));
    w.bytes(s, n);
}

// Must mirror the field order of GfxReader::part. Array sizes follow faceCount and not the
// vectors, and w.array fills any shortfall with zeros, so 2 faces with no face normals still write
// 6 zero floats and the record keeps its length.
void writePart(ByteWriter& w, const MeshPart& p, const std::string& texture) {
    writeString(w, texture.data(), texture.size());
    int32_t f = std::max(p.faceCount, 0);
    w.i32(f);
    w.array(p.indices, size_t(f) * kIndicesPerFace);
    w.array(p.faceNormals, size_t(f) * kNormalFloatsPerFace);
    bool lightmapped = !p.lightmapCoords.empty();
    w.i32(lightmapped ? 1 : 0);
    if (lightmapped) w.array(p.lightmapCoords, size_t(f) * kLightmapValuesPerFace);
    for (const float* c : {p.ambient, p.diffuse, p.specular})
        for (int k = 0; k < 4; ++k) w.f32(c[k]);
}

void writeMesh(ByteWriter& w, const ModelData* o, size_t i, const TextureNames* names) {
    const Mesh& m = o->meshes[i];
    w.i32(int32_t(i));
    // "unknow" is what a nameless mesh reads back as: writing it as no name
    // lets a file round-trip unchanged.
    size_t nameLength = std::strcmp(m.name, kNoName) == 0 ? 0 : strnlen(m.name, sizeof m.name);
    writeString(w, m.name, nameLength);
    int32_t v = std::max(m.vertexCount, 0);
    w.i32(v);
    w.array(m.positions, size_t(v) * kFloatsPerVertex);
    w.array(m.normals, size_t(v) * kFloatsPerVertex);
    int32_t c = std::max(m.texCoordCount, 0);
    w.i32(c);
    w.array(m.texCoords, size_t(c) * kFloatsPerTexCoord);
    // The smaller of the two counts is written, so the loop stays inside the vector and the stored
    // count matches the parts that follow.
    size_t parts = std::min(size_t(std::max(m.partCount, 0)), m.parts.size());
    w.i32(int32_t(parts));
    for (size_t k = 0; k < parts; ++k) writePart(w, m.parts[k], partTextureName(o, i, k, names));
}

// Whole or nothing: every write, flush and close is checked before the new
// file takes the name, so a failed write (a full disk) leaves the old file as
// it was; never through a link, and with a root only into a folder inside it.
bool replaceFile(const char* path, const std::vector<uint8_t>& bytes, const char* root) {
    int result = platform::writeFileAtomic(path, bytes.data(), bytes.size(), true, root);
    if (result != platform::FileOk) debugMessage("%s: %s", path, platform::fileResultText(result));
    return result == platform::FileOk;
}

// The engine's data folder limits where files may be written; without an engine there is no root
// to pass.
const char* writeRoot(const ModelData* o) { return o && o->engine ? o->engine->dataDir : nullptr; }

// The upgraded file replaces the old one only once its bytes read back as the
// same model; otherwise the old file stays as it was.
void upgradeOldFile(const ModelData* o, const char* path, const TextureNames& textures) {
    debugMessage("*** warning %s will be updated ***", path);
    std::vector<uint8_t> bytes = encodeGfxModel(o, &textures);
    // The trial object has no engine and the read gets no path, so this nested read cannot start
    // another upgrade. replaceFile stands last in the chain, so the disk is touched only after the
    // bytes parse and the mesh counts agree.
    ModelData check(nullptr);
    bool ok = readGfxModel(&check, bytes.data(), bytes.size(), nullptr, nullptr) == 1 &&
              check.meshCount == o->meshCount && replaceFile(path, bytes, writeRoot(o));
    if (!ok) debugMessage("*** %s could not be updated and is left as it was ***", path);
}

}  // namespace

// Returns 1 on success and 0 on refusal. The object is emptied first, so a refused file leaves it
// without meshes, and names is filled only on success.
int readGfxModel(ModelData* o, const uint8_t* data, size_t size, const char* path, TextureNames* names) {
    if (!o) return 0;
    clearMeshes(o);
    GfxReader g(data, size);
    ByteReader& r = g.r;
    std::string banner;
    g.string(banner);
    uint8_t version = r.u8();
    uint8_t reserved = r.u8();
    if (!r.ok() || reserved != 0) return 0;
    // The first banner character selects the byte order: 'I' means values are taken as stored,
    // anything else reverses them. This has to be set before the mesh count, the first multi-byte
    // value; what precedes it is single bytes.
    r.swap = banner.empty() || banner[0] != 'I';
    g.hasNormals = version >= 2;

    int32_t count = r.i32();
    // A mesh takes at least 17 bytes, so with 100 bytes left a count above 5 is refused.
    if (count < 0 || !r.fits(uint64_t(count), kMeshFixedBytes)) return 0;
    // The in-memory structures can be larger than the 17 bytes that announce them, so they are
    // charged separately from the file size check.
    if (!g.budget.take(uint64_t(count), sizeof(Mesh) + sizeof(std::vector<std::string>))) {
        debugMessage("gfx: %d meshes take more memory than a file of %zu bytes may", count, size);
        return 0;
    }
    const size_t meshCount = size_t(count);
    std::vector<Mesh> meshes(meshCount);
    TextureNames textures(meshCount);
    for (int32_t i = 0; i < count; ++i)
        if (!g.mesh(i, meshes[size_t(i)], textures[size_t(i)])) {
            // Separates running out of budget from malformed data, which otherwise just returns 0.
            if (g.budget.exhausted())
                debugMessage("gfx: mesh %d takes more memory than a file of %zu bytes may", i, size);
            return 0;
        }

    setMeshes(o, std::move(meshes));
    for (int i = 0; i < o->meshCount; ++i)
        for (int k = 0; k < o->meshes[i].partCount; ++k) applyMaterialMaps(o, i, k, textures[i][k]);
    loadBakedLightmaps(o);
    if (!g.hasNormals) {
        // Runs after setMeshes because it works on the object's own meshes. For the same reason a
        // bad result has to clear the object again.
        o->buildNormals();
        if (!normalsAreFinite(o, "gfx")) {
            clearMeshes(o);
            return 0;
        }
    }

    // Comes after the normals are built, since the new file stores them, and before textures is
    // moved from on the next line.
    if (!g.hasNormals && path) upgradeOldFile(o, path, textures);
    if (names) *names = std::move(textures);
    return 1;
}

// Always writes the current version, with normals. A null object gives a file with zero meshes: 37
// header bytes and a 4-byte count.
std::vector<uint8_t> encodeGfxModel(const ModelData* o, const TextureNames* names) {
    ByteWriter w;
    w.u8(uint8_t(sizeof kBanner - 1));
    w.bytes(kBanner, sizeof kBanner - 1);
    w.u8(kVersion);
    w.u8(0);
    size_t meshes = o ? std::min(size_t(std::max(o->meshCount, 0)), o->meshes.size()) : 0;
    w.i32(int32_t(meshes));
    for (size_t i = 0; i < meshes; ++i) writeMesh(w, o, i, names);
    // w.out is a member and not a local variable, so without std::move the whole buffer would be
    // copied.
    return std::move(w.out);
}

// Swaps the last three characters of the path for "gfx", so "ship.obj" is written as "ship.gfx".
// Paths shorter than three characters are refused, which keeps n - 3 from wrapping around.
int writeGfxModel(const ModelData* o, const char* path, const TextureNames* names) {
    if (!o || !path) return 0;
    size_t n = std::strlen(path);
    if (n < 3) return 0;
    std::string target(path);
    target.replace(n - 3, 3, "gfx");
    return replaceFile(target.c_str(), encodeGfxModel(o, names), writeRoot(o)) ? 1 : 0;
}
