// Wavefront OBJ importer: positions, texture coordinates and faces. The file
// is cut into groups at every vertex line that follows face lines; each group
// becomes a mesh with one part.
#include <algorithm>
#include <charconv>
#include <climits>
#include <cstdio>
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

// Cuts text arriving in pieces into lines (without the '\n'); a line split
// between two pieces is joined first.
class LineSplitter {
public:
    template <class F>
    void feed(const char* s, const char* e, F&& line) {
        if (!carry_.empty()) {
            const char* nl = static_cast<const char*>(memchr(s, '\n', size_t(e - s)));
            carry_.append(s, nl ? nl : e);
            if (!nl) return;
            line(carry_.data(), carry_.data() + carry_.size());
            carry_.clear();
            s = nl + 1;
        }
        while (s < e) {
            const char* nl = static_cast<const char*>(memchr(s, '\n', size_t(e - s)));
            if (!nl) {
                carry_.assign(s, e);
                return;
            }
            line(s, nl);
            s = nl + 1;
        }
    }
    template <class F>
    void finish(F&& line) {
        if (!carry_.empty()) line(carry_.data(), carry_.data() + carry_.size());
        carry_.clear();
    }

private:
    std::string carry_;
};

// Counts the list lines ahead of parsing so the lists are allocated once.
struct LineCounter {
    size_t positions = 0, texCoords = 0, faces = 0;
    void operator()(const char* s, const char* e) {
        if (e - s < 2) return;
        if (s[0] == 'v') (s[1] == 't' ? texCoords : positions) += 1;
        if (s[0] == 'f') ++faces;
    }
};

class ObjParser {
public:
    explicit ObjParser(ObjFile& f) : f_(f) { f_.groups.emplace_back(); }

    void reserve(const LineCounter& c) {
        f_.positions.reserve(c.positions * 3);
        f_.texCoords.reserve(c.texCoords * 2);
        f_.groups.back().corners.reserve(c.faces * 3);
    }

    void feed(const char* s, const char* e) {
        lines_.feed(s, e, [this](const char* a, const char* b) { line(a, b); });
    }

    void finish() {
        lines_.finish([this](const char* a, const char* b) { line(a, b); });
        close();
    }

private:
    ObjFile& f_;
    LineSplitter lines_;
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
            float v = 0.0f;
            if (plainDecimal(s, e, v)) {
                out[at + size_t(i)] = v;
                continue;
            }
            if (s < e && *s == '+') ++s;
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

