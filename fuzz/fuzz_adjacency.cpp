// Arbitrary small meshes through both shadow neighbour searches: the sorted
// one must give exactly the table of the pair-by-pair reference, starting
// from the same (possibly stale) table. Positions come from a few byte
// values, so shared edges, signed zeros, NaN and degenerate triangles are
// common; indices may point past the vertices and the face count may claim
// more triangles than the index array holds.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "assets/mesh.h"
#include "effects/shadow_adjacency.h"

namespace {

float coordinate(uint8_t b) {
    switch (b & 7) {
    case 0: return 0.0f;
    case 1: return -0.0f;
    case 2: return __builtin_nanf("");
    default: return float(int(b >> 3) % 4) - 1.0f;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3) return 0;
    int vertices = data[0] % 24 + 1;
    int faceCount = data[1] % 48;
    uint8_t stale = data[2];
    data += 3, size -= 3;
    Mesh m;
    for (int i = 0; i < vertices * 3; ++i) m.positions.push_back(coordinate(size ? data[i % size] : 0));
    m.vertexCount = vertices;
    MeshPart p;
    // The index bytes follow the position bytes; a short input ends the array early.
    for (size_t i = size_t(vertices) * 3; i < size && p.indices.size() < size_t(faceCount) * 3; ++i)
        p.indices.push_back(uint16_t(data[i] % (vertices + 2)));
    p.faceCount = faceCount;
    if (stale & 1) {
        // A table left by an earlier build, with neighbours in and out of range.
        FaceAdjacency old;
        for (int e = 0; e < 3; ++e) old.neighbour[e] = int32_t(stale >> (e + 1)) % (faceCount + 3) - 1;
        old.lit = stale;
        p.adjacency.assign(size_t(faceCount) + (stale & 2 ? 1 : 0), old);
    }
    MeshPart fast = p, reference = p;
    buildPartAdjacency(m, fast);
    buildPartAdjacencyReference(m, reference);
    if (fast.adjacency.size() != size_t(faceCount) || reference.adjacency.size() != size_t(faceCount)) abort();
    for (int t = 0; t < faceCount; ++t)
        if (memcmp(fast.adjacency[size_t(t)].neighbour, reference.adjacency[size_t(t)].neighbour,
                   sizeof fast.adjacency[0].neighbour) != 0)
            abort();
    return 0;
}
