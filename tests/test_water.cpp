// Water surfaces: the spring step against hand-computed grids, timing, the
// wave modes and coordinates, binding refusals, and the commands.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

#include "animation/water.h"
#include "command/dispatch.h"
#include "sim_grid.h"

using namespace simgrid;

namespace {

class Water : public SimEngine {
protected:
    int cmd(const char* name, float v, float p1 = 0, float p2 = 0, float p3 = 0, float p4 = 0) {
        int result = -99;
        EXPECT_EQ(dispatch(e, KindWater, name, v, p1, p2, p3, p4, &result), CommandRecognised) << name;
        return result;
    }
    int newWater(int object) {
        int result = -99;
        EXPECT_EQ(dispatch(e, KindCreate, "cWater", float(object), 0, 0, 0, 0, &result), CommandRecognised);
        return result;
    }
    // A water on a fresh n x n grid, active, waves of `mode` at (x, z), due at the next step.
    int activeWater(int n, int mode, int x, int z, float h = 10, float stiffness = 0.02f) {
        int o = addGridObject(e, n);
        int w = newWater(o);
        cmd("wave", float(w), float(mode), h, stiffness);
        cmd("coord", float(w), float(x), float(z));
        cmd("active", float(w), 1);
        return w;
    }
};

// One step on a resting 4 x 4 grid whose wave, height 10 at column 1, row 1,
// comes with it (stiffness 0.02). Hand-computed: every inner pair is coupled
// twice, straight neighbours with weight 1, diagonal ones with 0.70710677,
// and every height then loses a quarter of itself (n = 4).
struct StepCase {
    int mode;
    float heights[16];
};

const StepCase kStepCases[] = {
    // Block: vertices 5, 6, 9, 10 raised; pairs inside the block cancel.
    {0, {0.14142135f, 0.34142136f, 0.34142136f, 0.14142135f, 0.34142136f, 6.67573593f, 6.67573593f, 0.34142136f,
         0.34142136f, 6.67573593f, 6.67573593f, 0.34142136f, 0.14142135f, 0.34142136f, 0.34142136f, 0.14142135f}},
    // Line: row 1 from column 1 to column n - 2 = 2, vertices 5 and 6.
    {1, {0.14142135f, 0.34142136f, 0.34142136f, 0.14142135f, 0.2f, 5.99289322f, 5.99289322f, 0.2f, 0.14142135f,
         0.68284271f, 0.68284271f, 0.14142135f, 0, 0, 0, 0}},
    // Single vertex 5: straight inner neighbours 2hs, diagonal 2 * 0.707hs,
    // border neighbours once; the vertex itself h - h/4 - 2(4 + 4 * 0.707)hs.
    {2, {0.14142135f, 0.2f, 0.14142135f, 0, 0.2f, 5.59289322f, 0.4f, 0, 0.14142135f, 0.4f, 0.28284271f, 0, 0, 0, 0,
         0}},
};

TEST_F(Water, OneStepOnA4x4GridMatchesTheHandComputedHeightsInEachWaveMode) {
    for (const StepCase& c : kStepCases) {
        SCOPED_TRACE("wave mode " + std::to_string(c.mode));
        e->tickNow = 1000;
        int w = activeWater(4, c.mode, 1, 1);
        int o = e->waters[w]->object;
        e->tickNow = 1011;  // past nextStep and, strictly, past nextWave
        e->waters[w]->step();
        EXPECT_TRUE(surfaceIs(e, o, std::vector<float>(c.heights, c.heights + 16), 2e-5f));
        TearDown();
    }
}

TEST_F(Water, NormalsFollowTheCentralDifferencesOfTheSteppedHeights) {
    int w = activeWater(4, WaveVertex, 1, 1);
    int o = e->waters[w]->object;
    e->tickNow = 1011;
    e->waters[w]->step();
    const std::vector<float>& nrm = e->objects[o]->meshes[0].normals;
    // Vertex 13 (column 1, last row): (R - L) x (V - U) = (2, 0, 0) x (0, -0.4, -1).
    EXPECT_NEAR(nrm[13 * 3 + 0], 0.0f, 1e-5f);
    EXPECT_NEAR(nrm[13 * 3 + 1], 0.92847669f, 1e-5f);
    EXPECT_NEAR(nrm[13 * 3 + 2], -0.37139068f, 1e-5f);
    // Vertex 15 (corner) sees only flat neighbours: straight up.
    EXPECT_NEAR(nrm[15 * 3 + 1], 1.0f, 1e-6f);
}

TEST_F(Water, StepsOnlyWhenDueAndWavesOnlyOncePastTheirTick) {
    int w = activeWater(4, WaveVertex, 1, 1, 10, 0);
    cWater* water = e->waters[w];
    int o = water->object;
    e->tickNow = 1009;
    water->step();
    EXPECT_TRUE(surfaceAtRest(e, o)) << "no step before nextStep";
    e->tickNow = 1010;  // the step is due, the wave (strictly later) is not
    water->step();
    EXPECT_TRUE(surfaceAtRest(e, o));
    EXPECT_EQ(water->nextStep, 1020u);
    e->tickNow = 1020;  // now past nextWave: with stiffness 0 the wave only decays by 1/n
    water->step();
    EXPECT_TRUE(surfaceAtRestBut(e, o, {{5, 7.5f}}));
    EXPECT_EQ(water->nextWave, 1030u);
}

TEST_F(Water, AnInactiveObjectHoldsTheSurfaceAndItsTimer) {
    int w = activeWater(4, WaveVertex, 1, 1);
    cWater* water = e->waters[w];
    e->objects[water->object]->active = 0;
    e->tickNow = 2000;
    water->step();
    EXPECT_TRUE(surfaceAtRest(e, water->object));
    EXPECT_EQ(water->nextStep, 1010u);
}

TEST_F(Water, VerticesBeyondTheGridOnlyDecay) {
    // 1,000 vertices: a 31 x 31 grid and 39 vertices left over.
    int o = addGridObject(e, 31, 1000);
    int w = newWater(o);
    cWater* water = e->waters[w];
    EXPECT_EQ(water->gridSize, 31);
    cmd("wave", float(w), 9, 0, 0.02f);  // a mode that raises nothing
    cmd("active", float(w), 1);
    setHeight(e, o, 960, 31);  // last grid vertex, a border one: no inner neighbour of 999 either
    setHeight(e, o, 999, 31);
    e->tickNow = 1011;
    water->step();
    EXPECT_FLOAT_EQ(height(e, o, 999), 30.0f) << "left-over vertex: no force, decay only";
    EXPECT_LT(height(e, o, 960), 30.0f) << "grid vertex is pulled by its inner neighbour";
}

TEST_F(Water, WaveCoordinatesBeyondTheLastCellRaiseTheLastCell) {
    int w = activeWater(4, WaveBlock, 10, 7, 10, 0);
    e->waters[w]->makeWave();
    // The block on columns 2 and 3 of rows 2 and 3.
    EXPECT_TRUE(surfaceAtRestBut(e, e->waters[w]->object, {{10, 10}, {11, 10}, {14, 10}, {15, 10}}));
}

TEST_F(Water, RandomWavesFallOnCellsFromZeroToNMinus2) {
    int w = activeWater(5, WaveVertex, -1, -1, 1, 0);
    cWater* water = e->waters[w];
    int o = water->object;
    srand(7);
    bool seen[5][5] = {};
    for (int k = 0; k < 400; ++k) {
        for (int i = 0; i < 25; ++i) setHeight(e, o, i, 0);
        water->makeWave();
        for (int i = 0; i < 25; ++i)
            if (height(e, o, i) != 0) seen[i / 5][i % 5] = true;
    }
    for (int z = 0; z < 5; ++z)
        for (int x = 0; x < 5; ++x) EXPECT_EQ(seen[z][x], x <= 3 && z <= 3) << "column " << x << ", row " << z;
}

TEST_F(Water, LineWaveRunsFromTheColumnToTheLastCell) {
    int w = activeWater(8, WaveLine, 3, 5, 30, 0);
    e->waters[w]->makeWave();
    // Row 5, columns 3 to 6.
    EXPECT_TRUE(surfaceAtRestBut(e, e->waters[w]->object, {{43, 30}, {44, 30}, {45, 30}, {46, 30}}));
}

TEST_F(Water, BindingIsRefusedForMissingObjectsMeshesAndTooSmallGrids) {
    int tiny = addGridObject(e, 1, 3);  // n = 1
    int good = addGridObject(e, 4);
    struct Case {
        const char* what;
        int object, mesh;
    } cases[] = {{"empty slot", 7, 0}, {"negative slot", -1, 0}, {"no such mesh", good, 1},
                 {"negative mesh", good, -1}, {"grid below 2 x 2", tiny, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        int w = newWater(c.mesh == 0 ? c.object : -1);
        ASSERT_GE(w, 0);
        cWater* water = e->waters[w];
        EXPECT_EQ(water->defined, 0);
        cmd("defobj", float(w), float(c.object), float(c.mesh));
        EXPECT_EQ(water->defined, 0);
        cmd("active", float(w), 1);
        e->tickNow += 100;
        water->step();  // nothing to step, nothing touched
        water->makeWave();
        EXPECT_EQ(cmd("sorttriangles", float(w)), 0);
        // A good binding still works afterwards.
        cmd("defobj", float(w), float(good), 0);
        EXPECT_EQ(water->defined, 1);
        EXPECT_EQ(water->gridSize, 4);
        destroyWater(e, w);
    }
}

TEST_F(Water, TheSameBindingAgainKeepsTheVelocitiesAnotherStartsAfresh) {
    int a = addGridObject(e, 4);
    int b = addGridObject(e, 6);
    int w = newWater(a);
    cWater* water = e->waters[w];
    water->velocities[5] = 3;
    cmd("defobj", float(w), float(a), 0);
    EXPECT_EQ(water->velocities[5], 3.0f);
    cmd("defobj", float(w), float(b), 0);
    EXPECT_EQ(water->gridSize, 6);
    EXPECT_EQ(water->velocities.size(), 36u);
    EXPECT_EQ(water->velocities[5], 0.0f);
}

TEST_F(Water, AnObjectDeletedOrReplacedMidAnimationIsNeverReadOutside) {
    int o = addGridObject(e, 16);
    int w = newWater(o);
    cmd("active", float(w), 1);
    cWater* water = e->waters[w];
    for (int k = 0; k < 5; ++k) e->tickNow += 11, water->step();
    deleteObject(e, o);
    e->tickNow += 11;
    water->step();  // the slot is empty
    int again = addGridObject(e, 4);  // a smaller mesh in the same slot
    ASSERT_EQ(again, o);
    e->tickNow += 11;
    water->step();
    water->makeWave();
    EXPECT_EQ(cmd("sorttriangles", float(w)), 0);
    EXPECT_TRUE(surfaceAtRest(e, o));
    // Binding the new mesh explicitly starts the surface on it.
    cmd("defobj", float(w), float(o), 0);
    EXPECT_EQ(water->gridSize, 4);
    e->tickNow += 11;
    water->step();
    EXPECT_NE(height(e, o, 5) + height(e, o, 6) + height(e, o, 9) + height(e, o, 10), 0.0f);
}

TEST_F(Water, SortTrianglesBuildsGridCellsThatNeverWrapARow) {
    int o = addGridObject(e, 3);
    MeshPart& p = e->objects[o]->meshes[0].parts[0];
    std::fill(p.indices.begin(), p.indices.end(), uint16_t(0));
    int w = newWater(o);
    cmd("sorttriangles", float(w));
    const std::vector<uint16_t> cells = {0, 1, 4, 0, 4, 3, 1, 2, 5, 1, 5, 4,
                                         3, 4, 7, 3, 7, 6, 4, 5, 8, 4, 8, 7};
    EXPECT_EQ(p.indices, cells);
}

TEST_F(Water, CommandsSetTheirFieldsAndTheGenericOnesAnswer) {
    int o = addGridObject(e, 4);
    int w = newWater(o);
    ASSERT_EQ(w, 0);
    cWater* water = e->waters[w];
    EXPECT_EQ(water->object, o);
    EXPECT_EQ(water->vertexCount, 16);
    cmd("active", float(w), 0.5f);
    EXPECT_EQ(water->active, 0) << "active truncates its argument";
    cmd("active", float(w), 1);
    int status = -1;
    dispatch(e, KindStatus, "cWater", float(w), 0, 0, 0, 0, &status);
    EXPECT_EQ(status, 1);
    e->tickNow = 5000;
    cmd("speed", float(w), 25, -3);
    EXPECT_EQ(water->stepInterval, 25);
    EXPECT_EQ(water->waveInterval, -3);
    EXPECT_EQ(water->nextStep, 5025u);
    EXPECT_EQ(water->nextWave, 4997u);
    cmd("wave", float(w), 2, 12.5f, 0.05f);
    EXPECT_EQ(water->waveMode, 2);
    EXPECT_EQ(water->waveHeight, 12.5f);
    EXPECT_EQ(water->stiffness, 0.05f);
    cmd("coord", float(w), 3.9f, -2);
    EXPECT_EQ(water->waveX, 3);
    EXPECT_EQ(water->waveZ, -2);
    int result = 0;
    EXPECT_EQ(dispatch(e, KindWater, "ripple", float(w), 0, 0, 0, 0, &result), CommandUnrecognised);
    EXPECT_EQ(dispatch(e, KindWater, "ripple", 5, 0, 0, 0, 0, &result), CommandRecognised) << "empty slot";
    dispatch(e, KindDelete, "cWater", float(w), 0, 0, 0, 0, &result);
    EXPECT_EQ(result, 1);
    EXPECT_EQ(e->waters[w], nullptr);
    EXPECT_EQ(e->waterCount, 0);
}

TEST_F(Water, DefineResetsIntervalsBelowOne) {
    int o = addGridObject(e, 4);
    int w = newWater(-5);
    cmd("speed", float(w), 0, -1);
    cmd("defobj", float(w), float(o), 0);
    EXPECT_EQ(e->waters[w]->stepInterval, 10);
    EXPECT_EQ(e->waters[w]->waveInterval, 10);
}

TEST_F(Water, AFullTableCreatesNothing) {
    for (int i = 0; i < kTableSize; ++i) ASSERT_EQ(createWater(e), i);
    EXPECT_EQ(newWater(0), -1);
    EXPECT_EQ(e->waterCount, kTableSize);
}

TEST_F(Water, EveryStepStartsFromFreshForces) {
    int w = activeWater(4, 9, 0, 0);  // a mode that raises nothing
    cWater* water = e->waters[w];
    int o = water->object;
    setHeight(e, o, 5, 10);
    e->tickNow = 1011;
    water->step();
    // Back to rest by hand: the next step must find nothing to move.
    for (int i = 0; i < 16; ++i) setHeight(e, o, i, 0), water->velocities[size_t(i)] = 0;
    e->tickNow = 1022;
    water->step();
    EXPECT_TRUE(surfaceAtRest(e, o));
}

TEST_F(Water, ARandomWaveTakesTheColumnThenTheRowFromTheGenerator) {
    int w = activeWater(6, WaveVertex, -1, -1, 1, 0);
    int o = e->waters[w]->object;
    for (unsigned seed : {1u, 2u, 3u, 4u, 5u}) {
        srand(seed);
        int x = rand() % 32768 % 5;
        int z = rand() % 32768 % 5;
        srand(seed);
        for (int i = 0; i < 36; ++i) setHeight(e, o, i, 0);
        e->waters[w]->makeWave();
        EXPECT_EQ(height(e, o, z * 6 + x), 1.0f) << "seed " << seed;
    }
}

}  // namespace
