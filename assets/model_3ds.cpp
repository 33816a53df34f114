// 3D Studio importer: walks the chunk tree into an intermediate scene, then
// converts every triangle mesh into a Mesh and every material group into a part.
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "assets/mesh.h"
#include "assets/model_bytes.h"
#include "assets/model_common.h"
#include "assets/model_readers.h"
#include "core/engine.h"

namespace {

constexpr size_t kObjectNameCap = 16;
constexpr size_t kMaterialNameCap = 80;
constexpr size_t kMeshNameChars = 7;

struct Material3ds {
    bool hasName = false;
    std::string name;
    std::string texture;
    float ambient[3] = {0, 0, 0};
    float diffuse[3] = {1, 1, 1};
    float specular[3] = {0, 0, 0};
    float alpha = 1.0f;
    int twoSided = 0;
};

struct FaceGroup3ds {
    int material = -1;  // index into the material list, -1 when the name matched none
    std::vector<uint16_t> entries;
};

struct Object3ds {
    std::vector<uint16_t> faces;  // a, b, c, flags per triangle
    std::vector<float> positions;
    std::vector<float> mapping;
    bool hasMatrix = false;
    float matrix[12] = {};
    std::string name;
    std::vector<FaceGroup3ds> groups;
};

struct Scene3ds {
    std::vector<Object3ds> objects;
    std::vector<Material3ds> materials = std::vector<Material3ds>(1);  // last one is current
    bool colourSeen = false;
};

struct Chunk {
    uint16_t id;
    size_t start;
    size_t end;
};

// Record lists grow by doubling: during a reallocation the old and the new
// block live together, up to three times the records.
constexpr uint64_t kGrowthFactor = 3;

class Parser3ds {
public:
    Parser3ds(const uint8_t* data, size_t size, Scene3ds& scene, ModelBudget& budget)
        : r_(data, size), s_(scene), budget_(budget) {}

    bool parse() {
        Chunk main;
        // Only the main chunk may claim more than the file holds: a file cut
        // after its editor data still carries every mesh.
        if (!header(SIZE_MAX, main) || main.id != 0x4D4D) return false;
        bool cut = main.end > r_.size();
        main.end = std::min(main.end, r_.size());
        bool editorDone = false;
        while (r_.ok() && r_.pos() < main.end) {
            Chunk c{};
            if (!header(main.end, c)) return editorDone && keepBeforeDamage(c);
            if (c.id == 0x3D3D) {
                if (!editor(c)) return false;
                editorDone = true;
            } else if (!skip(c)) {
                return false;
            }
        }
        return r_.ok() && (editorDone || !cut);
    }

private:
    ByteReader r_;
    Scene3ds& s_;
    ModelBudget& budget_;

    // What follows the editor chunk (the keyframes) is never read: when it is
    // cut or damaged, the complete meshes before it are kept.
    bool keepBeforeDamage(const Chunk& c) {
        debugMessage("3ds: chunk 0x%04X at offset %zu is cut or damaged; keeping the meshes before it", c.id, c.start);
        return true;
    }

    // A chunk reaching past its parent means a truncated or damaged file; a
    // length below the header size is malformed (and would never advance).
    bool header(size_t limit, Chunk& c) {
        c.start = r_.pos();
        c.id = r_.u16();
        uint32_t length = r_.u32();
        if (!r_.ok() || length < 6 || length > limit - c.start) return false;
        c.end = c.start + length;
        return true;
    }

    template <class Handler>
    bool walk(size_t end, Handler handle) {
        while (r_.ok() && r_.pos() < end) {
            Chunk c;
            if (!header(end, c) || !handle(c)) return false;
        }
        return r_.ok();
    }

    // Resumes at the chunk's stated end, so padding and data this reader does
    // not know are passed over; never moves backwards.
    bool skip(const Chunk& c) { return r_.pos() < c.end ? r_.seek(c.end) : r_.ok(); }

    // `count` items of `bytes` each inside the rest of chunk c.
    bool fitsChunk(const Chunk& c, uint64_t count, uint64_t bytes) const {
        return r_.ok() && r_.pos() <= c.end && (bytes == 0 || count <= (c.end - r_.pos()) / bytes);
    }

    template <class T>
    bool array(const Chunk& c, std::vector<T>& out, size_t count) {
        return fitsChunk(c, count, sizeof(T)) && budget_.take(count, sizeof(T)) && r_.array(out, count);
    }

    bool finite(const Chunk& c, const std::vector<float>& v) {
        long at = firstNonFinite(v.data(), v.size());
        if (at < 0) return true;
        debugMessage("3ds: non-finite value %ld in chunk 0x%04X at offset %zu", at, c.id, c.start);
        return false;
    }

