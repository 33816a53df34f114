// Wavefront OBJ importer: positions, texture coordinates, faces and materials.
// The file is cut into groups at every vertex line that follows face lines;
// each group becomes a mesh with one part per material its faces use ("usemtl"),
// coloured and textured from the "mtllib" files, which are read only inside the
// data folder.
#include <algorithm>
#include <charconv>
#include <climits>
#include <cstdint>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <unordered_map>

#include "assets/model_common.h"
#include "assets/model_readers.h"
#include "assets/texture.h"
#include "core/data_folder.h"
#include "core/engine.h"
#include "platform/files.h"
#include "assets/mesh.h"
#include "core/gl.h"
#include "platform/files.h"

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
    size_t cStart = 0, cCount = 0;  // the group's corners, three per triangle
};

constexpr int32_t kNoMaterial = -1;

struct ObjFile {
    std::vector<float> positions;
    std::vector<float> texCoords;
    std::vector<Corner> corners;
    std::vector<ObjGroup> groups;
    std::vector<int32_t> triangleMaterial;   // per triangle: index into materials, or kNoMaterial
    std::vector<std::string> materials;      // names "usemtl" gave, in order of first use
    std::vector<std::string> libraries;      // names "mtllib" gave
};

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

// Cuts text arriving in pieces into lines ended by LF, CR or CRLF (without
// the ending); a line split between two pieces is joined first.
class LineSplitter {
public:
    template <class F>
    void feed(const char* s, const char* e, F&& line) {
        if (pendingCr_ && s < e && *s == '\n') ++s;  // the LF of a CRLF cut between pieces
        pendingCr_ = false;
        // The next CR is kept until a line passes it, so text without CRs
        // costs one search per piece rather than one per line.
        const char* cr = find(s, e, '\r');
        while (s < e) {
            if (cr && cr < s) cr = find(s, e, '\r');
            const char* nl = find(s, cr ? cr : e, '\n');
            if (nl) {
                emit(s, nl, line);
                s = nl + 1;
            } else if (cr) {
                emit(s, cr, line);
                if (cr + 1 == e) pendingCr_ = true;
                s = cr + 1 < e && cr[1] == '\n' ? cr + 2 : cr + 1;
            } else {
                carry_.append(s, e);
                return;
            }
        }
    }
    template <class F>
    void finish(F&& line) {
        if (!carry_.empty()) line(carry_.data(), carry_.data() + carry_.size());
        carry_.clear();
    }

private:
    std::string carry_;
    bool pendingCr_ = false;

    static const char* find(const char* s, const char* e, char c) {
        // An empty piece may come as null pointers, which memchr must not see.
        return s < e ? static_cast<const char*>(memchr(s, c, size_t(e - s))) : nullptr;
    }

    template <class F>
    void emit(const char* s, const char* e, F& line) {
        if (carry_.empty()) return line(s, e);
        carry_.append(s, e);
        line(carry_.data(), carry_.data() + carry_.size());
        carry_.clear();
    }
};

template <class T>
__attribute__((noinline)) bool reallocate(std::vector<T>& v, size_t extra, ModelBudget& budget) {
    size_t capacity = std::max(v.capacity() * 2, v.size() + extra);
    if (!budget.take(capacity, sizeof(T))) return false;
    v.reserve(capacity);
    return true;
}

// Grows a list to hold `extra` more items, charging the new block first. Runs
// once per line, and the lists are mostly allocated ahead: the check that
// there is room stays inline.
template <class T>
inline bool grow(std::vector<T>& v, size_t extra, ModelBudget& budget) {
    return v.size() + extra <= v.capacity() || reallocate(v, extra, budget);
}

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
    ObjParser(ObjFile& f, ModelBudget& budget) : f_(f), budget_(budget) {
        ok_ = grow(f_.groups, 1, budget_) && budget_.take(1, sizeof(Mesh) + sizeof(MeshPart));
        f_.groups.emplace_back();
    }

    void reserve(const LineCounter& c) {
        ok_ = ok_ && grow(f_.positions, c.positions * 3, budget_) && grow(f_.texCoords, c.texCoords * 2, budget_) &&
              grow(f_.corners, c.faces * 3, budget_) && grow(f_.triangleMaterial, c.faces, budget_);
    }

    void feed(const char* s, const char* e) {
        lines_.feed(s, e, [this](const char* a, const char* b) { line(a, b); });
    }

    // False when a line was refused or the model outgrew its budget.
    bool finish() {
        lines_.finish([this](const char* a, const char* b) { line(a, b); });
        close();
        if (!ok_ && budget_.exhausted()) debugMessage("obj: line %zu: the model takes more memory than the file's size allows", lineNumber_);
        return ok_;
    }

