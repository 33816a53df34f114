// Fluid surfaces: the wave equation against hand-computed steps, impulses and
// perturbations, the driving period, binding refusals and the commands.
#include <gtest/gtest.h>

#include <cmath>

#include "animation/fluid.h"
#include "command/dispatch.h"
#include "sim_grid.h"

using namespace simgrid;

namespace {

class Fluid : public SimEngine {
protected:
    int cmd(const char* name, float v, float p1 = 0, float p2 = 0, float p3 = 0, float p4 = 0) {
        int result = -99;
        EXPECT_EQ(dispatch(e, KindFluid, name, v, p1, p2, p3, p4, &result), CommandRecognised) << name;
        return result;
    }
    int newFluid(int object) {
        int result = -99;
        EXPECT_EQ(dispatch(e, KindCreate, "cFluide", float(object), 0, 0, 0, 0, &result), CommandRecognised);
        return result;
    }
    // An active fluid on a fresh n x n grid, its timers set by a first update at tick 1000.
    cFluide* activeFluid(int n) {
        int f = newFluid(addGridObject(e, n));
        cmd("active", float(f), 1);
        e->tickNow = 1000;
        e->fluids[f]->update();
        return e->fluids[f];
    }
    void stepAt(cFluide* f, uint32_t tick) {
        e->tickNow = tick;
        f->update();
    }
};

TEST_F(Fluid, AnImpulseStepsAsComputedByHand) {
    cFluide* f = activeFluid(5);  // time 0.004, first step due at 1010
    int o = f->object;
    cmd("addimpulse", 0, 2, 1, 5, 3);  // row 2, column 1: vertex 11 oscillates as 5 sin(3 t)
    stepAt(f, 1010);  // time 0.008: the driven cell is set, its Laplacian is still 0
    EXPECT_EQ(f->nextStep, 1020u) << "the next step one interval later";
    EXPECT_TRUE(surfaceAtRestBut(e, o, {{11, 0.11998848f, 1e-6f}}));
    stepAt(f, 1020);  // time 0.012
    // Driven and integrated: 5 sin(0.036) + 0.004 * (20 * -4 * 5 sin(0.024)).
    // Its inner neighbours 6, 12 and 16: 0.004 * 20 * 5 sin(0.024); vertex 10
    // on the border and everything farther stay at rest.
    const float neighbour = 0.00959908f;
    EXPECT_TRUE(surfaceAtRestBut(
        e, o, {{11, 0.14156481f, 2e-6f}, {6, neighbour, 1e-7f}, {12, neighbour, 1e-7f}, {16, neighbour, 1e-7f}}));
}

TEST_F(Fluid, APerturbationLastsUntilTheNextStepWhichItsNeighboursFeel) {
    cFluide* f = activeFluid(5);
    int o = f->object;
    cmd("addperturb", 0, 1, 2, 1.0f);  // row 1, column 2: vertex 7
    EXPECT_TRUE(surfaceAtRestBut(e, o, {{7, 1.0f}})) << "set at once";
    stepAt(f, 1010);
    // Vertex 7 replaced by its cell, 0.004 * 20 * -4; its inner neighbours
    // 6, 8 and 12 feel it, vertex 2 on the border stays at rest.
    EXPECT_TRUE(surfaceAtRestBut(e, o, {{7, -0.32f, 1e-6f}, {6, 0.08f, 1e-6f}, {8, 0.08f, 1e-6f}, {12, 0.08f, 1e-6f}}));
}

TEST_F(Fluid, TheRightBorderIsNotIntegrated) {
    cFluide* f = activeFluid(5);
    int o = f->object;
    cmd("addperturb", 0, 2, 3, 1.0f);  // the last inner column: vertex 13
    stepAt(f, 1010);
    // Inner neighbours 8, 12 and 18 move; vertex 14, on the border to the right, does not.
    EXPECT_TRUE(surfaceAtRestBut(e, o, {{13, -0.32f, 1e-6f}, {8, 0.08f, 1e-6f}, {12, 0.08f, 1e-6f}, {18, 0.08f, 1e-6f}}));
}

TEST_F(Fluid, AnImpulseSpreadsOutwardRingByRing) {
    cFluide* f = activeFluid(33);
    int o = f->object;
    cmd("addimpulse", 0, 16, 16, 20, 40);
    // Each step carries the disturbance one more vertex out (one Laplacian reach).
    for (int k = 1; k <= 8; ++k) {
        stepAt(f, 1000 + 10 * uint32_t(k));
        for (int d = 1; d <= 12; ++d) {
            float h = height(e, o, 16 * 33 + 16 + d);
            if (d < k)
                EXPECT_NE(h, 0.0f) << "step " << k << ", distance " << d;
            else
                EXPECT_EQ(h, 0.0f) << "step " << k << ", distance " << d;
        }
    }
    // Symmetric about the impulse in all four directions.
    int centre = 16 * 33 + 16;
    EXPECT_FLOAT_EQ(height(e, o, centre + 3), height(e, o, centre - 3));
    EXPECT_FLOAT_EQ(height(e, o, centre + 3 * 33), height(e, o, centre - 3 * 33));
}

TEST_F(Fluid, UpdateAdvancesTheClockEvenWithoutAStep) {
    cFluide* f = activeFluid(5);
    EXPECT_FLOAT_EQ(f->time, 0.004f);
    EXPECT_EQ(f->endTime, 3000u);
    EXPECT_EQ(f->nextStep, 1010u);
    cmd("update", 0);
    cmd("update", 0);
    EXPECT_FLOAT_EQ(f->time, 0.012f);
    EXPECT_EQ(f->nextStep, 1010u) << "no step was due";
}

TEST_F(Fluid, DrivingEndsAfterTheDurationAndDurationRestartsIt) {
    cFluide* f = activeFluid(5);
    int o = f->object;
    cmd("addimpulse", 0, 0, 1, 5, 3);  // a border vertex: only the drive moves it
    stepAt(f, 1010);
    float driven = height(e, o, 1);
    EXPECT_NE(driven, 0.0f);
    stepAt(f, 3000);  // not yet past the end
    EXPECT_EQ(f->waving, 1);
    EXPECT_NE(height(e, o, 1), driven);
    stepAt(f, 3010);  // the next step, past the end
    EXPECT_EQ(f->waving, 0);
    float frozen = height(e, o, 1);
    stepAt(f, 3100);
    EXPECT_EQ(height(e, o, 1), frozen) << "no longer driven, and borders are not integrated";
    cmd("duration", 0, 500);
    EXPECT_EQ(f->waving, 1);
    stepAt(f, 3200);  // sets the end to 3700 and drives again
    EXPECT_EQ(f->endTime, 3700u);
    EXPECT_NE(height(e, o, 1), frozen);
    stepAt(f, 3701);
    EXPECT_EQ(f->waving, 0);
}

TEST_F(Fluid, OnlyTheGridIsStepped) {
    // 4,000 vertices: a 63 x 63 grid; the 31 beyond it keep their heights.
    int o = addGridObject(e, 63, 4000);
    setHeight(e, o, 3990, 7);
    int f = newFluid(o);
    EXPECT_EQ(e->fluids[f]->gridSize, 63);
    cmd("active", float(f), 1);
    cmd("addimpulse", float(f), 30, 30, 5, 3);
    for (uint32_t t = 1000; t <= 1200; t += 10) stepAt(e->fluids[f], t);
    EXPECT_EQ(height(e, o, 3990), 7.0f);
    EXPECT_NE(height(e, o, 30 * 63 + 31), 0.0f);
}

TEST_F(Fluid, GridPositionsOutsideTheGridAreIgnored) {
    cFluide* f = activeFluid(5);
    int o = f->object;
    const int positions[][2] = {{-1, 2}, {2, -1}, {5, 0}, {0, 5}, {1, 7}, {-3, -3}, {2147483647, 2}};
    for (const auto& p : positions) {
        SCOPED_TRACE(std::to_string(p[0]) + ", " + std::to_string(p[1]));
        cmd("addimpulse", 0, float(p[0]), float(p[1]), 5, 3);
        cmd("addperturb", 0, float(p[0]), float(p[1]), 9);
    }
    for (const FluidCell& c : f->cells) EXPECT_EQ(c.driven, 0);
    EXPECT_TRUE(surfaceAtRest(e, o));
}

TEST_F(Fluid, BindingIsRefusedForMissingObjectsMeshesAndGridsWithoutInnerVertices) {
    int small = addGridObject(e, 2);  // n = 2: no inner vertex
    int good = addGridObject(e, 4);
    struct Case {
        const char* what;
        int object, mesh;
    } cases[] = {{"empty slot", 9, 0}, {"no such mesh", good, 3}, {"negative mesh", good, -1}, {"n below 3", small, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        int f = newFluid(c.mesh == 0 ? c.object : 9);
        cFluide* fluid = e->fluids[f];
        cmd("defobj", float(f), float(c.object), float(c.mesh));
        EXPECT_EQ(fluid->defined, 0);
        EXPECT_TRUE(fluid->cells.empty());
        cmd("active", float(f), 1);
        cmd("addimpulse", float(f), 1, 1, 5, 3);
        cmd("addperturb", float(f), 1, 1, 5);
        cmd("sortfaces", float(f));
        cmd("update", float(f));
        e->tickNow += 20;
        fluid->update();
        // A later binding to a good mesh still takes.
        cmd("defobj", float(f), float(good), 0);
        EXPECT_EQ(fluid->defined, 1);
        EXPECT_EQ(fluid->gridSize, 4);
        destroyFluid(e, f);
    }
    EXPECT_TRUE(surfaceAtRest(e, small));
}

TEST_F(Fluid, ASecondDefobjHasNoEffect) {
    int a = addGridObject(e, 5);
    int b = addGridObject(e, 7);
    int f = newFluid(a);
    cmd("defobj", float(f), float(b), 0);
    EXPECT_EQ(e->fluids[f]->object, a);
    EXPECT_EQ(e->fluids[f]->gridSize, 5);
    // Bound normals start pointing up.
    EXPECT_EQ(e->objects[a]->meshes[0].normals[1], 1.0f);
}

TEST_F(Fluid, AnObjectDeletedOrReplacedMidAnimationIsNeverReadOutside) {
    cFluide* f = activeFluid(16);
    int o = f->object;
    cmd("addimpulse", 0, 8, 8, 5, 3);
    for (uint32_t t = 1010; t < 1100; t += 10) stepAt(f, t);
    deleteObject(e, o);
    stepAt(f, 1100);
    cmd("addperturb", 0, 8, 8, 1);
    cmd("sortfaces", 0);
    ASSERT_EQ(addGridObject(e, 4), o);  // a smaller mesh in the slot
    stepAt(f, 1200);
    cmd("addperturb", 0, 8, 8, 1);
    cmd("sortfaces", 0);
    EXPECT_TRUE(surfaceAtRest(e, o));
}

TEST_F(Fluid, ZeroWaveWeightIsRefused) {
    cFluide* f = activeFluid(5);
    cmd("waveweight", 0, 0);
    EXPECT_EQ(f->waveWeight, 0.0002f);
    cmd("waveweight", 0, 0.001f);
    EXPECT_EQ(f->waveWeight, 0.001f);
    cmd("addperturb", 0, 2, 2, 1);
    stepAt(f, 1010);
    EXPECT_NEAR(height(e, f->object, 12), -0.064f, 1e-6f) << "0.004 * (0.004 / 0.001) * -4";
}

TEST_F(Fluid, CommandsSetTheirFieldsAndTheGenericOnesAnswer) {
    int o = addGridObject(e, 4);
    int f = newFluid(o);
    ASSERT_EQ(f, 0);
    cFluide* fluid = e->fluids[f];
    EXPECT_EQ(fluid->active, 0);
    cmd("active", float(f), 0.5f);
    EXPECT_EQ(fluid->active, 1) << "any non-zero value switches a fluid on";
    int status = -1;
    dispatch(e, KindStatus, "cFluide", float(f), 0, 0, 0, 0, &status);
    EXPECT_EQ(status, 1);
    e->tickNow = 4000;
    cmd("speed", float(f), 30);
    EXPECT_EQ(fluid->interval, 30);
    EXPECT_EQ(fluid->nextStep, 4030u);
    cmd("wavetime", float(f), 0.01f);
    EXPECT_EQ(fluid->waveTime, 0.01f);
    cmd("addimpulse", float(f), 1, 2, 4, 6);
    const FluidCell& c = fluid->cells[1 * 4 + 2];
    EXPECT_EQ(c.driven, 1);
    EXPECT_EQ(c.amplitude, 4.0f);
    EXPECT_EQ(c.frequency, 6.0f);
    int result = 0;
    EXPECT_EQ(dispatch(e, KindFluid, "splash", float(f), 0, 0, 0, 0, &result), CommandUnrecognised);
    dispatch(e, KindDelete, "cFluide", float(f), 0, 0, 0, 0, &result);
    EXPECT_EQ(result, 1);
    EXPECT_EQ(e->fluidCount, 0);
    for (int i = 0; i < kTableSize; ++i) ASSERT_EQ(createFluid(e, o), i);
    EXPECT_EQ(newFluid(o), -1);
}

}  // namespace
