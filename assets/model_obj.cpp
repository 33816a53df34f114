// Wavefront OBJ importer: positions, texture coordinates and faces. The file
// is cut into groups at every vertex line that follows face lines; each group
// becomes a mesh with one part.
#include <algorithm>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <unordered_map>

#include "assets/model_common.h"
#include "assets/model_readers.h"
#include "core/data_folder.h"
#include "core/engine.h"
#include "platform/files.h"
#include "assets/mesh.h"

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

struct ObjFile {
    std::vector<float> positions;
    std::vector<float> texCoords;
    std::vector<Corner> corners;
    std::vector<ObjGroup> groups;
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
              grow(f_.corners, c.faces * 3, budget_);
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
        if (polygon_.size() >= 3 && !(ok_ = grow(out, (polygon_.size() - 2) * 3, budget_))) return;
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

bool convertInPlace(ObjFile& f, const ObjGroup& g, int64_t ov, bool last, std::vector<Mesh>& meshes, ModelBudget& budget) {
    size_t pairs = std::max(g.tCount, g.vCount);
    if (!budget.take(g.vCount, 6 * sizeof(float)) || !budget.take(pairs, 2 * sizeof(float)) ||
        !budget.take(g.cCount, kBytesPerCorner))
        return false;
    Corners corners = cornersOf(f, g);
    Mesh& m = newMesh(meshes);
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
bool convertRemapped(const ObjFile& f, const ObjGroup& g, std::vector<Mesh>& meshes, ModelBudget& budget) {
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
bool convertGroup(ObjFile& f, const ObjGroup& g, bool last, std::vector<Mesh>& meshes, ModelBudget& budget) {
    Corners corners = cornersOf(f, g);
    int64_t offsets[2][2] = {{int64_t(g.vStart), int64_t(g.tStart)}, {0, 0}};
    if (corners.size && corners[0].v != kBadIndex && corners[0].v != 0) {
        offsets[1][0] = corners[0].v;
        if (g.tCount > 0 && corners[0].t >= 0) offsets[1][1] = corners[0].t;
    }
    for (auto& o : offsets)
        if (fitsInPlace(g, corners, o[0], o[1])) return convertInPlace(f, g, o[0], last, meshes, budget);
    size_t first = meshes.size();
    if (convertRemapped(f, g, meshes, budget)) return true;
    meshes.resize(first);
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

static int convertFile(ModelData* o, ObjFile& file, ModelBudget& budget) {
    std::vector<Mesh> meshes;
    meshes.reserve(file.groups.size());  // charged as the groups were made
    for (size_t i = 0; i < file.groups.size(); ++i)
        if (!convertGroup(file, file.groups[i], i + 1 == file.groups.size(), meshes, budget)) {
            if (budget.exhausted()) debugMessage("obj: the model takes more memory than the file's size allows");
            return 0;
        }
    setMeshes(o, std::move(meshes));
    o->buildNormals();
    if (!normalsAreFinite(o, "obj")) {
        clearMeshes(o);
        return 0;
    }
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
    return convertFile(o, file, budget);
}

// Streams the file through a small buffer, once to count and once to parse,
// so a large model never sits in memory as text.
int loadObjModel(ModelData* o, const char* path) {
    if (!o || !path) return 0;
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
    return ok ? convertFile(o, file, budget) : 0;
}
