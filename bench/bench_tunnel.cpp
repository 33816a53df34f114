// Boxes of the demonstration scene that fall through the floor, over many
// seeds. Each seed builds the scene as start-up does and simulates it on
// virtual time in 16 ms passes, as the demo runs at 60 frames a second; a
// box that ends up below the floor's top while over the floor went through it
// (boxes that leave over an open edge of the room are not counted). Every
// seed runs twice: once with the sweep that stops fast boxes at surfaces
// switched off (the baseline) and once as the engine runs. Prints every seed
// that lost a box, then the totals.
//
// Usage: bench_tunnel [seeds] [seconds] [first seed]   (default 1000 10 1;
//        needs a display, e.g. Xvfb)
#include <btBulletDynamicsCommon.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>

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

// Boxes lost through the floor after `seconds` of simulation.
int lostBoxes(cEngine* e, uint32_t seed, int seconds, bool sweep) {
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
    gStepClock = StepClock();
    for (int pass = 0; pass < seconds * 1000 / 16; ++pass) {
        virtualNow += 16;  // loop passes of a 60 Hz frame rate, as the demo runs
        stepWorld(e);
    }
    int lost = 0;
    for (int i = 0; i < e->objectCount; ++i) {
        cObject* o = e->objects[i];
        if (!o || !o->body || o->isStatic) continue;
        btVector3 p = o->body->getWorldTransform().getOrigin();
        bool overFloor = std::fabs(p.x()) < 1000.0f && std::fabs(p.z()) < 1000.0f;
        if (overFloor && p.y() <= 20.0f) {
            ++lost;
            if (getenv("TUNNEL_DEBUG"))
                fprintf(stderr, "seed %u box %d at %.1f %.1f %.1f\n", seed, i, p.x(), p.y(), p.z());
        }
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

    long lostWithout = 0, lostWith = 0;
    int seedsWithout = 0, seedsWith = 0;
    printf("seed        lost without sweep  lost with sweep\n");
    for (int n = 0; n < seeds; ++n) {
        uint32_t seed = first + uint32_t(n);
        int without = lostBoxes(e, seed, seconds, false);
        int with = lostBoxes(e, seed, seconds, true);
        lostWithout += without, lostWith += with;
        seedsWithout += without > 0, seedsWith += with > 0;
        if (without || with) printf("%-10u  %18d  %15d\n", seed, without, with);
        fflush(stdout);
    }
    platform::setClock(nullptr, nullptr);
    removeObjects(e);
    shutdownEngine();

    printf("%d seeds, %d simulated seconds each, 256 boxes per seed\n", seeds, seconds);
    printf("without sweep: %ld boxes lost, %d seeds lost at least one (%.2f boxes per seed)\n", lostWithout,
           seedsWithout, double(lostWithout) / seeds);
    printf("with sweep:    %ld boxes lost, %d seeds lost at least one (%.2f boxes per seed)\n", lostWith, seedsWith,
           double(lostWith) / seeds);
    return lostWith == 0 ? 0 : 1;
}
