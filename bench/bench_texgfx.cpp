// Cost of render to texture in the built-in scene: one live cube-map
// reflection (six renders from a ball into its cube map) and one 512 x 512
// flat render per frame, against the same frames without them. The
// reference for the reflection is the plain scene drawn six times from the
// ball's position into an off-screen target of the cube face's size, without
// the copies: the reflection should cost no more than those six views.
// Frame kinds take turns frame by frame, so all see the scene in the same
// states and a busy machine slows them alike.
//
// Usage: bench_texgfx [rounds]   (needs a display, e.g. Xvfb)
#include <GL/gl.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "app/engine_life.h"
#include "app/frame.h"
#include "assets/cube_map.h"
#include "assets/texture.h"
#include "bench_clock.h"
#include "core/camera.h"
#include "core/engine.h"
#include "core/framebuffer.h"
#include "effects/texgfx.h"
#include "platform/platform.h"
#include "scene/object.h"

namespace {

using namespace benchclock;

// The scene six times from the ball's centre, as the cube render draws it.
void sixPlainViews(cEngine* e, const cObject* ball, RenderTarget* target, int side) {
    static const float faceAngles[6][3] = {{180, -90, 0}, {180, 90, 0}, {-90, 0, 0},
                                           {90, 0, 0},    {180, 0, 0},  {180, 180, 0}};
    float t[3], r[3], fov = e->fov;
    int w = e->width, h = e->height;
    for (int i = 0; i < 3; ++i) t[i] = e->camTranslation[i], r[i] = e->camRotation[i];
    resizeView(e, side, side, 0);
    setPerspective(e, e->nearPlane, e->farPlane, 90);
    bindRenderTarget(target);
    glViewport(0, 0, side, side);
    for (int face = 0; face < 6; ++face) {
        markViewChanged(e);
        for (int i = 0; i < 3; ++i) {
            e->camTranslation[i] = -ball->position[i];
            e->camRotation[i] = faceAngles[face][i];
        }
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
        loadViewTransform(e);
        readBackView(e);
        renderSceneView(e);
    }
    unbindRenderTarget(target);
    for (int i = 0; i < 3; ++i) e->camTranslation[i] = t[i], e->camRotation[i] = r[i];
    resizeView(e, w, h, 0);
    setPerspective(e, e->nearPlane, e->farPlane, fov);
}

enum Kind { Plain, Cube, Flat, Both, SixViews, KindCount };
const char* const kNames[KindCount] = {"plain frame", "+ cube reflection", "+ 512x512 flat render",
                                       "+ both", "+ six plain views"};

}  // namespace

int main(int argc, char** argv) {
    int rounds = argc > 1 ? atoi(argv[1]) : 40;
    if (rounds < 3) rounds = 3;
    platform::setClock(ticks, sleepTicks);
    StartOptions options;
    options.hidden = true;
    options.placement = {0, 0, 600, 800};
    if (!startEngine(options)) {
        fprintf(stderr, "bench_texgfx: no engine (is DISPLAY set?)\n");
        return 1;
    }
    cEngine* e = gEngine;

    // The ball in the middle of the room with the shared cube map as its
    // reflection; a monitor panel with a 512 x 512 texture of its own.
    int ballSlot = createObject(e, "sphere");
    int panelSlot = createObject(e, "cube");
    int cubeMap = loadCubeMap(e, "CUBEMAP", true);
    std::vector<uint8_t> black(512 * 512 * 3, 0);
    int screen = createBufferTexture(e, black.data(), 512, 512, GL_CLAMP);
    if (ballSlot < 0 || panelSlot < 0 || cubeMap == 0 || screen == 0) {
        fprintf(stderr, "bench_texgfx: the sphere, cube or sky cube map is missing from the data folder\n");
        shutdownEngine();
        return 1;
    }
    cObject* ball = e->objects[ballSlot];
    ball->scaleObject(3, 3, 3);
    ball->position[1] = 900;
    updatePlacement(ball);
    ball->unlit = 1;
    ball->setTextureSlot(screen, 1);
    ball->active = 1;
    cObject* panel = e->objects[panelSlot];
    panel->position[1] = 1200;
    panel->position[2] = 800;
    updatePlacement(panel);
    panel->unlit = 1;
    panel->setPartTexture(0, 0, screen);
    panel->active = 1;

    int cubeSlot = createTexgfx(e, 0);
    int flatSlot = createTexgfx(e, 0);
    cTexgfx* cube = e->texgfxs[cubeSlot];
    cTexgfx* flat = e->texgfxs[flatSlot];
    cube->object = ballSlot, cube->target = 999, cube->rendering = 1, cube->renderInterval = 0;
    flat->object = panelSlot, flat->target = 1000 + screen, flat->rendering = 1, flat->renderInterval = 0;
    flat->cameraPosition[1] = -3000, flat->cameraAngles[0] = 90;
    int side = e->textures[cubeMap].width;
    RenderTarget six;
    if (!createRenderTarget(e, &six, side, side)) {
        fprintf(stderr, "bench_texgfx: no framebuffer objects\n");
        shutdownEngine();
        return 1;
    }

    std::vector<double> seconds[KindCount];
    for (int round = 0; round < rounds + 2; ++round) {
        for (int k = 0; k < KindCount; ++k) {
            cube->active = k == Cube || k == Both;
            flat->active = k == Flat || k == Both;
            gTicks += 20;
            glFinish();
            Clock::time_point start = Clock::now();
            if (k == SixViews) {
                e->tickNow = gTicks;
                sixPlainViews(e, ball, &six, side);
            }
            runFrame(e);
            glFinish();
            double s = std::chrono::duration<double>(Clock::now() - start).count();
            if (round >= 2) seconds[k].push_back(s);  // the first rounds warm caches up
        }
    }

    double plain = median(seconds[Plain]);
    printf("bench_texgfx: %d rounds, built-in scene in 800x600, cube faces %dx%d, medians\n", rounds, side, side);
    for (int k = 0; k < KindCount; ++k)
        printf("  %-24s %8.2f ms  %5.2fx plain\n", kNames[k], median(seconds[k]) * 1000, median(seconds[k]) / plain);
    double cubeCost = median(seconds[Cube]) - plain, sixCost = median(seconds[SixViews]) - plain;
    // The copies into the cube map may add a little; 10 % also covers the noise.
    double ratio = sixCost > 0 ? cubeCost / sixCost : 0;
    bool met = sixCost > 0 && ratio <= 1.10;
    printf("  cube reflection costs %.2f ms, six plain views %.2f ms: ratio %.2f (goal: at most 1.10: %s)\n",
           cubeCost * 1000, sixCost * 1000, ratio, met ? "met" : "NOT MET");
    destroyRenderTarget(&six);
    shutdownEngine();
    return met ? 0 : 3;  // 3: a goal missed, as every benchmark
}
