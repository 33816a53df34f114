/*
 * Simulates ripples on a square vertex grid. A due step may first raise a wave, then turns height
 * differences into forces, forces into velocities and velocities into heights, and finally
 * rebuilds the normals. defineObject has to succeed first because it sizes the velocity and force
 * arrays. After that the methods fetch the mesh through surface(), which gives null once the mesh
 * no longer fits those arrays, and they then do nothing. Commands change settings, binding or
 * index order; movement happens in step().
 */
#include "animation/water.h"

#include <algorithm>
#include <cmath>

#include "animation/sim_random.h"
#include "animation/sim_surface.h"
#include "assets/mesh.h"
#include "core/engine.h"
#include "core/table.h"
#include "scene/object.h"

// The signed difference survives the wrap of the tick counter: now 5 and due 0xFFFFFFFB differ by
// 10, so the time is reached.
static bool reached(uint32_t now, uint32_t due) { return int32_t(now - due) >= 0; }

cWater::cWater(cEngine* owner) : engine(owner) {
    uint32_t now = owner ? owner->tickNow : 0;
    nextWave = nextStep = now + 10;
}

// Rounds down: 17 vertices give a side of 4, and the seventeenth stays outside the grid.
static int gridSideOf(int vertexCount) { return int(std::sqrt(double(vertexCount))); }

int cWater::defineObject(int obj, int meshIndex) {
    Mesh* m = simMeshOf(engine, obj, meshIndex);
    if (!m || gridSideOf(m->vertexCount) < 2) return 0;
    // The same binding again restarts nothing, unless the slot now holds another mesh.
    if (defined && obj == object && meshIndex == mesh && m->vertexCount == vertexCount) return 1;
    object = obj;
    mesh = meshIndex;
    if (stepInterval < 1) stepInterval = 10;
    if (waveInterval < 1) waveInterval = 10;
    vertexCount = m->vertexCount;
    gridSize = int16_t(std::min(gridSideOf(vertexCount), 32767));
    // Sized by vertexCount, not by the grid, since step() integrates every vertex and surface()
    // compares this size. A new binding starts at rest.
    velocities.assign(size_t(vertexCount), 0.0f);
    forces.assign(size_t(vertexCount), 0.0f);
    defined = 1;
    return 1;
}

Mesh* cWater::surface() const {
    return defined ? boundSurface(engine, object, mesh, vertexCount, velocities.size()) : nullptr;
}

int sortGridTriangles(Mesh& m, int n) {
    if (m.parts.empty() || n < 2) return 0;
    MeshPart& p = m.parts[0];
    const int usable = int(std::min(size_t(p.faceCount), p.indices.size() / 3));
    // A cell takes two faces, so 10 usable faces fill 5 cells even if the grid has 9. Faces beyond
    // the filled cells keep their old indices.
    const int cells = std::min(usable / 2, (n - 1) * (n - 1));
    uint16_t* idx = p.indices.data();
    for (int k = 0; k < cells; ++k) {
        // Base vertices of columns 0 ... n - 2 only: no cell wraps to the next row.
        const int c = (k / (n - 1)) * n + k % (n - 1);
        // With n = 4 and k = 3, c is 4, the start of the second row, and the triangles are 4, 5, 9
        // and 4, 9, 8.
        const uint16_t tri[6] = {uint16_t(c), uint16_t(c + 1), uint16_t(c + n + 1),
                                 uint16_t(c), uint16_t(c + n + 1), uint16_t(c + n)};
        std::copy(tri, tri + 6, idx + size_t(k) * 6);
    }
    return 1;
}

int cWater::sortTriangles() {
    Mesh* m = surface();
    return m ? sortGridTriangles(*m, gridSize) : 0;
}

