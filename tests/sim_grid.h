// Grid surfaces for the water and fluid tests: an n x n mesh in row-major
// order (row z running towards -z, as the generated "grid" model lies) in a
// scene object of the engine's object table, and an engine record without a
// window for the simulations that draw nothing.
#pragma once
#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "animation/fluid.h"
#include "animation/particle.h"
#include "animation/water.h"
#include "core/engine.h"
#include "core/table.h"
#include "scene/object.h"

namespace simgrid {

// A flat grid of `vertices` vertices (the first n x n of them on the grid,
// spacing 1), one part with the grid's cells as triangles.
inline Mesh gridMesh(int n, int vertices = -1) {
    if (vertices < 0) vertices = n * n;
    Mesh m;
    m.vertexCount = m.texCoordCount = vertices;
    m.positions.assign(size_t(vertices) * 3, 0.0f);
    m.normals.assign(size_t(vertices) * 3, 0.0f);
    m.texCoords.assign(size_t(vertices) * 2, 0.0f);
    for (int i = 0; i < vertices; ++i) {
        m.positions[size_t(i) * 3] = float(n > 0 ? i % n : 0);
        m.positions[size_t(i) * 3 + 2] = -float(n > 0 ? i / n : 0);
    }
    MeshPart p;
    for (int z = 0; z + 1 < n; ++z)
        for (int x = 0; x + 1 < n; ++x) {
            uint16_t c = uint16_t(z * n + x);
            p.indices.insert(p.indices.end(), {c, uint16_t(c + 1), uint16_t(c + n + 1), c, uint16_t(c + n + 1),
                                               uint16_t(c + n)});
        }
    p.faceCount = int32_t(p.indices.size() / 3);
    p.faceNormals.assign(size_t(p.faceCount) * 3, 0.0f);
    m.parts.push_back(p);
    m.partCount = 1;
    return m;
}

// An active object holding one grid mesh, in the lowest free slot.
inline int addGridObject(cEngine* e, int n, int vertices = -1) {
    cObject* o = new cObject(e);
    o->meshes.push_back(gridMesh(n, vertices));
    o->meshCount = 1;
    o->active = 1;
    return tableInsert(e->objects, e->objectCount, o);
}

inline float height(cEngine* e, int object, int vertex) {
    return e->objects[object]->meshes[0].positions[size_t(vertex) * 3 + 1];
}
inline void setHeight(cEngine* e, int object, int vertex, float h) {
    e->objects[object]->meshes[0].positions[size_t(vertex) * 3 + 1] = h;
}

// What one vertex of a surface should stand at.
struct Expected {
    float height;
    float tolerance;
};

// Every vertex of the object's mesh 0 against `expected(vertex)`; a failure
// lists the vertices that are off, with their column and row on the grid.
template <class F>
::testing::AssertionResult surfaceMatches(cEngine* e, int object, F expected) {
    const cObject* o = object >= 0 && object < kTableSize ? e->objects[object] : nullptr;
    if (!o || o->meshes.empty() || o->meshes[0].positions.size() < size_t(o->meshes[0].vertexCount) * 3)
        return ::testing::AssertionFailure() << "object " << object << " has no whole mesh";
    const Mesh& m = o->meshes[0];
    const int n = int(std::sqrt(float(m.vertexCount)));
    std::string off;
    int wrong = 0;
    for (int i = 0; i < m.vertexCount; ++i) {
        const Expected x = expected(i);
        const float h = m.positions[size_t(i) * 3 + 1];
        if (std::fabs(h - x.height) <= x.tolerance) continue;
        if (++wrong <= 8)
            off += "\n  vertex " + std::to_string(i) + " (column " + std::to_string(i % n) + ", row " +
                   std::to_string(i / n) + "): " + std::to_string(h) + " instead of " + std::to_string(x.height);
    }
    if (wrong == 0) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << wrong << " of " << m.vertexCount << " vertices off:" << off;
}

// The whole surface, one height per vertex, each within `tolerance`.
inline ::testing::AssertionResult surfaceIs(cEngine* e, int object, const std::vector<float>& heights,
                                            float tolerance) {
    ::testing::AssertionResult each = surfaceMatches(e, object, [&](int i) {
        return size_t(i) < heights.size() ? Expected{heights[size_t(i)], tolerance} : Expected{NAN, 0};
    });
    if (!each) return each;
    if (size_t(e->objects[object]->meshes[0].vertexCount) != heights.size())
        return ::testing::AssertionFailure() << "the mesh has " << e->objects[object]->meshes[0].vertexCount
                                             << " vertices, not " << heights.size();
    return each;
}

// A vertex expected off the rest height, within its tolerance.
struct Raised {
    int vertex;
    float height;
    float tolerance = 0;
};

// The listed vertices at their heights and every other vertex exactly at rest.
inline ::testing::AssertionResult surfaceAtRestBut(cEngine* e, int object, std::initializer_list<Raised> raised) {
    return surfaceMatches(e, object, [&](int i) {
        for (const Raised& r : raised)
            if (r.vertex == i) return Expected{r.height, r.tolerance};
        return Expected{0.0f, 0.0f};
    });
}

inline ::testing::AssertionResult surfaceAtRest(cEngine* e, int object) { return surfaceAtRestBut(e, object, {}); }

}  // namespace simgrid

// An engine record without window or GL context: the simulations write into
// meshes and draw nothing, so they run on it as in the engine.
class SimEngine : public ::testing::Test {
protected:
    std::unique_ptr<cEngine> engine = std::make_unique<cEngine>();
    cEngine* e = engine.get();

    void SetUp() override { e->tickNow = 1000; }
    void TearDown() override {
        for (int i = 0; i < kTableSize; ++i) {
            tableDelete(e->waters, e->waterCount, i);
            tableDelete(e->fluids, e->fluidCount, i);
            tableDelete(e->particles, e->particleCount, i);
            tableDelete(e->objects, e->objectCount, i);
        }
    }
};
