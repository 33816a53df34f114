// Stencil shadow costs.
// 1. Face adjacency: the sorted search on parts of 15,000 and 60,000
//    triangles (the growth between them), and against the pair-by-pair
//    reference search on a smaller part, where the reference still finishes.
// 2. A frame of the built-in scene at 1200x800 with a shadow on each of the
//    256 boxes against the same frame without shadows, taking turns frame by
//    frame. The boxes move every frame, so every volume is built again every
//    shadowed frame. Measured with the room's own light, then with the light
//    of tools/examples/shadows.txt.
//
// Usage: bench_shadow [frames [width height]]   (needs a display, e.g. Xvfb)
// A smaller frame than 1200x800 shows how much of the cost is filling
// pixels (the volumes' long quads) rather than work per shadow. On llvmpipe
// almost all of the extra time is the two counting draws of each volume:
// rebuilding the lists every frame, the per-volume state changes and
// one-pass two-sided counting each made no difference that outlasts the
// noise of a shared machine.
#include <GL/gl.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <vector>

#include "app/engine_life.h"
#include "app/frame.h"
#include "assets/mesh.h"
#include "bench_clock.h"
#include "command/dispatch.h"
#include "core/engine.h"
#include "effects/shadow.h"
#include "effects/shadow_adjacency.h"
#include "lighting/light.h"
#include "physics/world.h"
#include "platform/platform.h"
#include "scene/object.h"

