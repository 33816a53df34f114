// Wavefront OBJ importer: positions, texture coordinates and faces. The file
// is cut into groups at every vertex line that follows face lines; each group
// becomes a mesh with one part.
#include <algorithm>
#include <charconv>
#include <climits>
#include <cstring>
#include <unordered_map>

#include "assets/model_common.h"
#include "assets/model_readers.h"
#include "scene/object.h"

namespace {

constexpr int32_t kBadIndex = INT32_MIN;  // an index that names nothing
constexpr int32_t kNoTexture = -1;
constexpr size_t kMaxMeshVertices = 65536;  // 16-bit triangle indices

struct Corner {
    int32_t v;  // 0-based index into the file's positions
    int32_t t;  // 0-based index into the file's texture coordinates, or kNoTexture
};

struct ObjGroup {
    size_t vStart = 0, vCount = 0;  // the group's own vertex lines
    size_t tStart = 0, tCount = 0;  // the group's own "vt" lines
    std::vector<Corner> corners;    // three per triangle
};

struct ObjFile {
    std::vector<float> positions;
    std::vector<float> texCoords;
    std::vector<ObjGroup> groups;
};

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

class ObjParser {
public:
    ObjParser(const char* text, size_t size, ObjFile& f) : p_(text), end_(text + size), f_(f) {}

    void parse() {
        f_.groups.emplace_back();
        while (p_ < end_) {
            const char* lineEnd = static_cast<const char*>(memchr(p_, '\n', size_t(end_ - p_)));
            if (!lineEnd) lineEnd = end_;
            line(p_, lineEnd);
            p_ = lineEnd < end_ ? lineEnd + 1 : end_;
        }
        close();
    }

private:
    const char* p_;
    const char* end_;
    ObjFile& f_;
    bool hasFaces_ = false;
    std::vector<Corner> polygon_;

    void line(const char* s, const char* e) {
        if (s == e) return;
        if (s[0] == 'v') {
            if (hasFaces_) flush();
            if (e - s > 1 && (s[1] == ' ' || s[1] == '\t')) floats(s + 2, e, f_.positions, 3);
            else if (e - s > 1 && s[1] == 't') floats(s + 2, e, f_.texCoords, 2);
        } else if (s[0] == 'f') {
            face(s + 1, e);
            hasFaces_ = true;
        }
    }

    // Appends n values; those the line does not give stay 0.
    static void floats(const char* s, const char* e, std::vector<float>& out, int n) {
        size_t at = out.size();
        out.resize(at + size_t(n), 0.0f);
        for (int i = 0; i < n; ++i) {
            while (s < e && isSpace(*s)) ++s;
            if (s < e && *s == '+') ++s;
            float v = 0.0f;
            auto r = std::from_chars(s, e, v);
            if (r.ec == std::errc::result_out_of_range) {
                s = r.ptr;  // keep 0 for a value no float holds
            } else if (r.ec != std::errc()) {
                return;
            } else {
                out[at + size_t(i)] = v;
                s = r.ptr;
            }
        }
    }

    static bool integer(const char*& s, const char* e, int64_t& out) {
        bool negative = false;
        if (s < e && (*s == '-' || *s == '+')) negative = *s++ == '-';
        if (s == e || *s < '0' || *s > '9') return false;
        int64_t v = 0;
        while (s < e && *s >= '0' && *s <= '9') {
            if (v < (int64_t(1) << 40)) v = v * 10 + (*s - '0');
            ++s;
        }
        out = negative ? -v : v;
        return true;
    }

    // 1-based from the start of the file, or negative from the end so far.
    static int32_t resolve(int64_t raw, size_t countSoFar) {
        if (raw > 0) return raw <= INT32_MAX ? int32_t(raw - 1) : kBadIndex;
        if (raw < 0 && -raw <= int64_t(countSoFar)) return int32_t(int64_t(countSoFar) + raw);
        return kBadIndex;
    }