    // The common case of a short decimal ("-12.375"): mantissa and power of ten
    // are both exact in a float, so one division rounds exactly as a full
    // decimal conversion would. Anything else is left to from_chars.
    static bool plainDecimal(const char*& s, const char* e, float& out) {
        static const float kPow10[] = {1e0f, 1e1f, 1e2f, 1e3f, 1e4f, 1e5f, 1e6f, 1e7f, 1e8f, 1e9f, 1e10f};
        const char* p = s;
        bool negative = false;
        if (p < e && (*p == '-' || *p == '+')) negative = *p++ == '-';
        uint32_t m = 0;
        int digits = 0, fraction = 0;
        for (bool point = false; p < e; ++p) {
            if (*p == '.' && !point) {
                point = true;
                continue;
            }
            if (*p < '0' || *p > '9') break;
            if (m >= 100000000u) return false;
            m = m * 10 + uint32_t(*p - '0');
            ++digits;
            fraction += point ? 1 : 0;
        }
        bool ends = p == e || isSpace(*p);
        if (!digits || !ends || m > (1u << 24) || fraction > 10) return false;
        float v = float(m) / kPow10[fraction];
        out = negative ? -v : v;
        s = p;
        return true;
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

// Copies `count` items of `size` floats from `start` on; the last group may
// take the whole list over instead when it is the whole list.
void takeRange(std::vector<float>& pool, size_t start, size_t count, size_t size, bool last, std::vector<float>& out) {
    if (last && start == 0 && count * size == pool.size()) {
        out = std::move(pool);
        pool.clear();
        return;
    }
    out.assign(pool.begin() + ptrdiff_t(start * size), pool.begin() + ptrdiff_t((start + count) * size));
}

void convertInPlace(ObjFile& f, const ObjGroup& g, int64_t ov, bool last, std::vector<Mesh>& meshes) {
    Mesh& m = newMesh(meshes);
    m.vertexCount = int32_t(g.vCount);
    takeRange(f.positions, g.vStart, g.vCount, 3, last, m.positions);
    m.normals.assign(m.positions.size(), 0.0f);
    takeRange(f.texCoords, g.tStart, g.tCount, 2, last, m.texCoords);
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
    const size_t first = meshes.size();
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
    for (size_t i = first; i < meshes.size(); ++i) {
        Mesh& x = meshes[i];
        x.vertexCount = x.texCoordCount = int32_t(x.positions.size() / 3);
        x.normals.assign(x.positions.size(), 0.0f);
    }
    return true;
}

// The offsets a group's faces are re-based by: first the standard one (the
// vertex lines before the group), then the group's first face naming its
// first vertex (for files that count indices per group).
bool convertGroup(ObjFile& f, const ObjGroup& g, bool last, std::vector<Mesh>& meshes) {
    int64_t offsets[2][2] = {{int64_t(g.vStart), int64_t(g.tStart)}, {0, 0}};
    if (!g.corners.empty() && g.corners[0].v != kBadIndex && g.corners[0].v != 0) {
        offsets[1][0] = g.corners[0].v;
        if (g.tCount > 0 && g.corners[0].t >= 0) offsets[1][1] = g.corners[0].t;
    }
    for (auto& o : offsets)
        if (fitsInPlace(g, o[0], o[1])) {
            convertInPlace(f, g, o[0], last, meshes);
            return true;
        }
    size_t first = meshes.size();
    if (convertRemapped(f, g, meshes)) return true;
    meshes.resize(first);
    return false;
}

}  // namespace

static int convertFile(cObject* o, ObjFile& file) {
    std::vector<Mesh> meshes;
    for (size_t i = 0; i < file.groups.size(); ++i)
        if (!convertGroup(file, file.groups[i], i + 1 == file.groups.size(), meshes)) return 0;
    setMeshes(o, std::move(meshes));
    o->buildNormals();
    return 1;
}

int readObjModel(cObject* o, const char* text, size_t size) {
    if (!o) return 0;
    clearMeshes(o);
    ObjFile file;
    LineSplitter split;
    LineCounter count;
    split.feed(text, text + size, count);
    split.finish(count);
    ObjParser parser(file);
    parser.reserve(count);
    parser.feed(text, text + size);
    parser.finish();
    return convertFile(o, file);
}

// Streams the file through a small buffer, once to count and once to parse,
// so a large model never sits in memory as text.
int loadObjModel(cObject* o, const char* path) {
    if (!o || !path) return 0;
    clearMeshes(o);
    FILE* f = std::fopen(path, "rb");
    if (!f) return 0;
    std::vector<char> buffer(1 << 16);
    auto pass = [&](auto&& consume) {
        size_t n;
        while ((n = std::fread(buffer.data(), 1, buffer.size(), f)) > 0) consume(buffer.data(), buffer.data() + n);
        return !std::ferror(f);
    };
    ObjFile file;
    LineSplitter split;
    LineCounter count;
    bool ok = pass([&](const char* s, const char* e) { split.feed(s, e, count); });
    split.finish(count);
    ObjParser parser(file);
    if (ok) {
        parser.reserve(count);
        std::rewind(f);
        ok = pass([&](const char* s, const char* e) { parser.feed(s, e); });
        parser.finish();
    }
    std::fclose(f);
    return ok ? convertFile(o, file) : 0;
}