namespace {

using namespace benchclock;

double seconds(Clock::time_point since) { return std::chrono::duration<double>(Clock::now() - since).count(); }

// A bumpy height field of nx x ny quads, two triangles each, shared vertices.
Mesh gridMesh(int nx, int ny) {
    Mesh m;
    for (int y = 0; y <= ny; ++y)
        for (int x = 0; x <= nx; ++x) {
            m.positions.push_back(float(x));
            m.positions.push_back(float(y));
            m.positions.push_back(std::sin(float(x) * 0.3f) * std::cos(float(y) * 0.2f));
        }
    m.vertexCount = (nx + 1) * (ny + 1);
    MeshPart p;
    for (int y = 0; y < ny; ++y)
        for (int x = 0; x < nx; ++x) {
            uint16_t a = uint16_t(y * (nx + 1) + x), b = uint16_t(a + 1), c = uint16_t(a + nx + 1), d = uint16_t(c + 1);
            p.indices.insert(p.indices.end(), {a, b, d, a, d, c});
        }
    p.faceCount = 2 * nx * ny;
    m.parts.push_back(p);
    m.partCount = 1;
    return m;
}

// Median seconds of `runs` builds from a fresh table.
double timeBuild(const Mesh& m, void (*build)(const Mesh&, MeshPart&), int runs) {
    std::vector<double> t;
    for (int i = 0; i < runs; ++i) {
        MeshPart p = m.parts[0];
        Clock::time_point start = Clock::now();
        build(m, p);
        t.push_back(seconds(start));
    }
    return median(t);
}

void adjacencyBench() {
    Mesh small = gridMesh(30, 50), quarter = gridMesh(75, 100), full = gridMesh(150, 200);
    int nSmall = small.parts[0].faceCount, nQuarter = quarter.parts[0].faceCount, nFull = full.parts[0].faceCount;
    double fastSmall = timeBuild(small, buildPartAdjacency, 9);
    double slowSmall = timeBuild(small, buildPartAdjacencyReference, 3);
    double fastQuarter = timeBuild(quarter, buildPartAdjacency, 7);
    double fastFull = timeBuild(full, buildPartAdjacency, 5);
    printf("adjacency, sorted search: %6d triangles %8.2f ms\n", nQuarter, fastQuarter * 1000);
    printf("adjacency, sorted search: %6d triangles %8.2f ms  (growth x%.2f for x%.0f triangles; "
           "n log n gives about x%.1f, n^2 x%.0f)\n",
           nFull, fastFull * 1000, fastFull / fastQuarter, double(nFull) / nQuarter,
           (double(nFull) * std::log2(double(nFull))) / (double(nQuarter) * std::log2(double(nQuarter))),
           double(nFull) * nFull / (double(nQuarter) * nQuarter));
    printf("adjacency, %d triangles: sorted %.2f ms, pair-by-pair reference %.1f ms: %.0f times faster\n", nSmall,
           fastSmall * 1000, slowSmall * 1000, slowSmall / fastSmall);
    double slowFull = slowSmall * (double(nFull) / nSmall) * (double(nFull) / nSmall);
    printf("  the reference on %d triangles would take about %.0f s (quadratic from the %d-triangle run): "
           "about %.0f times the sorted search\n",
           nFull, slowFull, nSmall, slowFull / fastFull);
}

// Processor time of the whole process, the driver's rasteriser threads
// included: on a machine shared with other work it varies far less than the
// wall clock.
double processSeconds() {
    timespec t = {};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// One full engine frame; wall seconds, and processor seconds in `cpu`.
double frame(cEngine* e, double* cpu) {
    gTicks += 16;  // one fixed physics step per frame, as at 60 frames per second
    Clock::time_point start = Clock::now();
    double cpuStart = processSeconds();
    glViewport(0, 0, e->width, e->height);
    if (!frameStart(e)) return -1;
    drawScene(e);
    frameEnd(e);
    glFinish();
    *cpu = processSeconds() - cpuStart;
    return seconds(start);
}

// True when the shadowed frame met its goal.
bool framePhase(cEngine* e, const char* label, int frames) {
    std::vector<double> shadowed, plain, shadowedCpu, plainCpu;
    int triangles[2] = {0, 0};
    for (int i = -5; i < frames; ++i) {  // five rounds of warm-up
        double sc = 0, pc = 0;
        e->stencilEffects = 1;
        double s = frame(e, &sc);
        triangles[0] = e->drawnCount;
        e->stencilEffects = 0;
        double p = frame(e, &pc);
        triangles[1] = e->drawnCount;
        if (i >= 0 && s > 0 && p > 0) {
            shadowed.push_back(s), plain.push_back(p);
            shadowedCpu.push_back(sc), plainCpu.push_back(pc);
        }
    }
    e->stencilEffects = 1;
    double ms = median(shadowed) * 1000, mp = median(plain) * 1000;
    bool met = mp > 0 && ms / mp <= 2.0;
    printf("%s: shadowed %.1f ms (%d triangles and volume quads), plain %.1f ms (%d triangles): "
           "x%.2f (goal: at most x2.00: %s), %zu frames each\n",
           label, ms, triangles[0], mp, triangles[1], mp > 0 ? ms / mp : 0, met ? "met" : "NOT MET", shadowed.size());
    double cs = median(shadowedCpu) * 1000, cp = median(plainCpu) * 1000;
    printf("%s  processor time, all threads: shadowed %.1f ms, plain %.1f ms: x%.2f\n", label, cs, cp,
           cp > 0 ? cs / cp : 0);
    return met;
}

int frameBench(int frames, int16_t width, int16_t height) {
    platform::setClock(ticks, sleepTicks);
    StartOptions options;
    options.placement = {0, 0, height, width};
    options.hidden = true;
    if (!startEngine(options)) {
        fprintf(stderr, "bench_shadow: no engine (is DISPLAY set?)\n");
        return 1;
    }
    cEngine* e = gEngine;
    e->vsync = 0;
    platform::setSwapInterval(0);
    e->wantFps = 1000;
    if (e->objectCount < 259 || e->objects[3]->meshCount == 0) {
        fprintf(stderr, "bench_shadow: the data folder holds no demo models\n");
        shutdownEngine();
        return 1;
    }
    int result = 0;
    for (int box = 3; box < 259; ++box) {
        int slot = createShadow(e, box, -1);
        dispatch(e, KindShadow, "active", float(slot), 0, 0, 0, 0, &result);
    }
    printf("built-in scene, %dx%d, %d shadows\n", e->width, e->height, e->shadowCount);
    bool met = framePhase(e, "room's light          ", frames);
    dispatch(e, KindLight, "position", 0, 900, 3500, -1800, 0, &result);
    met = framePhase(e, "light of shadows.txt  ", frames) && met;
    shutdownEngine();
    return met ? 0 : 3;  // 3: a goal missed, as every benchmark
}

}  // namespace

int main(int argc, char** argv) {
    int frames = argc > 1 ? atoi(argv[1]) : 60;
    int width = argc > 3 ? atoi(argv[2]) : 1200, height = argc > 3 ? atoi(argv[3]) : 800;
    if (frames <= 0 || width < 64 || height < 64 || width > 4096 || height > 4096) {
        fprintf(stderr, "usage: bench_shadow [frames [width height]]\n");
        return 2;
    }
    adjacencyBench();
    return frameBench(frames, int16_t(width), int16_t(height));
}
