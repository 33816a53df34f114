// Boxes of the demonstration scene that pass through the floor, over many
// seeds. Each seed builds the scene as start-up does and simulates it on
// virtual time in 16 ms passes, as the demo runs at 60 frames a second. A box
// has passed through when its centre crosses the floor slab's bottom face
// within one pass while well inside the floor's edges (a box that size cannot
// fall past the floor there; pressed into the slab and pushed back up, it has
// not passed). Boxes that leave the room over an open edge also end up below
// the floor, and some drift back under it as they fall: they are counted
// apart ("under at the end"), as a check of end positions alone sees them.
// Every seed runs twice: once with the sweep that stops fast boxes at
// surfaces switched off (the baseline) and once as the engine runs. Prints
// every seed with a box through or under the floor, then the totals.
//
// Usage: bench_tunnel [seeds] [seconds] [first seed]   (default 1000 10 1;
//        needs a display, e.g. Xvfb)
#include <btBulletDynamicsCommon.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "app/engine_life.h"
#include "core/engine.h"
#include "physics/builtin_scene.h"
#include "physics/world.h"
#include "platform/platform.h"
#include "scene/object.h"

namespace {

uint32_t virtualNow = 100000;
uint32_t ticks() { return virtualNow; }
void sleepFor(uint32_t ms) { virtualNow += ms; }

void removeObjects(cEngine* e) {
    for (int i = 0; i < e->objectCount; ++i)
        if (e->objects[i]) deleteObject(e, i);
}

struct Lost {
    int through = 0;      // crossed the slab's bottom well inside its edges
    int underAtEnd = 0;   // below the top and within the edges at the end
};

constexpr float kTop = 20.0f;       // the floor slab's top face
constexpr float kBottom = -20.0f;   // and its bottom face
constexpr float kInside = 950.0f;   // |x|, |z| well inside the 1000 edge

Lost lostBoxes(cEngine* e, uint32_t seed, int seconds, bool sweep) {
    // A fresh world for every run, as at start-up: a reused one keeps its
    // broadphase history, and the same seed would not give the same run.
    removeObjects(e);
    destroyWorld(e);
    createWorld(e, 0, -10, 0);
    srand(seed);
    buildBuiltinScene(e);
    for (int i = 0; i < e->objectCount; ++i) {
        cObject* o = e->objects[i];
        if (!sweep && o && o->body && !o->isStatic) o->body->setCcdMotionThreshold(0);
    }
    std::vector<bool> through(size_t(e->objectCount), false);
    std::vector<float> previous(size_t(e->objectCount), 0.0f);
    for (int i = 0; i < e->objectCount; ++i)
        if (e->objects[i]) previous[size_t(i)] = e->objects[i]->position[1];
    gStepClock = StepClock();
    for (int pass = 0; pass < seconds * 1000 / 16; ++pass) {
        virtualNow += 16;  // loop passes of a 60 Hz frame rate, as the demo runs
        stepWorld(e);
        for (int i = 0; i < e->objectCount; ++i) {
            cObject* o = e->objects[i];
            if (!o || !o->body || o->isStatic) continue;
            btVector3 p = o->body->getWorldTransform().getOrigin();
            bool inside = std::fabs(p.x()) < kInside && std::fabs(p.z()) < kInside;
            bool crossed = previous[size_t(i)] >= kBottom && p.y() < kBottom;
            previous[size_t(i)] = p.y();
            if (inside && crossed && !through[size_t(i)]) {
                through[size_t(i)] = true;
                if (getenv("TUNNEL_DEBUG"))
                    fprintf(stderr, "seed %u box %d through at pass %d: %.1f %.1f %.1f\n", seed, i, pass, p.x(),
                            p.y(), p.z());
            }
        }
    }
    Lost lost;
    for (int i = 0; i < e->objectCount; ++i) {
        cObject* o = e->objects[i];
        if (!o || !o->body || o->isStatic) continue;
        btVector3 p = o->body->getWorldTransform().getOrigin();
        bool overFloor = std::fabs(p.x()) < 1000.0f && std::fabs(p.z()) < 1000.0f;
        lost.through += through[size_t(i)];
        lost.underAtEnd += overFloor && p.y() <= kTop;
    }
    return lost;
}

}  // namespace

int main(int argc, char** argv) {
    int seeds = argc > 1 ? atoi(argv[1]) : 1000;
    int seconds = argc > 2 ? atoi(argv[2]) : 10;
    uint32_t first = argc > 3 ? uint32_t(strtoul(argv[3], nullptr, 10)) : 1;
    if (seeds < 1) seeds = 1;
    if (seconds < 1) seconds = 1;
    StartOptions options;
    options.placement = {0, 0, 96, 128};
    options.hidden = true;
    options.builtinScene = false;
    if (!startEngine(options)) {
        fprintf(stderr, "bench_tunnel: the engine could not start (is DISPLAY set?)\n");
        shutdownEngine();
        return 1;
    }
    cEngine* e = gEngine;
    platform::setClock(ticks, sleepFor);

    long throughWithout = 0, throughWith = 0, underWithout = 0, underWith = 0;
    int seedsWithout = 0, seedsWith = 0;
    printf("seed        through (no sweep)  through (sweep)  under at end (no sweep)  under at end (sweep)\n");
    int n = 0;
    for (; n < seeds; ++n) {
        // A termination signal arrives as a close request: the run ends early, with its totals.
        platform::Event event;
        while (platform::pollEvent(&event))
            if (event.type == platform::EventClose) e->running = 0;
        if (!e->running) break;
        uint32_t seed = first + uint32_t(n);
        Lost without = lostBoxes(e, seed, seconds, false);
        Lost with = lostBoxes(e, seed, seconds, true);
        throughWithout += without.through, throughWith += with.through;
        underWithout += without.underAtEnd, underWith += with.underAtEnd;
        seedsWithout += without.through > 0, seedsWith += with.through > 0;
        if (without.through || with.through || without.underAtEnd || with.underAtEnd)
            printf("%-10u  %18d  %15d  %23d  %20d\n", seed, without.through, with.through, without.underAtEnd,
                   with.underAtEnd);
        fflush(stdout);
    }
    platform::setClock(nullptr, nullptr);
    removeObjects(e);
    shutdownEngine();

    seeds = n > 0 ? n : 1;
    printf("%d seeds, %d simulated seconds each, 256 boxes per seed\n", n, seconds);
    printf("through the floor without sweep: %ld boxes in %d seeds (%.3f per seed)\n", throughWithout, seedsWithout,
           double(throughWithout) / seeds);
    printf("through the floor with sweep:    %ld boxes in %d seeds (%.3f per seed)\n", throughWith, seedsWith,
           double(throughWith) / seeds);
    printf("under the floor at the end, fallen off an open edge: %ld without sweep, %ld with\n", underWithout,
           underWith);
    // The goal: no box through the floor with the sweep. 3: missed, as every benchmark.
    printf("goal: no box through the floor with the sweep: %s\n", throughWith == 0 ? "met" : "NOT MET");
    return throughWith == 0 ? 0 : 3;
}