    // One corner: "v", "v/t", "v/t/n" or "v//n". False at the first corner that is none of these.
    bool corner(const char*& s, const char* e, Corner& c) {
        int64_t v = 0, t = 0, n = 0;
        if (!integer(s, e, v)) return false;
        c.v = resolve(v, f_.positions.size() / 3);
        c.t = kNoTexture;
        if (s < e && *s == '/') {
            ++s;
            if (s < e && *s != '/') {
                if (!integer(s, e, t)) return false;
                c.t = resolve(t, f_.texCoords.size() / 2);
            }
            if (s < e && *s == '/') {
                ++s;
                if (!integer(s, e, n)) return false;
            }
        }
        return s == e || isSpace(*s);
    }

    // Polygons are fanned around their first corner.
    void face(const char* s, const char* e) {
        polygon_.clear();
        for (;;) {
            while (s < e && isSpace(*s)) ++s;
            Corner c;
            if (s == e || !corner(s, e, c)) break;
            polygon_.push_back(c);
        }
        std::vector<Corner>& out = f_.groups.back().corners;
        for (size_t i = 1; i + 1 < polygon_.size(); ++i) {
            out.push_back(polygon_[0]);
            out.push_back(polygon_[i]);
            out.push_back(polygon_[i + 1]);
        }
    }

    void close() {
        ObjGroup& g = f_.groups.back();
        g.vCount = f_.positions.size() / 3 - g.vStart;
        g.tCount = f_.texCoords.size() / 2 - g.tStart;
    }

