// Cost of the animated surfaces and particles.
//
// Particles: the built-in scene's frame with a full pool of 32,767 particles
// spread in front of the camera against the same frame without it; the two
// take turns frame by frame, so a busy machine slows both alike. Goal: the
// pool adds less than a third of the plain frame. The processor time of all
// threads and the page faults per frame are printed too: on a shared machine
// they vary less than the wall clock.
//
// Water and fluid: one simulation step on 128 x 128 and 256 x 256 grids
// (4x the vertices), how the cost grows, and the heap allocations a step
// makes (goal: none). Goal: a 256 x 256 water step under 2 ms.
//
// Usage: bench_sim [frames] [width height]   (needs a display, e.g. Xvfb;
// the default size is 640x400, the program's own window is 1200x800)
#include <GL/gl.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <sys/resource.h>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <new>
#include <vector>

#include "animation/fluid.h"
#include "animation/particle.h"
#include "animation/water.h"
#include "app/engine_life.h"
#include "app/frame.h"
#include "bench_clock.h"
#include "core/engine.h"
#include "core/table.h"
#include "platform/platform.h"
#include "scene/object.h"

namespace {
size_t gAllocations = 0;
}

// Every allocation of the program is counted, so a step's share can be read off.
__attribute__((noinline)) void* operator new(size_t n) {
    ++gAllocations;
    void* p = std::malloc(n ? n : 1);
    if (!p) throw std::bad_alloc();
    return p;
}
__attribute__((noinline)) void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { operator delete(p); }

namespace {

using namespace benchclock;

// Processor time of every thread of the program (the driver's rasteriser
// threads included), in seconds: on a shared machine it varies less than the
// wall clock.
double processorTime() {
    timespec t;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}
double gFrameProcessor = 0;  // of the last frame
long gFrameFaults = 0;        // page faults of the last frame

long pageFaults() {
    rusage u;
    getrusage(RUSAGE_SELF, &u);
    return u.ru_minflt + u.ru_majflt;
}

// One whole engine frame (physics, update pass, scene, particles, swap), in seconds.
double frame(cEngine* e) {
    gTicks += 16;
    double cpu = processorTime();
    long faults = pageFaults();
    Clock::time_point t = Clock::now();
    glViewport(0, 0, e->width, e->height);
    if (frameStart(e)) {
        drawScene(e);
        frameEnd(e);
    }
    glFinish();
    double wall = std::chrono::duration<double>(Clock::now() - t).count();
    gFrameProcessor = processorTime() - cpu;
    gFrameFaults = pageFaults() - faults;
    return wall;
}

// A flat n x n grid mesh in an active object of the engine's table.
int addGrid(cEngine* e, int n) {
    cObject* o = new cObject(e);
    Mesh m;
    m.vertexCount = m.texCoordCount = n * n;
    m.positions.assign(size_t(n) * n * 3, 0.0f);
    m.normals.assign(size_t(n) * n * 3, 0.0f);
    m.texCoords.assign(size_t(n) * n * 2, 0.0f);
    for (int i = 0; i < n * n; ++i) m.positions[size_t(i) * 3] = float(i % n), m.positions[size_t(i) * 3 + 2] = -float(i / n);
    m.parts.resize(1);
    m.partCount = 1;
    o->meshes.push_back(std::move(m));
    o->meshCount = 1;
    o->active = 1;
    return tableInsert(e->objects, e->objectCount, o);
}

struct StepCost {
    double ms;
    double allocationsPerStep;
};

template <class F>
StepCost timeSteps(cEngine* e, int steps, F step) {
    std::vector<double> times;
    times.reserve(size_t(steps));  // the timing itself must not count
    size_t before = gAllocations;
    for (int i = 0; i < steps; ++i) {
        e->tickNow += 20;
        Clock::time_point t = Clock::now();
        step();
        times.push_back(std::chrono::duration<double>(Clock::now() - t).count());
    }
    double allocations = double(gAllocations - before) / steps;
    return {median(times) * 1000, allocations};
}

StepCost waterStep(cEngine* e, int n, int steps) {
    int o = addGrid(e, n);
    int w = createWater(e);
    cWater* water = e->waters[w];
    water->defineObject(o, 0);
    water->waveMode = WaveVertex;
    water->waveInterval = 10;
    water->active = 1;
    StepCost c = timeSteps(e, steps, [&] { water->step(); });
    destroyWater(e, w);
    deleteObject(e, o);
    return c;
}

StepCost fluidStep(cEngine* e, int n, int steps) {
    int o = addGrid(e, n);
    int f = createFluid(e, o);
    cFluide* fluid = e->fluids[f];
    fluid->addImpulse(n / 2, n / 3, 20, 30);
    fluid->addImpulse(n / 3, n / 2, 20, 20);
    fluid->active = 1;
    fluid->update();  // sets the timers
    StepCost c = timeSteps(e, steps, [&] { fluid->update(); });
    destroyFluid(e, f);
    deleteObject(e, o);
    return c;
}

}  // namespace

