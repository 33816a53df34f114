// 3D Studio importer: walks the chunk tree into an intermediate scene, then
// converts every triangle mesh into a Mesh and every material group into a part.
#include <algorithm>
#include <cstring>

#include "assets/model_bytes.h"
#include "assets/model_common.h"
#include "assets/model_readers.h"
#include "scene/object.h"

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

class Parser3ds {
public:
    Parser3ds(const uint8_t* data, size_t size, Scene3ds& scene) : r_(data, size), s_(scene) {}

    bool parse() {
        Chunk main;
        if (!header(r_.size(), main) || main.id != 0x4D4D) return false;
        return walk(main.end, [&](const Chunk& c) { return c.id == 0x3D3D ? editor(c) : skip(c); });
    }

private:
    ByteReader r_;
    Scene3ds& s_;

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

    // Skipping never moves backwards: a handled chunk may have read past its end.
    bool skip(const Chunk& c) { return r_.pos() < c.end ? r_.seek(c.end) : r_.ok(); }

    // Reads up to and including the terminator; keeps at most cap - 1 characters.
    bool readString(size_t cap, std::string& out) {
        out.clear();
        for (;;) {
            uint8_t ch = r_.u8();
            if (!r_.ok()) return false;
            if (ch == 0) return true;
            if (out.size() < cap - 1) out.push_back(char(ch));
        }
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
        if (!readString(kObjectNameCap, name)) return false;
        return walk(c.end, [&](const Chunk& k) {
            if (k.id != 0x4100) return skip(k);
            s_.objects.emplace_back();
            s_.objects.back().name = name;
            return walk(k.end, [&](const Chunk& m) { return meshChunk(m, s_.objects.back()); });
        });
    }

    // Flat walk: the groups inside the face list are met as if they were siblings.
    bool meshChunk(const Chunk& c, Object3ds& o) {
        switch (c.id) {
            case 0x4110: return r_.array(o.positions, size_t(r_.u16()) * 3);
            case 0x4120: return r_.array(o.faces, size_t(r_.u16()) * 4);
            case 0x4130: return group(o);
            case 0x4140: return r_.array(o.mapping, size_t(r_.u16()) * 2);
            case 0x4160:
                o.hasMatrix = true;
                for (float& v : o.matrix) v = r_.f32();
                return r_.ok();
            default: return skip(c);
        }
    }

    bool group(Object3ds& o) {
        FaceGroup3ds g;
        std::string name;
        if (!readString(kMaterialNameCap, name)) return false;
        for (size_t i = 0; i < s_.materials.size(); ++i)
            if (s_.materials[i].hasName && s_.materials[i].name == name) {
                g.material = int(i);
                break;
            }
        if (!r_.array(g.entries, r_.u16())) return false;
        o.groups.push_back(std::move(g));
        return true;
    }

    bool material(const Chunk& c) {
        bool ok = walk(c.end, [&](const Chunk& k) {
            Material3ds& m = s_.materials.back();
            switch (k.id) {
                case 0xA000:
                    m.hasName = true;
                    return readString(kMaterialNameCap, m.name);
                case 0xA020: return colour(k, m.diffuse);
                case 0xA030: return colour(k, m.specular);
                case 0xA050: return transparency(k, m);
                case 0xA081: m.twoSided = 1; return skip(k);
                case 0xA200: return textureMap(k, m);
                default: return skip(k);
            }
        });
        s_.materials.emplace_back();
        return ok;
    }

    bool colour(const Chunk& c, float* rgb) {
        return walk(c.end, [&](const Chunk& k) {
            if (k.id != 0x0011 && k.id != 0x0012) return skip(k);
            uint8_t b[3];
            if (!r_.bytes(b, 3)) return false;
            for (int i = 0; i < 3; ++i) {
                rgb[i] = b[i] / 255.0f;
                if (b[i]) s_.colourSeen = true;
            }
            return true;
        });
    }

    bool transparency(const Chunk& c, Material3ds& m) {
        int percent = 10;
        bool ok = walk(c.end, [&](const Chunk& k) {
            if (k.id != 0x0030) return skip(k);
            percent = r_.u16();
            return r_.ok();
        });
        m.alpha = percent / 100.0f;
        if (m.alpha < 0.01f) m.alpha = 1.0f;
        return ok;
    }

    bool textureMap(const Chunk& c, Material3ds& m) {
        return walk(c.end, [&](const Chunk& k) {
            return k.id == 0xA300 ? readString(kMaterialNameCap, m.texture) : skip(k);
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

int read3dsModel(cObject* o, const uint8_t* data, size_t size, TextureNames* names) {
    if (!o) return 0;
    clearMeshes(o);
    Scene3ds scene;
    if (!Parser3ds(data, size, scene).parse()) return 0;
    whitenUncolouredMaterials(scene);

    std::vector<Mesh> meshes(scene.objects.size());
    TextureNames textures(scene.objects.size());
    for (size_t i = 0; i < meshes.size(); ++i)
        if (!convertMesh(scene.objects[i], scene, meshes[i], textures[i])) return 0;

    setMeshes(o, std::move(meshes));
    for (int i = 0; i < o->meshCount; ++i)
        for (int k = 0; k < o->meshes[i].partCount; ++k) applyMaterialMaps(o, i, k, textures[i][k]);
    o->buildNormals();
    if (names) *names = std::move(textures);
    return 1;
}