    void flush() {
        close();
        f_.groups.emplace_back();
        f_.groups.back().vStart = f_.positions.size() / 3;
        f_.groups.back().tStart = f_.texCoords.size() / 2;
        hasFaces_ = false;
    }
};

void setObjColours(MeshPart& p) {
    std::fill(p.ambient, p.ambient + 4, 1.0f);
    std::fill(p.diffuse, p.diffuse + 3, 0.0f);
    std::fill(p.specular, p.specular + 3, 0.0f);
    p.diffuse[3] = p.specular[3] = 1.0f;
}

Mesh& newMesh(std::vector<Mesh>& meshes) {
    meshes.emplace_back();
    Mesh& m = meshes.back();
    m.partCount = 1;
    m.parts.resize(1);
    setObjColours(m.parts[0]);
    return m;
}

void finishPart(MeshPart& p) {
    p.faceCount = int32_t(p.indices.size() / 3);
    p.faceNormals.assign(p.indices.size(), 0.0f);
}

// The group's faces index its own vertex lines in order (offsets ov, ot), and
// every texture index equals its vertex index: the group imports as it lies.
bool fitsInPlace(const ObjGroup& g, int64_t ov, int64_t ot) {
    if (g.vCount > kMaxMeshVertices) return false;
    for (const Corner& c : g.corners) {
        int64_t v = int64_t(c.v) - ov;
        if (c.v == kBadIndex || v < 0 || v >= int64_t(g.vCount)) return false;
        if (c.t == kNoTexture) continue;
        int64_t t = int64_t(c.t) - ot;
        if (c.t == kBadIndex || t != v || t >= int64_t(g.tCount)) return false;
    }
    return true;
}

void convertInPlace(const ObjFile& f, const ObjGroup& g, int64_t ov, std::vector<Mesh>& meshes) {
    Mesh& m = newMesh(meshes);
    m.vertexCount = int32_t(g.vCount);
    m.positions.assign(f.positions.begin() + ptrdiff_t(g.vStart * 3), f.positions.begin() + ptrdiff_t((g.vStart + g.vCount) * 3));
    m.normals.assign(m.positions.size(), 0.0f);
    m.texCoords.assign(f.texCoords.begin() + ptrdiff_t(g.tStart * 2), f.texCoords.begin() + ptrdiff_t((g.tStart + g.tCount) * 2));
    // Pair n goes with vertex n; vertices without a pair get a zero pair.
    m.texCoordCount = int32_t(std::max(g.tCount, g.vCount));
    m.texCoords.resize(size_t(m.texCoordCount) * 2, 0.0f);
    MeshPart& p = m.parts[0];
    p.indices.resize(g.corners.size());
    for (size_t i = 0; i < g.corners.size(); ++i) p.indices[i] = uint16_t(int64_t(g.corners[i].v) - ov);
    finishPart(p);
}

// One mesh vertex per distinct (vertex, texture) pair the faces use; a group
// needing more vertices than 16-bit indices reach continues in further meshes.
bool convertRemapped(const ObjFile& f, const ObjGroup& g, std::vector<Mesh>& meshes) {
    const int64_t vTotal = int64_t(f.positions.size() / 3), tTotal = int64_t(f.texCoords.size() / 2);
    for (const Corner& c : g.corners)
        if (c.v < 0 || c.v >= vTotal || (c.t != kNoTexture && (c.t < 0 || c.t >= tTotal))) return false;
    std::unordered_map<uint64_t, uint16_t> slot;
    Mesh* m = nullptr;
    auto key = [](const Corner& c) { return (uint64_t(uint32_t(c.v)) << 32) | uint32_t(c.t); };
    for (size_t tri = 0; tri < g.corners.size() || !m; tri += 3) {
        size_t fresh = 0;
        for (size_t k = 0; m && k < 3; ++k) fresh += slot.count(key(g.corners[tri + k])) ? 0 : 1;
        if (!m || m->positions.size() / 3 + fresh > kMaxMeshVertices) {
            if (m) finishPart(m->parts[0]);
            m = &newMesh(meshes);
            slot.clear();
        }
        if (tri >= g.corners.size()) break;
        for (size_t k = 0; k < 3; ++k) {
            const Corner& c = g.corners[tri + k];
            auto [it, added] = slot.emplace(key(c), uint16_t(m->positions.size() / 3));
            if (added) {
                m->positions.insert(m->positions.end(), &f.positions[size_t(c.v) * 3], &f.positions[size_t(c.v) * 3] + 3);
                float u = 0, v = 0;
                if (c.t != kNoTexture) u = f.texCoords[size_t(c.t) * 2], v = f.texCoords[size_t(c.t) * 2 + 1];
                m->texCoords.push_back(u);
                m->texCoords.push_back(v);
            }
            m->parts[0].indices.push_back(it->second);
        }
    }
    finishPart(m->parts[0]);
    for (size_t i = 0; i < meshes.size(); ++i) {
        Mesh& x = meshes[i];
        x.vertexCount = x.texCoordCount = int32_t(x.positions.size() / 3);
        x.normals.assign(x.positions.size(), 0.0f);
    }
    return true;
}

// The offsets a group's faces are re-based by: first the standard one (the
// vertex lines before the group), then the group's first face naming its
// first vertex (for files that count indices per group).
bool convertGroup(const ObjFile& f, const ObjGroup& g, std::vector<Mesh>& meshes) {
    int64_t offsets[2][2] = {{int64_t(g.vStart), int64_t(g.tStart)}, {0, 0}};
    if (!g.corners.empty() && g.corners[0].v != kBadIndex && g.corners[0].v != 0) {
        offsets[1][0] = g.corners[0].v;
        if (g.tCount > 0 && g.corners[0].t >= 0) offsets[1][1] = g.corners[0].t;
    }
    for (auto& o : offsets)
        if (fitsInPlace(g, o[0], o[1])) {
            convertInPlace(f, g, o[0], meshes);
            return true;
        }
    size_t first = meshes.size();
    if (convertRemapped(f, g, meshes)) return true;
    meshes.resize(first);
    return false;
}

}  // namespace

int readObjModel(cObject* o, const char* text, size_t size) {
    if (!o) return 0;
    clearMeshes(o);
    ObjFile file;
    ObjParser(text, size, file).parse();
    std::vector<Mesh> meshes;
    for (const ObjGroup& g : file.groups)
        if (!convertGroup(file, g, meshes)) return 0;
    setMeshes(o, std::move(meshes));
    o->buildNormals();
    return 1;
}