    // Reads up to and including the terminator, or to the chunk's end when it
    // has none; keeps at most cap - 1 characters.
    bool readString(const Chunk& c, size_t cap, std::string& out) {
        out.clear();
        if (!budget_.take(cap, 1)) return false;
        while (r_.pos() < c.end) {
            uint8_t ch = r_.u8();
            if (!r_.ok()) return false;
            if (ch == 0) return true;
            if (out.size() < cap - 1) out.push_back(char(ch));
        }
        return r_.ok();
    }

    bool editor(const Chunk& c) {
        return walk(c.end, [&](const Chunk& k) {
            if (k.id == 0x4000) return namedObject(k);
            if (k.id == 0xAFFF) return material(k);
            return skip(k);
        });
    }

    bool namedObject(const Chunk& c) {
        std::string name;
        if (!readString(c, kObjectNameCap, name)) return false;
        return walk(c.end, [&](const Chunk& k) {
            if (k.id != 0x4100) return skip(k);
            if (!budget_.take(kGrowthFactor, sizeof(Object3ds) + sizeof(Mesh) + sizeof(std::vector<std::string>)))
                return false;
            s_.objects.emplace_back();
            s_.objects.back().name = name;
            return walk(k.end, [&](const Chunk& m) { return meshChunk(m, s_.objects.back()) && skip(m); });
        });
    }

    bool meshChunk(const Chunk& c, Object3ds& o) {
        switch (c.id) {
            case 0x4110: return array(c, o.positions, size_t(r_.u16()) * 3) && finite(c, o.positions);
            case 0x4120: return faceList(c, o);
            // Groups belong inside the face list; one met beside it is read too.
            case 0x4130: return group(c, o);
            case 0x4140: return array(c, o.mapping, size_t(r_.u16()) * 2) && finite(c, o.mapping);
            case 0x4160:
                if (!fitsChunk(c, 12, 4)) return true;  // never applied: a short one costs nothing
                o.hasMatrix = true;
                for (float& v : o.matrix) v = r_.f32();
                return r_.ok();
            default: return true;
        }
    }

    // The face list carries the material groups (and smoothing groups) as
    // sub-chunks after its faces.
    bool faceList(const Chunk& c, Object3ds& o) {
        if (!array(c, o.faces, size_t(r_.u16()) * 4)) return false;
        return walk(c.end, [&](const Chunk& k) { return (k.id != 0x4130 || group(k, o)) && skip(k); });
    }

    bool group(const Chunk& c, Object3ds& o) {
        FaceGroup3ds g;
        std::string name;
        if (!readString(c, kMaterialNameCap, name)) return false;
        for (size_t i = 0; i < s_.materials.size(); ++i)
            if (s_.materials[i].hasName && s_.materials[i].name == name) {
                g.material = int(i);
                break;
            }
        if (!array(c, g.entries, r_.u16())) return false;
        // A group becomes a part with an index and a face normal per entry.
        if (!budget_.take(kGrowthFactor, sizeof(FaceGroup3ds)) ||
            !budget_.take(1, sizeof(MeshPart) + sizeof(std::string)) ||
            !budget_.take(g.entries.size(), 3 * sizeof(uint16_t) + 3 * sizeof(float)))
            return false;
        o.groups.push_back(std::move(g));
        return true;
    }

    bool material(const Chunk& c) {
        bool ok = walk(c.end, [&](const Chunk& k) {
            Material3ds& m = s_.materials.back();
            bool handled = true;
            switch (k.id) {
                case 0xA000:
                    m.hasName = true;
                    handled = readString(k, kMaterialNameCap, m.name);
                    break;
                case 0xA020: handled = colour(k, m.diffuse); break;
                case 0xA030: handled = colour(k, m.specular); break;
                case 0xA050: handled = transparency(k, m); break;
                case 0xA081: m.twoSided = 1; break;
                case 0xA200: handled = textureMap(k, m); break;
                default: break;
            }
            return handled && skip(k);
        });
        if (!budget_.take(kGrowthFactor, sizeof(Material3ds))) return false;
        s_.materials.emplace_back();
        return ok;
    }

    bool colour(const Chunk& c, float* rgb) {
        return walk(c.end, [&](const Chunk& k) {
            if (k.id != 0x0011 && k.id != 0x0012) return skip(k);
            uint8_t b[3];
            if (!fitsChunk(k, 3, 1) || !r_.bytes(b, 3)) return false;
            for (int i = 0; i < 3; ++i) {
                rgb[i] = b[i] / 255.0f;
                if (b[i]) s_.colourSeen = true;
            }
            return skip(k);
        });
    }

    bool transparency(const Chunk& c, Material3ds& m) {
        int percent = 10;
        bool ok = walk(c.end, [&](const Chunk& k) {
            if (k.id != 0x0030) return skip(k);
            if (!fitsChunk(k, 1, 2)) return false;
            percent = r_.u16();
            return skip(k);
        });
        m.alpha = percent / 100.0f;
        if (m.alpha < 0.01f) m.alpha = 1.0f;
        return ok;
    }

