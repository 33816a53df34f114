// The shadow neighbour table: the sorted search gives exactly the table of
// the pair-by-pair comparison, also across edges of three or more
// triangles, degenerate triangles, signed zeros, NaN and stale entries.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "assets/mesh.h"
#include "effects/shadow_adjacency.h"

namespace {

Mesh meshOf(const std::vector<float>& positions, const std::vector<uint16_t>& indices) {
    Mesh m;
    m.positions = positions;
    m.vertexCount = int32_t(positions.size() / 3);
    MeshPart p;
    p.indices = indices;
    p.faceCount = int32_t(indices.size() / 3);
    m.parts.push_back(p);
    m.partCount = 1;
    return m;
}

std::vector<int32_t> neighbours(const MeshPart& p) {
    std::vector<int32_t> out;
    for (const FaceAdjacency& a : p.adjacency) out.insert(out.end(), a.neighbour, a.neighbour + 3);
    return out;
}

// Both builds on copies of the same part; the tables must agree entry by entry.
void expectSameAsReference(const Mesh& m, const char* what) {
    MeshPart fast = m.parts[0], slow = m.parts[0];
    buildPartAdjacency(m, fast);
    buildPartAdjacencyReference(m, slow);
    EXPECT_EQ(neighbours(fast), neighbours(slow)) << what;
}

// A grid of quads on a small lattice with random duplicate, flipped and
// degenerate triangles, so edges with many partners are common.
Mesh randomMesh(std::mt19937& rng, int triangles) {
    std::uniform_int_distribution<int> coord(0, 3), pick(0, 15);
    std::vector<float> positions;
    for (int i = 0; i < 16; ++i) {
        positions.push_back(float(coord(rng)));
        positions.push_back(float(coord(rng)));
        positions.push_back(i % 5 == 0 ? -0.0f : 0.0f);
    }
    std::vector<uint16_t> indices;
    for (int t = 0; t < triangles * 3; ++t) indices.push_back(uint16_t(pick(rng)));
    return meshOf(positions, indices);
}

}  // namespace

TEST(ShadowAdjacency, NeighboursOfAClosedBoxLinkEveryEdgeBothWays) {
    // Two triangles per face, split vertices: faces meet by position only.
    std::vector<float> pos;
    std::vector<uint16_t> idx;
    const int corner[6][4] = {{4, 5, 6, 7}, {1, 0, 3, 2}, {5, 1, 7, 3}, {0, 4, 2, 6}, {6, 7, 2, 3}, {0, 1, 4, 5}};
    for (int f = 0; f < 6; ++f) {
        for (int k = 0; k < 4; ++k)
            for (int a = 0; a < 3; ++a) pos.push_back((corner[f][k] >> a) & 1 ? 1.0f : -1.0f);
        uint16_t v = uint16_t(f * 4);
        idx.insert(idx.end(), {v, uint16_t(v + 1), uint16_t(v + 3), v, uint16_t(v + 3), uint16_t(v + 2)});
    }
    Mesh m = meshOf(pos, idx);
    buildPartAdjacency(m, m.parts[0]);
    const MeshPart& p = m.parts[0];
    ASSERT_EQ(p.adjacency.size(), 12u);
    for (int t = 0; t < 12; ++t)
        for (int e = 0; e < 3; ++e) {
            int n = p.adjacency[size_t(t)].neighbour[e];
            ASSERT_GE(n, 0) << "triangle " << t << " edge " << e << " of a closed box has a neighbour";
            ASSERT_NE(n, t);
            const FaceAdjacency& back = p.adjacency[size_t(n)];
            EXPECT_TRUE(back.neighbour[0] == t || back.neighbour[1] == t || back.neighbour[2] == t)
                << "triangle " << n << " links back to " << t;
        }
    expectSameAsReference(m, "closed box");
}

TEST(ShadowAdjacency, OnAnEdgeOfThreeTrianglesTheHighestOtherOneWins) {
    // Triangles 0, 1 and 2 share the edge (0,0,0)-(1,0,0); triangle 3 is apart.
    Mesh m = meshOf({0, 0, 0, 1, 0, 0, 0, 1, 0, 0, -1, 0, 0, 0, 1, 5, 5, 5, 6, 5, 5, 5, 6, 5},
                    {0, 1, 2, 1, 0, 3, 0, 1, 4, 5, 6, 7});
    buildPartAdjacency(m, m.parts[0]);
    const MeshPart& p = m.parts[0];
    EXPECT_EQ(p.adjacency[0].neighbour[0], 2);
    EXPECT_EQ(p.adjacency[1].neighbour[0], 2);  // stored reversed: still the same edge
    EXPECT_EQ(p.adjacency[2].neighbour[0], 1);  // the highest other than itself
    for (int t = 0; t < 4; ++t)
        for (int e = 0; e < 3; ++e)
            if (!(t < 3 && e == 0)) {
                EXPECT_EQ(p.adjacency[size_t(t)].neighbour[e], -1) << t << "/" << e;
            }
    expectSameAsReference(m, "three on one edge");
}