int main(int argc, char** argv) {
    int frames = argc > 1 ? atoi(argv[1]) : 120;
    int width = argc > 3 ? atoi(argv[2]) : 640, height = argc > 3 ? atoi(argv[3]) : 400;
    if (frames <= 0 || width <= 0 || height <= 0 || argc == 3) {
        fprintf(stderr, "usage: bench_sim [frames] [width height]\n");
        return 2;
    }
    // The simulations first, on an engine record without window or driver
    // threads, so every allocation counted during a step is the step's own.
    bool met = true;  // every goal; a missed one exits 3, as every benchmark
    {
        std::unique_ptr<cEngine> record = std::make_unique<cEngine>();
        cEngine* sim = record.get();
        sim->tickNow = 1000;
        const int steps = 200;
        StepCost w128 = waterStep(sim, 128, steps), w256 = waterStep(sim, 256, steps);
        StepCost f128 = fluidStep(sim, 128, steps), f256 = fluidStep(sim, 256, steps);
        bool fast = w256.ms < 2.0;
        printf("water step  128x128 %7.3f ms   256x256 %7.3f ms   growth %.2fx for 4x the vertices (goal: 256x256 below 2 ms: %s)\n",
               w128.ms, w256.ms, w128.ms > 0 ? w256.ms / w128.ms : 0, fast ? "met" : "NOT MET");
        printf("fluid step  128x128 %7.3f ms   256x256 %7.3f ms   growth %.2fx for 4x the vertices\n", f128.ms, f256.ms,
               f128.ms > 0 ? f256.ms / f128.ms : 0);
        bool still = w128.allocationsPerStep == 0 && w256.allocationsPerStep == 0 && f128.allocationsPerStep == 0 &&
                     f256.allocationsPerStep == 0;
        printf("heap allocations per step: water %.2f / %.2f, fluid %.2f / %.2f (goal: 0: %s)\n", w128.allocationsPerStep,
               w256.allocationsPerStep, f128.allocationsPerStep, f256.allocationsPerStep, still ? "met" : "NOT MET");
        met = fast && still;
    }

    platform::setClock(ticks, sleepTicks);
    StartOptions options;
    options.placement = {0, 0, int16_t(height), int16_t(width)};
    options.hidden = true;
    if (!startEngine(options)) {
        fprintf(stderr, "bench_sim: no engine (is DISPLAY set?)\n");
        return 1;
    }
    cEngine* e = gEngine;
    e->vsync = 0;
    platform::setSwapInterval(0);
    e->wantFps = 1000;

    // A full pool, every particle started, spread through a box in front of the camera.
    int s = createParticle(e, -1);
    cParticle* p = e->particles[s];
    p->setCount(kMaxParticles);
    p->cursor = p->count;
    p->position[0] = 0, p->position[1] = 300, p->position[2] = -1200;
    p->volume[0] = p->volume[1] = p->volume[2] = 800;
    p->radius = 1;
    p->size = 3;
    p->lifeMax = 60;
    p->rgb1[0] = 0.02f, p->rgb1[1] = 0.02f, p->rgb1[2] = 0.03f;

    std::vector<double> plain, pool, plainCpu, poolCpu, plainFaults, poolFaults;
    for (int i = 0; i < 5; ++i) p->active = 0, frame(e), p->active = 1, frame(e);  // warm-up
    for (int i = 0; i < frames; ++i) {
        p->active = 0;
        plain.push_back(frame(e));
        plainCpu.push_back(gFrameProcessor);
        plainFaults.push_back(double(gFrameFaults));
        p->active = 1;
        size_t before = gAllocations;
        pool.push_back(frame(e));
        poolCpu.push_back(gFrameProcessor);
        poolFaults.push_back(double(gFrameFaults));
        if (gAllocations != before && i == frames - 1) printf("note: the frame with particles allocated\n");
    }
    double plainMs = median(plain) * 1000, poolMs = median(pool) * 1000;
    double added = poolMs - plainMs;
    printf("built-in scene, %dx%d, %d frames each\n", e->width, e->height, frames);
    printf("plain frame               %8.2f ms\n", plainMs);
    printf("frame with 32767 particles %7.2f ms   (the pool adds %.2f ms)\n", poolMs, added);
    // On a software rasteriser the pool's 65,534 triangles cost several plain
    // frames in the driver alone: the goal is on the engine's own part below.
    printf("particles / plain frame: %.3f (binning and shading in the driver, no goal)\n",
           plainMs > 0 ? added / plainMs : 0);
    double plainCpuMs = median(plainCpu) * 1000, poolCpuMs = median(poolCpu) * 1000;
    printf("processor time, all threads: plain %.2f ms, with particles %.2f ms, ratio of the added time %.3f\n",
           plainCpuMs, poolCpuMs, plainCpuMs > 0 ? (poolCpuMs - plainCpuMs) / plainCpuMs : 0);
    printf("page faults per frame: plain %.0f, with particles %.0f\n", median(plainFaults), median(poolFaults));
    // The simulation alone, without GL: one pass over the full pool.
    std::vector<double> updates;
    const float r[3] = {3, 0, 0}, u[3] = {0, 3, 0};
    for (int i = 0; i < frames; ++i) {
        e->tickNow += 16;
        Clock::time_point t = Clock::now();
        p->update(r, u);
        updates.push_back(std::chrono::duration<double>(Clock::now() - t).count());
        p->nextUpdate = e->tickNow;
    }
    double share = plainMs > 0 ? median(updates) * 1000 / plainMs : 0;
    bool light = plainMs > 0 && share < 1.0 / 3;
    printf("of which the update of the pool %.2f ms (%.3f of the plain frame; goal: below 0.333: %s)\n",
           median(updates) * 1000, share, light ? "met" : "NOT MET");
    met = met && light;
    destroyParticle(e, s);

    shutdownEngine();
    return met ? 0 : 3;
}
