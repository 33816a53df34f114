/*
 * Derives bounding boxes, face normals, averaged vertex normals and tangents from a model's
 * positions, texture coordinates and indices. Normals come before tangents, because the tangent
 * step reads the finished vertex normals. Stored counts may exceed what the arrays hold, so loops
 * run to the smaller of the two. A triangle with an index out of range is skipped and keeps zero
 * vectors in the output arrays.
 */
#include "assets/mesh.h"

#include <cmath>

#include "core/engine.h"

void ModelData::buildBoxes() {
    auto writeBox = [](float box[8][3], const float lo[3], const float hi[3]) {
        // Corners 0 to 3 lie at the high z and 4 to 7 at the low z, both rings in the same x and y
        // order, so corner c + 4 is directly behind corner c.
        const float corners[8][3] = {{lo[0], hi[1], hi[2]}, {hi[0], hi[1], hi[2]}, {hi[0], lo[1], hi[2]},
                                     {lo[0], lo[1], hi[2]}, {lo[0], hi[1], lo[2]}, {hi[0], hi[1], lo[2]},
                                     {hi[0], lo[1], lo[2]}, {lo[0], lo[1], lo[2]}};
        for (int c = 0; c < 8; ++c)
            for (int k = 0; k < 3; ++k) box[c][k] = corners[c][k];
    };
    float objLo[3] = {65535.0f, 65535.0f, 65535.0f}, objHi[3] = {-65535.0f, -65535.0f, -65535.0f};
    for (Mesh& m : meshes) {
        // The limits start inverted, so the first vertex replaces them. A mesh without vertices
        // keeps them inverted and therefore leaves the object's box unchanged.
        float lo[3] = {65535.0f, 65535.0f, 65535.0f}, hi[3] = {-65535.0f, -65535.0f, -65535.0f};
        size_t count = m.positions.size() / 3;
        if (size_t(m.vertexCount) < count) count = size_t(m.vertexCount);
        for (size_t v = 0; v < count; ++v) {
            for (int k = 0; k < 3; ++k) {
                // The fraction is dropped towards zero: 2.7 counts as 2 and -2.7 as -2.
                float c = std::trunc(m.positions[v * 3 + k]);
                if (c < lo[k]) lo[k] = c;
                if (c > hi[k]) hi[k] = c;
            }
        }
        writeBox(m.localBox, lo, hi);
        for (int k = 0; k < 3; ++k) {
            if (lo[k] < objLo[k]) objLo[k] = lo[k];
            if (hi[k] > objHi[k]) objHi[k] = hi[k];
        }
    }
    writeBox(localBox, objLo, objHi);
}

// Number of whole triangles a part really holds.
static int usableFaces(const MeshPart& p) {
    // A leftover of one or two indices is no triangle: 8 indices hold 2 faces, so a faceCount of 3
    // gives 2.
    int faces = int(p.indices.size() / 3);
    return p.faceCount < faces ? p.faceCount : faces;
}

static bool triangleInMesh(const uint16_t* t, int vertexCount) {
    return t[0] < vertexCount && t[1] < vertexCount && t[2] < vertexCount;
}

// Cross product of the edges leaving pa. Corners (0,0,0), (1,0,0), (0,1,0) give (0,0,1), or
// (0,0,-1) when clockwise. A triangle without area has length zero and keeps the zero vector
// instead of being divided by it.
static void faceNormal(const float* pa, const float* pb, const float* pc, bool clockwise, float* n) {
    float u[3] = {pb[0] - pa[0], pb[1] - pa[1], pb[2] - pa[2]};
    float v[3] = {pc[0] - pa[0], pc[1] - pa[1], pc[2] - pa[2]};
    n[0] = u[1] * v[2] - u[2] * v[1];
    n[1] = u[2] * v[0] - u[0] * v[2];
    n[2] = u[0] * v[1] - u[1] * v[0];
    float length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    if (length != 0.0f)
        for (int k = 0; k < 3; ++k) n[k] /= length;
    if (clockwise)
        for (int k = 0; k < 3; ++k) n[k] = -n[k];
}

void buildMeshNormals(Mesh& m, bool clockwise) {
    int vertexCount = int(m.positions.size() / 3);
    if (m.vertexCount < vertexCount) vertexCount = m.vertexCount;
    // A negative count would turn into a huge size in the vectors below.
    if (vertexCount < 0) vertexCount = 0;
    const float* P = m.positions.data();
    std::vector<float> sum(size_t(vertexCount) * 3, 0.0f);
    std::vector<int> uses(size_t(vertexCount), 0);

    // Each triangle adds its normal once to each distinct corner, in part and
    // triangle order, which is the order of the per-vertex scan it replaces.
    for (MeshPart& p : m.parts) {
        p.faceNormals.assign(size_t(p.faceCount > 0 ? p.faceCount : 0) * 3, 0.0f);
        int faces = usableFaces(p);
        for (int f = 0; f < faces; ++f) {
            const uint16_t* t = &p.indices[size_t(f) * 3];
            if (!triangleInMesh(t, vertexCount)) continue;
            float* n = &p.faceNormals[size_t(f) * 3];
            faceNormal(P + t[0] * 3, P + t[1] * 3, P + t[2] * 3, clockwise, n);
            for (int c = 0; c < 3; ++c) {
                // For corners 5, 5, 7 vertex 5 is counted once. The normal of such a triangle is
                // zero, yet it still raises the use count that the sum is divided by.
                if ((c >= 1 && t[c] == t[0]) || (c == 2 && t[2] == t[1])) continue;
                for (int k = 0; k < 3; ++k) sum[t[c] * 3 + k] += n[k];
                ++uses[t[c]];
            }
        }
    }
    // Vertex normals are plain averages and are not brought back to unit length: (1,0,0) and
    // (0,1,0) give (0.5,0.5,0). The array keeps the stated vertex count even when fewer positions
    // exist.
    m.normals.assign(size_t(m.vertexCount > 0 ? m.vertexCount : 0) * 3, 0.0f);
    // A vertex no triangle uses keeps the zero vector.
    for (int v = 0; v < vertexCount; ++v)
        if (uses[v] > 0)
            for (int k = 0; k < 3; ++k) m.normals[size_t(v) * 3 + k] = sum[size_t(v) * 3 + k] / float(uses[v]);
}