    bool textureMap(const Chunk& c, Material3ds& m) {
        return walk(c.end, [&](const Chunk& k) {
            return (k.id != 0xA300 || readString(k, kMaterialNameCap, m.texture)) && skip(k);
        });
    }
};

// Black or missing colours everywhere mean the file carries no usable colours.
void whitenUncolouredMaterials(Scene3ds& s) {
    if (s.colourSeen) return;
    for (const Object3ds& o : s.objects)
        for (const FaceGroup3ds& g : o.groups) {
            if (g.material < 0) continue;
            Material3ds& m = s.materials[g.material];
            std::fill(m.ambient, m.ambient + 3, 0.0f);
            std::fill(m.diffuse, m.diffuse + 3, 1.0f);
        }
}

void setColour(float* out, const float* rgb, float alpha) {
    std::copy(rgb, rgb + 3, out);
    out[3] = alpha;
}

bool convertPart(const Object3ds& src, const FaceGroup3ds& g, const Material3ds& mat, int32_t vertexCount,
                 MeshPart& p) {
    size_t faceCount = src.faces.size() / 4;
    p.faceCount = int32_t(g.entries.size());
    p.indices.resize(g.entries.size() * 3);
    p.faceNormals.assign(g.entries.size() * 3, 0.0f);
    for (size_t j = 0; j < g.entries.size(); ++j) {
        size_t face = g.entries[j];
        if (face >= faceCount) return false;
        for (int k = 0; k < 3; ++k) {
            uint16_t v = src.faces[face * 4 + k];
            if (v >= vertexCount) return false;
            p.indices[j * 3 + k] = v;
        }
    }
    setColour(p.diffuse, mat.diffuse, mat.alpha);
    setColour(p.ambient, mat.ambient, mat.alpha);
    setColour(p.specular, mat.specular, mat.alpha);
    return true;
}

bool convertMesh(const Object3ds& src, const Scene3ds& s, Mesh& m, std::vector<std::string>& textures) {
    m.vertexCount = int32_t(src.positions.size() / 3);
    m.positions = src.positions;
    m.normals.assign(src.positions.size(), 0.0f);
    // Drawing reads one pair per vertex: a short mapping list is padded with zero pairs.
    m.texCoordCount = std::max(int32_t(src.mapping.size() / 2), m.vertexCount);
    m.texCoords = src.mapping;
    m.texCoords.resize(size_t(m.texCoordCount) * 2, 0.0f);
    size_t n = std::min(src.name.size(), kMeshNameChars);
    std::memcpy(m.name, src.name.data(), n);
    m.name[n] = 0;
    m.parts.reserve(src.groups.size());
    textures.reserve(src.groups.size());
    for (const FaceGroup3ds& g : src.groups) {
        if (g.material < 0 || g.entries.empty()) continue;
        const Material3ds& mat = s.materials[g.material];
        m.parts.emplace_back();
        if (!convertPart(src, g, mat, m.vertexCount, m.parts.back())) return false;
        textures.push_back(mat.texture.substr(0, mat.texture.find('.')));
    }
    m.partCount = int32_t(m.parts.size());
    return true;
}

}  // namespace

int read3dsModel(ModelData* o, const uint8_t* data, size_t size, TextureNames* names) {
    if (!o) return 0;
    clearMeshes(o);
    Scene3ds scene;
    ModelBudget budget(size);
    if (!Parser3ds(data, size, scene, budget).parse()) {
        if (budget.exhausted()) debugMessage("3ds: the model takes more memory than a file of %zu bytes may", size);
        else debugMessage("3ds: the file (%zu bytes) is not a readable 3DS model", size);
        return 0;
    }
    whitenUncolouredMaterials(scene);

    // Each mesh copies its object's positions and mapping and adds normals.
    for (const Object3ds& src : scene.objects) {
        size_t vertices = src.positions.size() / 3;
        if (!budget.take(std::max(vertices, src.mapping.size() / 2), 2 * sizeof(float)) ||
            !budget.take(vertices, 6 * sizeof(float))) {
            debugMessage("3ds: the model takes more memory than a file of %zu bytes may", size);
            return 0;
        }
    }
    std::vector<Mesh> meshes(scene.objects.size());
    TextureNames textures(scene.objects.size());
    for (size_t i = 0; i < meshes.size(); ++i)
        if (!convertMesh(scene.objects[i], scene, meshes[i], textures[i])) return 0;

    setMeshes(o, std::move(meshes));
    for (int i = 0; i < o->meshCount; ++i)
        for (int k = 0; k < o->meshes[i].partCount; ++k) applyMaterialMaps(o, i, k, textures[i][k]);
    o->buildNormals();
    if (!normalsAreFinite(o, "3ds")) {
        clearMeshes(o);
        return 0;
    }
    if (names) *names = std::move(textures);
    return 1;
}