private:
    ObjFile& f_;
    ModelBudget& budget_;
    LineSplitter lines_;
    bool hasFaces_ = false;
    bool ok_ = true;
    size_t lineNumber_ = 0;
    std::vector<Corner> polygon_;
    int32_t material_ = kNoMaterial;
    std::unordered_map<std::string, int32_t> materialIndex_;

    // The statement's argument: the rest of the line without surrounding blanks.
    static std::string argument(const char* s, const char* e) {
        while (s < e && isSpace(*s)) ++s;
        while (e > s && isSpace(e[-1])) --e;
        return std::string(s, e);
    }

    static bool keyword(const char* s, const char* e, const char* word) {
        size_t n = std::strlen(word);
        return size_t(e - s) > n && std::memcmp(s, word, n) == 0 && isSpace(s[n]);
    }

    void useMaterial(const char* s, const char* e) {
        std::string name = argument(s, e);
        auto it = materialIndex_.find(name);
        if (it == materialIndex_.end()) {
            // The name, its table entry and a part to come.
            if (!(ok_ = budget_.take(1, name.size() + 96 + sizeof(MeshPart)) && grow(f_.materials, 1, budget_))) return;
            it = materialIndex_.emplace(name, int32_t(f_.materials.size())).first;
            f_.materials.push_back(name);
        }
        material_ = it->second;
    }

    void library(const char* s, const char* e) {
        std::string names = argument(s, e);
        if (names.empty()) return;
        if (!(ok_ = budget_.take(1, names.size() + 64) && grow(f_.libraries, 1, budget_))) return;
        f_.libraries.push_back(names);
    }

    void line(const char* s, const char* e) {
        if (!ok_) return;  // the count stays at the line that failed
        ++lineNumber_;
        if (s == e) return;
        if (s[0] == 'v') {
            if (hasFaces_) flush();
            if (e - s > 1 && (s[1] == ' ' || s[1] == '\t')) floats(s + 2, e, f_.positions, 3);
            else if (e - s > 1 && s[1] == 't') floats(s + 2, e, f_.texCoords, 2);
        } else if (s[0] == 'f') {
            face(s + 1, e);
            hasFaces_ = true;
        } else if (keyword(s, e, "usemtl")) {
            useMaterial(s + 6, e);
        } else if (keyword(s, e, "mtllib")) {
            library(s + 6, e);
        }
    }

    // Appends n values; those the line does not give stay 0. A value no
    // float holds (inf, nan, 1e39) refuses the file.
    void floats(const char* s, const char* e, std::vector<float>& out, int n) {
        if (!(ok_ = grow(out, size_t(n), budget_))) return;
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
                // Too small for a float reads as 0, too large refuses the file.
                double d = 0.0;
                auto rd = std::from_chars(s, e, d);
                if (rd.ec != std::errc() || std::fabs(d) >= 1.0) return nonFinite();
                s = r.ptr;
            } else if (r.ec != std::errc()) {
                return;
            } else if (!std::isfinite(v)) {
                return nonFinite();
            } else {
                out[at + size_t(i)] = v;
                s = r.ptr;
            }
        }
    }

    void nonFinite() {
        debugMessage("obj: line %zu: a coordinate that is not a finite float", lineNumber_);
        ok_ = false;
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
        std::vector<Corner>& out = f_.corners;
        if (polygon_.size() >= 3 && !(ok_ = grow(out, (polygon_.size() - 2) * 3, budget_) &&
                                            grow(f_.triangleMaterial, polygon_.size() - 2, budget_)))
            return;
        for (size_t i = 1; i + 1 < polygon_.size(); ++i) {
            out.push_back(polygon_[0]);
            out.push_back(polygon_[i]);
            out.push_back(polygon_[i + 1]);
            f_.triangleMaterial.push_back(material_);
        }
    }

    void close() {
        ObjGroup& g = f_.groups.back();
        g.vCount = f_.positions.size() / 3 - g.vStart;
        g.tCount = f_.texCoords.size() / 2 - g.tStart;
        g.cCount = f_.corners.size() - g.cStart;
    }

    void flush() {
        close();
        // The group will become a mesh with one part.
        if (!(ok_ = grow(f_.groups, 1, budget_) && budget_.take(1, sizeof(Mesh) + sizeof(MeshPart)))) return;
        f_.groups.emplace_back();
        f_.groups.back().vStart = f_.positions.size() / 3;
        f_.groups.back().tStart = f_.texCoords.size() / 2;
        f_.groups.back().cStart = f_.corners.size();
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

// A group's corners within the file's list.
struct Corners {
    const Corner* data;
    size_t size;
    const Corner* begin() const { return data; }
    const Corner* end() const { return data + size; }
    const Corner& operator[](size_t i) const { return data[i]; }
};

Corners cornersOf(const ObjFile& f, const ObjGroup& g) { return {f.corners.data() + g.cStart, g.cCount}; }

// The group's faces index its own vertex lines in order (offsets ov, ot), and
// every texture index equals its vertex index: the group imports as it lies.
bool fitsInPlace(const ObjGroup& g, Corners corners, int64_t ov, int64_t ot) {
    if (g.vCount > kMaxMeshVertices) return false;
    for (const Corner& c : corners) {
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

// Indices (16-bit) and face normals (3 floats per triangle) of a part.
constexpr size_t kBytesPerCorner = sizeof(uint16_t) + sizeof(float);

// Per output mesh: the index of its first triangle in the file's list (its
// triangles follow in order), so the materials can be found again.
using FirstTriangles = std::vector<size_t>;

bool convertInPlace(ObjFile& f, const ObjGroup& g, int64_t ov, bool last, std::vector<Mesh>& meshes, ModelBudget& budget,
                    FirstTriangles& firsts) {
    size_t pairs = std::max(g.tCount, g.vCount);
    if (!budget.take(g.vCount, 6 * sizeof(float)) || !budget.take(pairs, 2 * sizeof(float)) ||
        !budget.take(g.cCount, kBytesPerCorner))
        return false;
    Corners corners = cornersOf(f, g);
    Mesh& m = newMesh(meshes);
    firsts.push_back(g.cStart / 3);
    m.vertexCount = int32_t(g.vCount);
    takeRange(f.positions, g.vStart, g.vCount, 3, last, m.positions);
    m.normals.assign(m.positions.size(), 0.0f);
    takeRange(f.texCoords, g.tStart, g.tCount, 2, last, m.texCoords);
    // Pair n goes with vertex n; vertices without a pair get a zero pair.
    m.texCoordCount = int32_t(pairs);
    m.texCoords.resize(size_t(m.texCoordCount) * 2, 0.0f);
    MeshPart& p = m.parts[0];
    p.indices.resize(corners.size);
    for (size_t i = 0; i < corners.size; ++i) p.indices[i] = uint16_t(int64_t(corners[i].v) - ov);
    finishPart(p);
    return true;
}

// What one entry of the remapping table costs: the node and its bucket.
constexpr size_t kSlotBytes = 64;

// One mesh vertex per distinct (vertex, texture) pair the faces use; a group
// needing more vertices than 16-bit indices reach continues in further meshes.
bool convertRemapped(const ObjFile& f, const ObjGroup& g, std::vector<Mesh>& meshes, ModelBudget& budget,
                     FirstTriangles& firsts) {
    const int64_t vTotal = int64_t(f.positions.size() / 3), tTotal = int64_t(f.texCoords.size() / 2);
    Corners corners = cornersOf(f, g);
    for (const Corner& c : corners)
        if (c.v < 0 || c.v >= vTotal || (c.t != kNoTexture && (c.t < 0 || c.t >= tTotal))) return false;
    if (!budget.take(corners.size, kBytesPerCorner)) return false;
    std::unordered_map<uint64_t, uint16_t> slot;
    const size_t first = meshes.size();
    Mesh* m = nullptr;
    auto key = [](const Corner& c) { return (uint64_t(uint32_t(c.v)) << 32) | uint32_t(c.t); };
    for (size_t tri = 0; tri < corners.size || !m; tri += 3) {
        size_t fresh = 0;
        for (size_t k = 0; m && k < 3; ++k) fresh += slot.count(key(corners[tri + k])) ? 0 : 1;
        if (!m || m->positions.size() / 3 + fresh > kMaxMeshVertices) {
            if (m) finishPart(m->parts[0]);
            if (m && (!grow(meshes, 1, budget) || !budget.take(1, sizeof(Mesh) + sizeof(MeshPart)))) return false;
            m = &newMesh(meshes);
            firsts.push_back((g.cStart + tri) / 3);
            slot.clear();
        }
        if (tri >= corners.size) break;
        if (!grow(m->parts[0].indices, 3, budget)) return false;
        for (size_t k = 0; k < 3; ++k) {
            const Corner& c = corners[tri + k];
            auto it = slot.find(key(c));
            if (it == slot.end()) {
                // Position, texture coordinates and the normal to come.
                if (!budget.take(1, kSlotBytes + 3 * sizeof(float)) || !grow(m->positions, 3, budget) ||
                    !grow(m->texCoords, 2, budget))
                    return false;
                it = slot.emplace(key(c), uint16_t(m->positions.size() / 3)).first;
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
bool convertGroup(ObjFile& f, const ObjGroup& g, bool last, std::vector<Mesh>& meshes, ModelBudget& budget,
                  FirstTriangles& firsts) {
    Corners corners = cornersOf(f, g);
    int64_t offsets[2][2] = {{int64_t(g.vStart), int64_t(g.tStart)}, {0, 0}};
    if (corners.size && corners[0].v != kBadIndex && corners[0].v != 0) {
        offsets[1][0] = corners[0].v;
        if (g.tCount > 0 && corners[0].t >= 0) offsets[1][1] = corners[0].t;
    }
    for (auto& o : offsets)
        if (fitsInPlace(g, corners, o[0], o[1])) return convertInPlace(f, g, o[0], last, meshes, budget, firsts);
    size_t first = meshes.size();
    if (convertRemapped(f, g, meshes, budget, firsts)) return true;
    meshes.resize(first);
    firsts.resize(first);
    return false;
}

// A UTF-8 byte-order mark is skipped; UTF-16 text (with or without a mark)
// is refused rather than read as an empty model. False when refused.
bool textStart(const char* text, size_t size, size_t& skip) {
    const unsigned char* b = reinterpret_cast<const unsigned char*>(text);
    skip = 0;
    if (size >= 3 && b[0] == 0xEF && b[1] == 0xBB && b[2] == 0xBF) skip = 3;
    bool utf16 = size >= 2 && ((b[0] == 0xFF && b[1] == 0xFE) || (b[0] == 0xFE && b[1] == 0xFF) || b[0] == 0 || b[1] == 0);
    if (utf16) debugMessage("obj: the file is UTF-16 text; only ASCII or UTF-8 files are read");
    return !utf16;
}

}  // namespace

// Cuts each mesh's one part into one part per material, in the order the
// materials first appear in it. A mesh whose faces name no material keeps its
// one part. partMaterial gets the material of every part.
static bool splitByMaterial(const ObjFile& f, std::vector<Mesh>& meshes, const FirstTriangles& firsts,
                            std::vector<std::vector<int32_t>>& partMaterial, ModelBudget& budget) {
    partMaterial.assign(meshes.size(), {});  // empty: one part without a material
    // Per material (kNoMaterial first): the mesh that last saw it and its part there.
    const size_t kinds = f.materials.size() + 1;
    if (!budget.take(kinds, sizeof(size_t) + sizeof(size_t))) return false;
    std::vector<size_t> seenIn(kinds, SIZE_MAX), partOf(kinds, 0);
    for (size_t i = 0; i < meshes.size(); ++i) {
        MeshPart& whole = meshes[i].parts[0];
        const size_t first = firsts[i], count = size_t(whole.faceCount);
        if (first + count > f.triangleMaterial.size()) continue;
        const int32_t* mat = f.triangleMaterial.data() + first;
        std::vector<int32_t> order;
        for (size_t t = 0; t < count; ++t) {
            size_t k = size_t(mat[t] + 1);
            if (seenIn[k] == i) continue;
            seenIn[k] = i;
            partOf[k] = order.size();
            order.push_back(mat[t]);
        }
        if (order.empty()) continue;
        partMaterial[i] = order;
        if (order.size() == 1) continue;
        if (!budget.take(count, 3 * kBytesPerCorner) || !budget.take(order.size(), sizeof(MeshPart))) return false;
        std::vector<MeshPart> parts(order.size());
        for (size_t k = 0; k < order.size(); ++k) {
            std::copy(whole.ambient, whole.ambient + 4, parts[k].ambient);
            std::copy(whole.diffuse, whole.diffuse + 4, parts[k].diffuse);
            std::copy(whole.specular, whole.specular + 4, parts[k].specular);
        }
        for (size_t t = 0; t < count; ++t) {
            std::vector<uint16_t>& to = parts[partOf[size_t(mat[t] + 1)]].indices;
            to.insert(to.end(), whole.indices.begin() + ptrdiff_t(t * 3), whole.indices.begin() + ptrdiff_t(t * 3 + 3));
        }
        for (MeshPart& p : parts) finishPart(p);
        meshes[i].parts = std::move(parts);
        meshes[i].partCount = int32_t(order.size());
    }
    return true;
}

// ---- Material libraries ----

namespace {

std::vector<std::string> words(const char* s, const char* e) {
    std::vector<std::string> out;
    while (s < e) {
        while (s < e && isSpace(*s)) ++s;
        const char* w = s;
        while (s < e && !isSpace(*s)) ++s;
        if (s > w) out.emplace_back(w, s);
    }
    return out;
}

float number(const std::string& w, float fallback) {
    float v = 0;
    const char* s = w.c_str();
    if (*s == '+') ++s;
    auto r = std::from_chars(s, w.c_str() + w.size(), v);
    return r.ec == std::errc() && std::isfinite(v) ? v : fallback;
}

bool isNumber(const std::string& w) {
    char* end = nullptr;
    std::strtod(w.c_str(), &end);
    return !w.empty() && end && *end == 0;
}

// The file name of a "map_..." statement: what follows its options, spaces kept.
std::string mapName(const std::vector<std::string>& w) {
    static const struct {
        const char* option;
        int values;    // numbers that may follow (up to this many)
        bool word;     // takes one word instead ("on", "r", "sphere")
    } options[] = {{"-blendu", 0, true}, {"-blendv", 0, true}, {"-clamp", 0, true}, {"-cc", 0, true},
                   {"-imfchan", 0, true}, {"-type", 0, true},  {"-boost", 1, false}, {"-mm", 2, false},
                   {"-o", 3, false},      {"-s", 3, false},    {"-t", 3, false},    {"-texres", 1, false},
                   {"-bm", 1, false}};
    size_t i = 1;
    while (i + 1 < w.size()) {
        const auto* o = std::find_if(std::begin(options), std::end(options),
                                     [&](const auto& x) { return w[i] == x.option; });
        if (o == std::end(options)) break;
        ++i;
        if (o->word) {
            if (i + 1 < w.size()) ++i;
            continue;
        }
        for (int k = 0; k < o->values && i + 1 < w.size() && isNumber(w[i]); ++k) ++i;
    }
    std::string name;
    for (; i < w.size(); ++i) name += (name.empty() ? "" : " ") + w[i];
    std::replace(name.begin(), name.end(), '\\', '/');
    while (name.compare(0, 2, "./") == 0) name.erase(0, 2);
    return name;
}

void triple(const std::vector<std::string>& w, float* out) {
    if (w.size() < 2) return;
    for (int k = 0; k < 3; ++k) {
        // "Kd 0.5" gives one value for all three channels.
        const std::string& v = w[size_t(k) + 1 < w.size() ? size_t(k) + 1 : 1];
        out[k] = std::clamp(number(v, out[k]), 0.0f, 1.0f);
    }
}

}  // namespace

bool readObjMaterials(const char* text, size_t size, std::vector<ObjMaterial>& out, size_t maxMaterials) {
    out.clear();
    if (!text) return false;
    for (size_t i = 0; i < size; ++i)
        if (text[i] == 0) return false;
    bool any = false;
    ObjMaterial* m = nullptr;
    LineSplitter lines;
    auto line = [&](const char* s, const char* e) {
        std::vector<std::string> w = words(s, e);
        if (w.empty() || w[0][0] == '#') return;
        std::string key = w[0];
        for (char& c : key) c = char(std::tolower(uint8_t(c)));
        if (key == "newmtl") {
            any = true;
            if (out.size() >= maxMaterials) {
                m = nullptr;
                return;
            }
            out.emplace_back();
            m = &out.back();
            std::string name;
            for (size_t i = 1; i < w.size(); ++i) name += (i > 1 ? " " : "") + w[i];
            m->name = name;
            return;
        }
        if (!m) return;
        if (key == "ka") triple(w, m->ambient);
        else if (key == "kd") triple(w, m->diffuse), m->hasDiffuse = true;
        else if (key == "ks") triple(w, m->specular);
        else if (key == "ns" && w.size() > 1) m->shininess = std::clamp(number(w[1], 0.0f), 0.0f, 128.0f);
        else if (key == "d" && w.size() > 1) m->opacity = std::clamp(number(w[1], 1.0f), 0.0f, 1.0f);
        else if (key == "tr" && w.size() > 1) m->opacity = 1.0f - std::clamp(number(w[1], 0.0f), 0.0f, 1.0f);
        else if (key == "map_kd") m->diffuseMap = mapName(w);
        else if (key == "map_bump" || key == "bump") m->bumpMap = mapName(w);
        else if (key == "map_ks") m->specularMap = mapName(w);
    };
    lines.feed(text, text + size, line);
    lines.finish(line);
    return any;
}

// Where an OBJ file's libraries and textures are looked for.
struct ObjContext {
    std::string folder;  // the OBJ file's folder, ending in '/' (or empty)
    std::string root;    // nothing outside it is read
    std::string prefix;  // the folder relative to the root: texture names start so
    TextureNames* names = nullptr;
};

// All libraries of one model together: bytes read and materials kept.
constexpr size_t kMaxLibraryBytes = size_t(16) << 20;
constexpr size_t kMaxLibraryMaterials = 65536;

// The materials of every library the file names (each name read once); a
// library that cannot be read is reported and skipped. Materials are charged
// to the model's budget.
static std::vector<ObjMaterial> readLibraries(const ObjFile& file, const ObjContext* ctx, ModelBudget& budget) {
    std::vector<ObjMaterial> all;
    std::vector<std::string> done;
    size_t bytesLeft = kMaxLibraryBytes;
    for (const std::string& names : file.libraries) {
        // A name may hold spaces; when the whole argument is no file, each word is one.
        std::vector<std::string> candidates{names};
        std::vector<std::string> w = words(names.data(), names.data() + names.size());
        if (w.size() > 1) candidates.insert(candidates.end(), w.begin(), w.end());
        for (size_t c = 0; c < candidates.size(); ++c) {
            std::string name = candidates[c];
            std::replace(name.begin(), name.end(), '\\', '/');
            if (std::find(done.begin(), done.end(), name) != done.end()) {
                if (c == 0) break;
                continue;
            }
            if (!ctx) {
                debugMessage("obj: material library %s: not read (the model has no folder)", name.c_str());
                break;
            }
            std::string path = ctx->folder + name;
            std::vector<uint8_t> bytes;
            int r = staysInDataFolder(name.c_str())
                        ? platform::readFileBounded(path.c_str(), ctx->root.c_str(), bytesLeft, &bytes)
                        : int(platform::FileOutside);
            if (r == platform::FileMissing && c == 0 && w.size() > 1) continue;  // try the words
            done.push_back(name);
            std::vector<ObjMaterial> found;
            size_t room = kMaxLibraryMaterials - all.size();
            if (r != platform::FileOk) {
                debugMessage("obj: material library %s: %s; default material kept", name.c_str(), platform::fileResultText(r));
            } else if (!readObjMaterials(reinterpret_cast<const char*>(bytes.data()), bytes.size(), found, room)) {
                debugMessage("obj: material library %s: not a material library; default material kept", name.c_str());
            }
            bytesLeft -= std::min(bytesLeft, bytes.size());
            for (ObjMaterial& m : found) {
                size_t size = sizeof m + m.name.size() + m.diffuseMap.size() + m.bumpMap.size() + m.specularMap.size();
                if (!budget.take(1, size)) {
                    debugMessage("obj: material library %s: more materials than the file's size allows", name.c_str());
                    return all;
                }
                all.push_back(std::move(m));
            }
            if (c == 0) break;  // the whole name was the library
        }
    }
    return all;
}

static void applyMaterial(ModelData* o, int mesh, int part, const ObjMaterial& m, const ObjContext* ctx) {
    MeshPart& p = o->meshes[size_t(mesh)].parts[size_t(part)];
    std::copy(m.ambient, m.ambient + 3, p.ambient);
    std::copy(m.diffuse, m.diffuse + 3, p.diffuse);
    // A texture without a colour of its own shows as it is painted.
    if (!m.hasDiffuse && !m.diffuseMap.empty()) std::fill(p.diffuse, p.diffuse + 3, 1.0f);
    std::copy(m.specular, m.specular + 3, p.specular);
    p.ambient[3] = p.specular[3] = 1.0f;
    p.diffuse[3] = m.opacity;
    p.shininess[0] = m.shininess;
    if (m.opacity < 1.0f) p.transparent = 1, o->alpha = 1;
    std::string prefix = ctx ? ctx->prefix : std::string();
    std::string base = m.diffuseMap.empty() ? std::string() : prefix + m.diffuseMap;
    if (ctx && ctx->names) (*ctx->names)[size_t(mesh)][size_t(part)] = base;
    if (!canLoadTextures(o)) return;
    if (!base.empty()) {
        applyMaterialMaps(o, mesh, part, base);
        if (p.baseTexture == 0) debugMessage("obj: material %s: texture %s not loaded", m.name.c_str(), base.c_str());
        if (m.opacity < 1.0f) p.transparent = 1, o->alpha = 1;
    }
    // A bump map is a height map: the emboss layer draws it, when no normal map does.
    cEngine* e = o->engine;
    std::string bump = m.bumpMap.empty() ? std::string() : prefix + m.bumpMap;
    if (!bump.empty() && e->programEffect && p.normalMap == 0 && staysInDataFolder(bump.c_str())) {
        p.embossMap = int16_t(loadEmbossTexture(e, bump.c_str()));
        p.embossInverse = p.embossMap ? int16_t(p.embossMap + 1) : int16_t(0);
    }
}

static void applyMaterials(ModelData* o, const ObjFile& file, const std::vector<std::vector<int32_t>>& partMaterial,
                           const ObjContext* ctx, ModelBudget& budget) {
    if (ctx && ctx->names) {
        ctx->names->assign(o->meshes.size(), {});
        for (size_t i = 0; i < o->meshes.size(); ++i) (*ctx->names)[i].assign(o->meshes[i].parts.size(), std::string());
    }
    if (file.materials.empty()) return;
    std::vector<ObjMaterial> library = readLibraries(file, ctx, budget);
    std::unordered_map<std::string, size_t> byName;
    for (size_t i = library.size(); i-- > 0;) byName[library[i].name] = i;  // the first definition wins
    std::vector<bool> reported(file.materials.size(), false);
    for (size_t i = 0; i < o->meshes.size(); ++i)
        for (size_t k = 0; k < partMaterial[i].size() && k < o->meshes[i].parts.size(); ++k) {
            int32_t id = partMaterial[i][k];
            if (id < 0 || size_t(id) >= file.materials.size()) continue;
            auto it = byName.find(file.materials[size_t(id)]);
            if (it != byName.end()) {
                applyMaterial(o, int(i), int(k), library[it->second], ctx);
            } else if (!reported[size_t(id)]) {
                reported[size_t(id)] = true;
                debugMessage("obj: material %s is in no material library; default material kept",
                             file.materials[size_t(id)].c_str());
            }
        }
}

static int convertFile(ModelData* o, ObjFile& file, ModelBudget& budget, const ObjContext* ctx) {
    std::vector<Mesh> meshes;
    FirstTriangles firsts;
    meshes.reserve(file.groups.size());  // charged as the groups were made
    if (!budget.take(file.groups.size(), sizeof(size_t) + sizeof(std::vector<int32_t>) + sizeof(int32_t))) {
        debugMessage("obj: the model takes more memory than the file's size allows");
        return 0;
    }
    firsts.reserve(file.groups.size());
    for (size_t i = 0; i < file.groups.size(); ++i)
        if (!convertGroup(file, file.groups[i], i + 1 == file.groups.size(), meshes, budget, firsts)) {
            if (budget.exhausted()) debugMessage("obj: the model takes more memory than the file's size allows");
            else debugMessage("obj: group %zu: a face names a vertex or texture coordinate the file does not have", i + 1);
            return 0;
        }
    std::vector<std::vector<int32_t>> partMaterial;
    if (!splitByMaterial(file, meshes, firsts, partMaterial, budget)) {
        debugMessage("obj: the model takes more memory than the file's size allows");
        return 0;
    }
    setMeshes(o, std::move(meshes));
    o->buildNormals();
    if (!normalsAreFinite(o, "obj")) {
        clearMeshes(o);
        return 0;
    }
    applyMaterials(o, file, partMaterial, ctx, budget);
    return 1;
}

int readObjModel(ModelData* o, const char* text, size_t size) {
    if (!o) return 0;
    clearMeshes(o);
    size_t skip = 0;
    if (!textStart(text, size, skip)) return 0;
    text += skip, size -= skip;
    ObjFile file;
    ModelBudget budget(size);
    LineSplitter split;
    LineCounter count;
    split.feed(text, text + size, count);
    split.finish(count);
    ObjParser parser(file, budget);
    parser.reserve(count);
    parser.feed(text, text + size);
    if (!parser.finish()) return 0;
    return convertFile(o, file, budget, nullptr);
}

// Streams the file through a small buffer, once to count and once to parse,
// so a large model never sits in memory as text.
int loadObjModel(ModelData* o, const char* path) {
    const char* root = o && o->engine && std::strncmp(path ? path : "", o->engine->dataDir, std::strlen(o->engine->dataDir)) == 0
                           ? o->engine->dataDir
                           : nullptr;
    return loadObjModel(o, path, root, nullptr);
}

int loadObjModel(ModelData* o, const char* path, const char* root, TextureNames* names) {
    if (!o || !path) return 0;
    ObjContext ctx;
    std::string p(path);
    size_t slash = p.find_last_of('/');
    ctx.folder = slash == std::string::npos ? std::string() : p.substr(0, slash + 1);
    ctx.root = root && root[0] ? root : (ctx.folder.empty() ? std::string("./") : ctx.folder);
    std::string rootSlash = ctx.root.back() == '/' ? ctx.root : ctx.root + "/";
    if (ctx.folder.compare(0, rootSlash.size(), rootSlash) == 0) ctx.prefix = ctx.folder.substr(rootSlash.size());
    ctx.names = names;
    if (names) names->clear();
    clearMeshes(o);
    int opened = 0;
    FILE* f = platform::openFileBounded(path, o->engine ? o->engine->dataDir : nullptr, kMaxModelFileBytes, &opened);
    if (!f) {
        if (opened != platform::FileMissing) debugMessage("%s: refused (%s)", path, platform::fileResultText(opened));
        return 0;
    }
    std::vector<char> buffer(1 << 16);
    size_t skip = 0, fileSize = 0;
    bool ok = true;
    auto pass = [&](auto&& consume) {
        size_t n, taken = 0;
        bool firstPiece = true;
        while (ok && (n = std::fread(buffer.data(), 1, buffer.size(), f)) > 0) {
            // A file that grows while it is read stays within the bound.
            taken += n;
            if (taken > kMaxModelFileBytes) {
                ok = false;
                break;
            }
            const char* s = buffer.data();
            if (firstPiece && !textStart(s, n, skip)) {
                ok = false;
                break;
            }
            consume(s + (firstPiece ? skip : 0), s + n);
            firstPiece = false;
        }
        ok = ok && !std::ferror(f);
    };
    ObjFile file;
    LineSplitter split;
    LineCounter count;
    pass([&](const char* s, const char* e) {
        fileSize += size_t(e - s);
        split.feed(s, e, count);
    });
    split.finish(count);
    // The text is never held whole, so the whole budget is the model's.
    ModelBudget budget(fileSize + fileSize / (kModelMemoryPerFileByte - 1));
    ObjParser parser(file, budget);
    if (ok) {
        parser.reserve(count);
        std::rewind(f);
        pass([&](const char* s, const char* e) { parser.feed(s, e); });
        ok = parser.finish() && ok;
    }
    std::fclose(f);
    return ok ? convertFile(o, file, budget, &ctx) : 0;
}