TEST(ShadowAdjacency, PositionsAreComparedByExactFloatEquality) {
    const float nan = std::nanf("");
    struct Case {
        const char* what;
        float second[3];  // end of the second triangle's copy of the edge (0,0,0)-(1,0,0)
        int expected;     // neighbour of triangle 0, edge 0
    } cases[] = {
        {"the same position", {1, 0, 0}, 1},
        {"minus zero equals zero", {1, -0.0f, -0.0f}, 1},
        {"the smallest step apart", {std::nextafter(1.0f, 2.0f), 0, 0}, -1},
        {"NaN equals nothing", {1, nan, 0}, -1},
    };
    for (const Case& c : cases) {
        Mesh m = meshOf({0, 0, 0, 1, 0, 0, 0, 1, 0, c.second[0], c.second[1], c.second[2], 0, 0, 0, 0, -1, 0},
                        {0, 1, 2, 3, 4, 5});
        buildPartAdjacency(m, m.parts[0]);
        EXPECT_EQ(m.parts[0].adjacency[0].neighbour[0], c.expected) << c.what;
        expectSameAsReference(m, c.what);
    }
}

TEST(ShadowAdjacency, ARebuildKeepsEntriesWithoutAPartnerAndRemakesATableOfTheWrongSize) {
    Mesh m = meshOf({0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0}, {0, 1, 2, 2, 1, 3});
    MeshPart& p = m.parts[0];
    FaceAdjacency stale = {{7, 8, 9}, 1};
    p.adjacency.assign(2, stale);
    MeshPart reference = p;
    buildPartAdjacency(m, p);
    buildPartAdjacencyReference(m, reference);
    EXPECT_EQ(neighbours(p), neighbours(reference));
    EXPECT_EQ(p.adjacency[0].neighbour[1], 1);  // the shared edge is written
    EXPECT_EQ(p.adjacency[0].neighbour[0], 7);  // the others keep what they held
    EXPECT_EQ(p.adjacency[1].neighbour[0], 0);

    p.adjacency.assign(5, stale);  // made for another triangle count
    buildPartAdjacency(m, p);
    ASSERT_EQ(p.adjacency.size(), 2u);
    EXPECT_EQ(p.adjacency[0].neighbour[0], -1);
    uint8_t lit;
    memset(&lit, 0xFF, 1);
    EXPECT_EQ(p.adjacency[0].lit, lit) << "a new table starts with every byte 0xFF";
}

TEST(ShadowAdjacency, IndicesPastTheVerticesOrTheIndexArrayNeverMatchAndAreNotRead) {
    // Vertex 9 does not exist; the index array holds 2 of the 3 triangles the count claims.
    Mesh m = meshOf({0, 0, 0, 1, 0, 0, 0, 1, 0, 0, -1, 0}, {0, 1, 2, 1, 0, 9});
    m.parts[0].faceCount = 3;
    buildPartAdjacency(m, m.parts[0]);
    ASSERT_EQ(m.parts[0].adjacency.size(), 3u);
    EXPECT_EQ(m.parts[0].adjacency[0].neighbour[0], 1) << "the edge 0-1 of both triangles is complete";
    EXPECT_EQ(m.parts[0].adjacency[0].neighbour[1], -1);
    expectSameAsReference(m, "short arrays");
}

TEST(ShadowAdjacency, RandomMeshesWithManySharedEdgesGiveTheReferenceTable) {
    std::mt19937 rng(1234);
    for (int round = 0; round < 200; ++round) {
        Mesh m = randomMesh(rng, 1 + round % 40);
        // Half of the rounds start from a table left by an earlier build.
        if (round % 2) {
            Mesh other = randomMesh(rng, m.parts[0].faceCount);
            other.positions = m.positions;
            buildPartAdjacencyReference(other, other.parts[0]);
            m.parts[0].adjacency = other.parts[0].adjacency;
        }
        expectSameAsReference(m, ("round " + std::to_string(round)).c_str());
        if (HasFailure()) break;
    }
}
