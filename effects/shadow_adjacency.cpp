#include "effects/shadow_adjacency.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "assets/mesh.h"

namespace {

// Triangles whose indices are all present; a short index array ends the part.
int completeTriangles(const MeshPart& p) {
    if (p.faceCount <= 0) return 0;
    return int(std::min<size_t>(size_t(p.faceCount), p.indices.size() / 3));
}

int vertexLimit(const Mesh& m) {
    if (m.vertexCount <= 0) return 0;
    return int(std::min<size_t>(size_t(m.vertexCount), m.positions.size() / 3));
}

void prepareTable(MeshPart& p) {
    size_t n = p.faceCount > 0 ? size_t(p.faceCount) : 0;
    if (p.adjacency.size() == n) return;
    FaceAdjacency none;
    memset(&none, 0xFF, sizeof none);
    p.adjacency.assign(n, none);
}

// End positions of edge e of triangle t, or null for an index past the vertices.
bool edgeEnds(const Mesh& m, const MeshPart& p, int limit, int t, int e, const float** a, const float** b) {
    int i0 = p.indices[size_t(t) * 3 + size_t(e)], i1 = p.indices[size_t(t) * 3 + size_t((e + 1) % 3)];
    if (i0 >= limit || i1 >= limit) return false;
    *a = &m.positions[size_t(i0) * 3];
    *b = &m.positions[size_t(i1) * 3];
    return true;
}

bool samePoint(const float* a, const float* b) { return a[0] == b[0] && a[1] == b[1] && a[2] == b[2]; }

// A coordinate's bits with -0 folded onto +0, so that bit equality is float
// equality; false for NaN, which equals nothing.
bool coordinateKey(float v, uint32_t* out) {
    if (v != v) return false;
    if (v == 0.0f) v = 0.0f;
    memcpy(out, &v, sizeof *out);
    return true;
}

struct EdgeKey {
    uint32_t k[6];  // the two end positions, lower one first
    int32_t triangle;
    int32_t edge;
};

bool keyLess(const EdgeKey& a, const EdgeKey& b) {
    for (int i = 0; i < 6; ++i)
        if (a.k[i] != b.k[i]) return a.k[i] < b.k[i];
    return a.triangle < b.triangle;
}

bool sameEdge(const EdgeKey& a, const EdgeKey& b) { return memcmp(a.k, b.k, sizeof a.k) == 0; }

bool makeKey(const float* a, const float* b, EdgeKey* key) {
    uint32_t pa[3], pb[3];
    for (int i = 0; i < 3; ++i)
        if (!coordinateKey(a[i], &pa[i]) || !coordinateKey(b[i], &pb[i])) return false;
    // The order of the two ends must not matter: the smaller comes first.
    bool swap = std::lexicographical_compare(pb, pb + 3, pa, pa + 3);
    memcpy(key->k, swap ? pb : pa, sizeof pa);
    memcpy(key->k + 3, swap ? pa : pb, sizeof pa);
    return true;
}

}  // namespace

void buildPartAdjacency(const Mesh& mesh, MeshPart& part) {
    prepareTable(part);
    int n = completeTriangles(part), limit = vertexLimit(mesh);
    std::vector<EdgeKey> edges;
    edges.reserve(size_t(n) * 3);
    for (int t = 0; t < n; ++t)
        for (int e = 0; e < 3; ++e) {
            const float *a, *b;
            EdgeKey key;
            if (!edgeEnds(mesh, part, limit, t, e, &a, &b) || !makeKey(a, b, &key)) continue;
            key.triangle = t;
            key.edge = e;
            edges.push_back(key);
        }
    std::sort(edges.begin(), edges.end(), keyLess);

    // Within one group of equal edges, sorted by triangle: every member's
    // neighbour is the highest triangle of the group other than its own.
    for (size_t g = 0; g < edges.size();) {
        size_t end = g + 1;
        while (end < edges.size() && sameEdge(edges[g], edges[end])) ++end;
        int32_t top = edges[end - 1].triangle, second = -1;
        for (size_t i = end - 1; i > g; --i)
            if (edges[i - 1].triangle != top) {
                second = edges[i - 1].triangle;
                break;
            }
        for (size_t i = g; i < end; ++i) {
            int32_t other = edges[i].triangle != top ? top : second;
            if (other >= 0) part.adjacency[size_t(edges[i].triangle)].neighbour[edges[i].edge] = other;
        }
        g = end;
    }
}

void buildPartAdjacencyReference(const Mesh& mesh, MeshPart& part) {
    prepareTable(part);
    int n = completeTriangles(part), limit = vertexLimit(mesh);
    for (int a = 0; a < n; ++a)
        for (int b = a + 1; b < n; ++b)
            for (int ea = 0; ea < 3; ++ea)
                for (int eb = 0; eb < 3; ++eb) {
                    const float *a0, *a1, *b0, *b1;
                    if (!edgeEnds(mesh, part, limit, a, ea, &a0, &a1) || !edgeEnds(mesh, part, limit, b, eb, &b0, &b1))
                        continue;
                    if ((samePoint(a0, b0) && samePoint(a1, b1)) || (samePoint(a0, b1) && samePoint(a1, b0))) {
                        part.adjacency[size_t(a)].neighbour[ea] = b;
                        part.adjacency[size_t(b)].neighbour[eb] = a;
                    }
                }
}
