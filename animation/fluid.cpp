/*
 * Steps a height-field wave across a mesh whose vertices are read as a square grid, row by row.
 * Commands create a fluid, bind it to a mesh and set its drives and timers; update then does the
 * work once a step is due. Velocity and height persist in the cells, while the mesh's y values
 * serve as the previous step's heights and receive the new ones. Binding must succeed before
 * impulses, perturbations or steps have an effect.
 */
#include "animation/fluid.h"

#include <algorithm>
#include <cmath>

#include "animation/sim_surface.h"
#include "animation/water.h"
#include "assets/mesh.h"
#include "core/engine.h"
#include "core/table.h"
#include "scene/object.h"

// A timer value of 0 means "not set yet"; a computed one never is 0.
static uint32_t timerAt(uint32_t t) { return t == 0 ? 1 : t; }

int cFluide::defineObject(int obj, int meshIndex) {
    if (defined) return 1;
    Mesh* m = simMeshOf(engine, obj, meshIndex);
    if (!m) return 0;
    // The root is rounded down, so 30 vertices give a 5 x 5 grid and the last five are never
    // simulated.
    const int n = int(std::sqrt(double(m->vertexCount)));
    if (n < 3) return 0;
    object = obj;
    mesh = meshIndex;
    vertexCount = m->vertexCount;
    gridSize = n;
    // Cells start at height 0, so the first step replaces whatever y values the mesh was loaded
    // with.
    cells.assign(size_t(vertexCount), FluidCell{});
    m->normals.resize(size_t(vertexCount) * 3);
    for (int i = 0; i < vertexCount; ++i) {
        float* nrm = &m->normals[size_t(i) * 3];
        nrm[0] = 0, nrm[1] = 1, nrm[2] = 0;
    }
    defined = 1;
    return 1;
}

Mesh* cFluide::surface() const {
    return defined ? boundSurface(engine, object, mesh, vertexCount, cells.size()) : nullptr;
}

static bool onGrid(int n, int row, int column) { return row >= 0 && row < n && column >= 0 && column < n; }

int cFluide::addImpulse(int row, int column, float amplitude, float frequency) {
    if (!defined || !onGrid(gridSize, row, column)) return 0;
    FluidCell& c = cells[size_t(row) * gridSize + column];
    c.driven = 1;
    c.amplitude = amplitude;
    c.frequency = frequency;
    return 1;
}

// The height goes into the mesh, not the cell, so it acts for one step as a neighbour difference
// and is then overwritten. With the default gain of 20 and time step of 0.004, a height h on a
// flat surface leaves 0.08h at each inner neighbour and -0.32h at an inner vertex itself.
int cFluide::addPerturbation(int row, int column, float height) {
    Mesh* m = surface();
    if (!m || !onGrid(gridSize, row, column)) return 0;
    m->positions[(size_t(row) * gridSize + column) * 3 + 1] = height;
    return 1;
}

int cFluide::sortFaces() {
    Mesh* m = surface();
    return m ? sortGridTriangles(*m, gridSize) : 0;
}

void cFluide::update() {
    if (!active) return;
    cObject* o = tableAt(engine->objects, object);
    if (!o || !o->active) return;
    const uint32_t now = engine->tickNow;
    // Set on the first active update, so the duration does not run while the fluid is inactive.
    if (endTime == 0) endTime = timerAt(now + uint32_t(duration));
    if (nextStep == 0) nextStep = timerAt(now + uint32_t(interval));
    // The phase clock advances on every active call, even when no step is due yet.
    time += waveTime;
    // The signed difference keeps the comparison right when the tick counter wraps.
    if (int32_t(now - nextStep) < 0) return;
    Mesh* m = surface();
    if (!m) return;
    if (int32_t(now - endTime) > 0) waving = 0;

    const int n = gridSize;
    float* pos = m->positions.data();
    const float gain = waveTime / waveWeight;
    FluidCell* cell = cells.data();
    // Every cell reads the mesh heights of the previous step, so the order of
    // the cells does not matter: row by row follows the arrays.
    for (int z = 0; z < n; ++z)
        for (int x = 0; x < n; ++x) {
            const int i = z * n + x;
            FluidCell& c = cell[i];
            if (c.driven && waving) c.height = float(std::sin(double(c.frequency) * double(time)) * double(c.amplitude));
            // Border cells lack a neighbour on some side; skipping them keeps the reads below
            // inside the grid.
            if (x < 1 || x > n - 2 || z < 1 || z > n - 2) continue;
            const float laplacian =
                pos[3 * (i + 1) + 1] + pos[3 * (i - 1) + 1] + pos[3 * (i - n) + 1] + pos[3 * (i + n) + 1] -
                4.0f * pos[3 * i + 1];
            c.velocity += laplacian * gain;
            // Uses the velocity just updated, which keeps the oscillation steadier than the old
            // one would.
            c.height += c.velocity * waveTime;
        }
    // Written back only after the whole grid is computed, since the loop above still needs the old
    // heights.
    for (int i = 0; i < n * n; ++i) pos[3 * i + 1] = cell[i].height;
    computeGridNormals(*m, n);
    o->moved = 1;
    nextStep = timerAt(now + uint32_t(interval));
}

// ---- table and commands ------------------------------------------------------

int createFluid(cEngine* e, int object) {
    // Checked before allocating, so a full table costs no new fluid.
    if (tableFreeSlot(e->fluids) < 0) return -1;
    cFluide* f = new cFluide(e);
    f->defineObject(object, 0);
    return tableInsert(e->fluids, e->fluidCount, f);
}

int destroyFluid(cEngine* e, int slot) {
    if (cFluide* f = tableAt(e->fluids, slot)) f->active = 0;
    return tableDelete(e->fluids, e->fluidCount, slot);
}

int newFluidCommand(cEngine* e, const CommandArgs& a) { return createFluid(e, indexArg(a.value)); }

int fluidCommand(cFluide* f, const CommandArgs& a, int* result) {
    *result = 0;
    const char* n = a.name;
    const uint32_t now = f->engine->tickNow;
    if (hasKeyword(n, "active")) {
        f->active = a.p1 != 0.0f;
    } else if (hasKeyword(n, "defobj")) {
        f->defineObject(truncArg(a.p1), truncArg(a.p2));
    } else if (hasKeyword(n, "speed")) {
        f->interval = truncArg(a.p1);
        f->nextStep = timerAt(now + uint32_t(f->interval));
    } else if (hasKeyword(n, "duration")) {
        f->waving = 1;
        f->duration = truncArg(a.p1);
        // Zero makes the next active update count the new duration from that moment.
        f->endTime = 0;
    } else if (hasKeyword(n, "wavetime")) {
        f->waveTime = a.p1;
    } else if (hasKeyword(n, "waveweight")) {
        // The Laplacian is divided by it: 0 would fill the surface with infinities.
        if (a.p1 != 0.0f && std::isfinite(a.p1)) f->waveWeight = a.p1;
    } else if (hasKeyword(n, "addimpulse")) {
        f->addImpulse(truncArg(a.p1), truncArg(a.p2), a.p3, a.p4);
    } else if (hasKeyword(n, "addperturb")) {
        f->addPerturbation(truncArg(a.p1), truncArg(a.p2), a.p3);
    } else if (hasKeyword(n, "sortfaces")) {
        f->sortFaces();
    } else if (hasKeyword(n, "update")) {
        f->update();
    } else {
        return CommandUnrecognised;
    }
    return CommandRecognised;
}
