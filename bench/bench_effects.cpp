// Cost of each screen effect and of 64 read-back lens flares on the built-in
// scene at the demo's 1200 x 800: frames with the effect on and the same
// frames without it take turns, so both see the scene in the same states and
// a busy machine slows both alike. Reported as the ratio of median frame times.
//
// Usage: bench_effects [frames] [case]   (needs a display, e.g. Xvfb; a case
// runs only the effects whose name contains it)
#include <GL/gl.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <vector>

#include "app/engine_life.h"
#include "app/frame.h"
#include "assets/texture.h"
#include "bench_clock.h"
#include "core/engine.h"
#include "effects/bloom.h"
#include "effects/blur.h"
#include "effects/flare.h"
#include "effects/glow.h"
#include "platform/platform.h"
#include "scene/object.h"

namespace {

using namespace benchclock;

// One whole frame (start, scene, end with the swap), finished on the GPU.
double timedFrame(cEngine* e) {
    gTicks += 16;
    Clock::time_point t = Clock::now();
    runFrame(e);
    glFinish();
    return std::chrono::duration<double>(Clock::now() - t).count();
}

struct Case {
    const char* name;
    double goal;
    std::function<void(cEngine*, bool)> set;  // effect on or off
};

double measure(cEngine* e, const Case& c, int frames) {
    std::vector<double> on, off;
    for (int i = 0; i < 4; ++i) c.set(e, true), timedFrame(e), c.set(e, false), timedFrame(e);  // warm-up
    for (int i = 0; i < frames; ++i) {
        c.set(e, true);
        on.push_back(timedFrame(e));
        c.set(e, false);
        off.push_back(timedFrame(e));
    }
    double ratio = median(on) / median(off);
    printf("%-22s on %7.2f ms  off %7.2f ms  ratio %.3f  (goal: at most %.1f) %s\n", c.name, median(on) * 1000,
           median(off) * 1000, ratio, c.goal, ratio <= c.goal ? "met" : "NOT MET");
    return ratio;
}

// 64 free-standing flares in depth mode 2 over the room, in view of the
// demo camera, with glare and lens elements.
void addFlares(cEngine* e) {
    int glare = loadTexture(e, "Glare", GL_CLAMP);
    for (int i = 0; i < 64; ++i) {
        int slot = createFlare(e);
        if (slot < 0) return;
        cFlare* f = e->flares[slot];
        f->position[0] = -700.0f + 200.0f * float(i % 8);
        f->position[1] = 150.0f + 60.0f * float(i / 8);
        f->position[2] = -700.0f + 200.0f * float(i / 8);
        f->size = 60;
        f->color[0] = 1, f->color[1] = 0.9f, f->color[2] = 0.7f;
        f->addTexture(glare);
        f->lensIntensity = 0;  // the glares and their read-back; lens flares are measured below
        f->setDepthMode(2);
    }
}

}  // namespace

int main(int argc, char** argv) {
    int frames = argc > 1 ? atoi(argv[1]) : 60;
    if (frames <= 0) {
        fprintf(stderr, "usage: bench_effects [frames]\n");
        return 2;
    }
    platform::setClock(ticks, sleepTicks);
    StartOptions options;
    options.placement = {0, 0, 800, 1200};
    options.hidden = true;
    if (!startEngine(options)) {
        fprintf(stderr, "bench_effects: no engine (is DISPLAY set?)\n");
        return 1;
    }
    cEngine* e = gEngine;
    e->vsync = 0;
    platform::setSwapInterval(0);
    e->wantFps = 1000;
    createBlur(e);
    createGlow(e);
    createBloom(e);
    addFlares(e);
    // The room has no light maps of its own: the floor gets its panel as one,
    // so the glow has something to spread.
    if (e->objects[0])
        for (Mesh& m : e->objects[0]->meshes)
            for (MeshPart& p : m.parts) p.lightmap = p.baseTexture;
    printf("built-in scene: %d objects, %dx%d window, %d frame pairs per effect\n", e->objectCount, e->width,
           e->height, frames);

    const Case cases[] = {
        {"blur", 1.5, [](cEngine* en, bool on) { en->blur->active = on; }},
        {"glow", 1.5, [](cEngine* en, bool on) { en->glow->active = on; }},
        {"bloom (scene mode)", 1.5,
         [](cEngine* en, bool on) {
             en->bloom->fullScreen = 0;
             en->bloom->setActive(on);
         }},
        {"bloom (full-screen)", 1.5,
         [](cEngine* en, bool on) {
             en->bloom->fullScreen = 1;
             en->bloom->setActive(on);
         }},
        {"64 flares, depth mode 2", 1.3,
         [](cEngine* en, bool on) {
             for (int i = 0; i < en->flareCount; ++i)
                 if (en->flares[i]) en->flares[i]->active = on;
         }},
    };
    int missed = 0;
    const char* only = argc > 2 ? argv[2] : nullptr;
    for (const Case& c : cases)
        if (!only || strstr(c.name, only)) missed += measure(e, c, frames) > c.goal;
    shutdownEngine();
    return missed == 0 ? 0 : 3;
}