void computeGridNormals(Mesh& m, int n) {
    const float* p = m.positions.data();
    float* out = m.normals.data();
    for (int z = 0; z < n; ++z)
        for (int x = 0; x < n; ++x) {
            const int v = z * n + x;
            // At the border the vertex stands in for its absent neighbour, which gives a one-sided
            // difference; normalising removes the change in length.
            const float* l = p + 3 * (x > 0 ? v - 1 : v);
            const float* r = p + 3 * (x < n - 1 ? v + 1 : v);
            const float* u = p + 3 * (z > 0 ? v - n : v);
            const float* d = p + 3 * (z < n - 1 ? v + n : v);
            const float a[3] = {r[0] - l[0], r[1] - l[1], r[2] - l[2]};
            const float b[3] = {d[0] - u[0], d[1] - u[1], d[2] - u[2]};
            float c[3] = {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
            const float len = std::sqrt(c[0] * c[0] + c[1] * c[1] + c[2] * c[2]);
            // Coinciding neighbours give a zero vector, which is stored as it is instead of being
            // divided by zero.
            if (len != 0.0f)
                for (float& k : c) k /= len;
            std::copy(c, c + 3, out + 3 * v);
        }
}

void cWater::computeNormals() {
    if (Mesh* m = surface()) computeGridNormals(*m, gridSize);
}

void cWater::makeWave() {
    Mesh* m = surface();
    if (!m) return;
    const int n = gridSize;
    int x = waveX >= 0 ? waveX : simRandom() % (n - 1);
    int z = waveZ >= 0 ? waveZ : simRandom() % (n - 1);
    // Coordinates beyond the last cell raise the last cell.
    x = std::min(x, n - 2);
    z = std::min(z, n - 2);
    float* pos = m->positions.data();
    // Sets the height instead of adding to it, so repeated waves on one spot do not pile up. The
    // clamps above keep cx + 1 and cz + 1 inside the grid.
    auto raise = [&](int cx, int cz) { pos[3 * (cz * n + cx) + 1] = waveHeight; };
    switch (waveMode) {
    case WaveBlock:
        raise(x, z), raise(x + 1, z), raise(x, z + 1), raise(x + 1, z + 1);
        break;
    case WaveLine:
        for (int c = x; c <= n - 2; ++c) raise(c, z);
        break;
    case WaveVertex: raise(x, z); break;
    default: break;
    }
}

void cWater::step() {
    if (!active) return;
    const cObject* o = tableAt(engine->objects, object);
    if (!o || !o->active || !reached(engine->tickNow, nextStep)) return;
    Mesh* m = surface();
    if (!m) return;
    const uint32_t now = engine->tickNow;
    // Counted from now, not from the missed due time, so a long pause is followed by one step and
    // no burst of catching up.
    nextStep = now + uint32_t(int32_t(stepInterval));
    if (int32_t(now - nextWave) > 0) {
        makeWave();
        nextWave = now + uint32_t(int32_t(waveInterval));
    }

    const int n = gridSize;
    float* pos = m->positions.data();
    float* f = forces.data();
    std::fill(forces.begin(), forces.end(), 0.0f);
    constexpr float kDiagonal = 0.70710677f;
    const int around[8] = {-1, -n, 1, n, -n - 1, -n + 1, n - 1, n + 1};
    const float weight[8] = {1, 1, 1, 1, kDiagonal, kDiagonal, kDiagonal, kDiagonal};
    for (int z = 1; z < n - 1; ++z)
        for (int x = 1; x < n - 1; ++x) {
            const int b = z * n + x;
            const float hb = pos[3 * b + 1];
            for (int k = 0; k < 8; ++k) {
                // Each pair gets equal and opposite forces. Two inner neighbours meet twice, once
                // from either side, while a border vertex is only pushed by inner ones.
                const int nb = b + around[k];
                const float d = weight[k] * (hb - pos[3 * nb + 1]);
                f[b] -= d;
                f[nb] += d;
            }
        }
    float* v = velocities.data();
    const float side = float(n);
    for (int i = 0; i < vertexCount; ++i) {
        v[i] += f[i] * stiffness;
        float& h = pos[3 * i + 1];
        // The last term draws heights towards 0. On a 16-wide grid with stiffness 0.02, a lone
        // resting inner vertex at 30, away from the border, gets force -409.7 and velocity -8.19,
        // then loses another 1.875 and ends near 19.93.
        h = h + v[i] - h / side;
    }
    computeGridNormals(*m, n);
    cObject* moved = tableAt(engine->objects, object);
    moved->moved = 1;
}

// ---- table and commands ------------------------------------------------------

int createWater(cEngine* e) {
    // Tested before the allocation, so a full table leaves no surface without an owner.
    if (tableFreeSlot(e->waters) < 0) return -1;
    return tableInsert(e->waters, e->waterCount, new cWater(e));
}

int destroyWater(cEngine* e, int slot) {
    if (cWater* w = tableAt(e->waters, slot)) w->active = 0;
    return tableDelete(e->waters, e->waterCount, slot);
}

int newWaterCommand(cEngine* e, const CommandArgs& a) {
    int slot = createWater(e);
    // The slot is returned even when the binding is refused; the surface then stays undefined
    // until a "defobj" command succeeds.
    if (slot >= 0) e->waters[slot]->defineObject(indexArg(a.value), 0);
    return slot;
}

// Clamps before narrowing, so 40000 becomes 32767 and does not wrap to a negative number.
static int16_t int16Of(float v) { return int16_t(std::clamp(truncArg(v), -32768, 32767)); }

int waterCommand(cWater* w, const CommandArgs& a, int* result) {
    *result = 0;
    const char* n = a.name;
    const uint32_t now = w->engine->tickNow;
    if (hasKeyword(n, "active")) {
        w->active = truncArg(a.p1) != 0;
    } else if (hasKeyword(n, "defobj")) {
        w->defineObject(truncArg(a.p1), truncArg(a.p2));
    } else if (hasKeyword(n, "speed")) {
        w->stepInterval = int16Of(a.p1);
        w->waveInterval = int16Of(a.p2);
        w->nextStep = now + uint32_t(int32_t(w->stepInterval));
        w->nextWave = now + uint32_t(int32_t(w->waveInterval));
    } else if (hasKeyword(n, "wave")) {
        w->waveMode = int16Of(a.p1);
        w->waveHeight = a.p2;
        w->stiffness = a.p3;
    } else if (hasKeyword(n, "coord")) {
        w->waveX = int16Of(a.p1);
        w->waveZ = int16Of(a.p2);
    } else if (hasKeyword(n, "sorttriangles")) {
        w->sortTriangles();
    } else {
        return CommandUnrecognised;
    }
    return CommandRecognised;
}