void ModelData::buildNormals() {
    for (Mesh& m : meshes) buildMeshNormals(m, frontFace == kGlCw);
    if (engine && engine->normalMaps && tangentSpace) buildTangents();
}

static void normalise(float* v) {
    float length = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    if (length != 0.0f)
        for (int k = 0; k < 3; ++k) v[k] /= length;
}

// Tangent and binormal of the corner centred on c, from its neighbours a and b.
static void cornerTangents(const Mesh& m, int a, int c, int b, bool clockwise, float* T, float* B) {
    // Positions are read unchecked, so the caller must have passed the triangle through
    // triangleInMesh. Texture coordinates may be short, and a missing one reads as 0.
    const float* P = m.positions.data();
    auto uv = [&](int i, int k) {
        size_t at = size_t(i) * 2 + k;
        return at < m.texCoords.size() ? m.texCoords[at] : 0.0f;
    };
    float eA[3], eB[3];
    for (int k = 0; k < 3; ++k) {
        eA[k] = P[a * 3 + k] - P[c * 3 + k];
        eB[k] = P[b * 3 + k] - P[c * 3 + k];
    }
    float duA = uv(a, 0) - uv(c, 0), dvA = uv(a, 1) - uv(c, 1);
    float duB = uv(b, 0) - uv(c, 0), dvB = uv(b, 1) - uv(c, 1);
    // Solves the two edges for the texture directions without dividing by the determinant, whose
    // size normalising removes but whose sign remains. Edges (1,0,0) with uv step (1,0) and
    // (0,1,0) with uv step (0,1) give T = (1,0,0) and B = (0,-1,0); the negation below then makes
    // T (-1,0,0).
    for (int k = 0; k < 3; ++k) {
        T[k] = eA[k] * dvB - eB[k] * dvA;
        B[k] = eA[k] * duB - eB[k] * duA;
    }
    normalise(T);
    normalise(B);
    for (int k = 0; k < 3; ++k) T[k] = -T[k];
    if (clockwise)
        for (int k = 0; k < 3; ++k) T[k] = -T[k], B[k] = -B[k];

    float N[3] = {0, 0, 0};
    // A missing normal leaves N zero; the dot product is then 0 and nothing is reversed.
    if (size_t(c) * 3 + 2 < m.normals.size())
        for (int k = 0; k < 3; ++k) N[k] = m.normals[size_t(c) * 3 + k];
    float cross[3] = {T[1] * B[2] - T[2] * B[1], T[2] * B[0] - T[0] * B[2], T[0] * B[1] - T[1] * B[0]};
    if (N[0] * cross[0] + N[1] * cross[1] + N[2] * cross[2] < 0)
        for (int k = 0; k < 3; ++k) T[k] = -T[k], B[k] = -B[k];
}

void ModelData::buildTangents() {
    if (!engine || !engine->normalMaps || !tangentSpace) return;
    bool clockwise = frontFace == kGlCw;
    for (Mesh& m : meshes) {
        int vertexCount = int(m.positions.size() / 3);
        if (m.vertexCount < vertexCount) vertexCount = m.vertexCount;
        for (MeshPart& p : m.parts) {
            // Nine floats per face, three for each corner: vectors are kept per corner, so
            // triangles sharing a vertex do not share or average them.
            size_t size = size_t(p.faceCount > 0 ? p.faceCount : 0) * 9;
            p.tangents.assign(size, 0.0f);
            p.binormals.assign(size, 0.0f);
            int faces = usableFaces(p);
            for (int f = 0; f < faces; ++f) {
                const uint16_t* t = &p.indices[size_t(f) * 3];
                if (!triangleInMesh(t, vertexCount)) continue;
                float* T = &p.tangents[size_t(f) * 9];
                float* B = &p.binormals[size_t(f) * 9];
                // The middle index is the corner being computed, with its neighbours in winding
                // order around it. Its position in the triangle sets the offset: t[1] writes at 3,
                // t[2] at 6 and t[0] at 0.
                cornerTangents(m, t[0], t[1], t[2], clockwise, T + 3, B + 3);
                cornerTangents(m, t[1], t[2], t[0], clockwise, T + 6, B + 6);
                cornerTangents(m, t[2], t[0], t[1], clockwise, T, B);
            }
        }
    }
}
