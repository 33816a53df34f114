// Lightmap bake of the showcase room (tools/examples/bake_room.txt): the
// time of a whole bake, and what one sample view costs inside it against a
// plain render of the same scene from the same points at the same size in
// the same run (into an off-screen target, finished before the next starts,
// as the bake's read-back finishes each view). Bakes and plain passes take
// turns, so a busy machine slows both alike; medians keep stalls out.
//
// Usage: bench_radio [rounds]   (needs a display, e.g. Xvfb)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "app/engine_life.h"
#include "app/frame.h"
#include "bench_clock.h"
#include "core/camera.h"
#include "core/engine.h"
#include "core/framebuffer.h"
#include "core/gl.h"
#include "lighting/radio.h"
#include "scene/object.h"

namespace {

using namespace benchclock;

cObject* place(cEngine* e, const char* name, bool lit, float x, float y, float z, float turn, const float* colour) {
    int slot = createObject(e, name);
    if (slot < 0 || e->objects[slot]->meshCount == 0) {
        fprintf(stderr, "bench_radio: no model %s in %s\n", name, e->dataDir);
        exit(1);
    }
    cObject* o = e->objects[slot];
    o->setDiffuse(colour[0], colour[1], colour[2]);
    o->unlit = lit ? 0 : 1;
    o->position[0] = x, o->position[1] = y, o->position[2] = z;
    o->rotation[1] = turn;
    o->active = 1;
    updatePlacement(o);
    return o;
}

struct View {
    float eye[3], target[3];
};

// Every corner of every baked triangle with its target, as the bake visits them at depth 1.
std::vector<View> sampleViews(cEngine* e) {
    std::vector<View> views;
    for (int i = 0; i < e->objectCount; ++i) {
        const cObject* o = e->objects[i];
        if (!o || o->unlit || !o->active) continue;
        const float* m = o->modelMatrix;
        auto apply = [m](const float* p, float* out) {
            for (int r = 0; r < 3; ++r) out[r] = m[r] * p[0] + m[4 + r] * p[1] + m[8 + r] * p[2] + m[12 + r];
        };
        for (const Mesh& mesh : o->meshes)
            for (const MeshPart& p : mesh.parts)
                for (int t = 0; t < p.faceCount; ++t) {
                    float n[3];
                    for (int c = 0; c < 3; ++c) n[c] = 100000.0f * p.faceNormals[size_t(t) * 3 + size_t(c)];
                    View v;
                    apply(n, v.target);
                    for (int k = 0; k < 3; ++k) {
                        apply(&mesh.positions[size_t(p.indices[size_t(t) * 3 + size_t(k)]) * 3], v.eye);
                        views.push_back(v);
                    }
                }
    }
    return views;
}

// The same scene drawn from every sample point into a target of the sample size.
double plainPass(cEngine* e, RenderTarget* target, int size, const std::vector<View>& views) {
    bindRenderTarget(target);
    glViewport(0, 0, size, size);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    gluPerspective(120.0, 1.0, e->nearPlane, e->farPlane);
    glMatrixMode(GL_MODELVIEW);
    Clock::time_point start = Clock::now();
    for (const View& v : views) {
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
        glLoadIdentity();
        bool up = std::abs(v.target[0] - v.eye[0]) < 1e-3f && std::abs(v.target[2] - v.eye[2]) < 1e-3f;
        gluLookAt(v.eye[0], v.eye[1], v.eye[2], v.target[0], v.target[1], v.target[2], 0, up ? 0 : 1, up ? 1 : 0);
        readBackView(e);
        scenePass(e);
        particleFlarePass(e);
        glFinish();
    }
    double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    unbindRenderTarget(target);
    return seconds;
}

}  // namespace

int main(int argc, char** argv) {
    int rounds = argc > 1 ? std::max(1, atoi(argv[1])) : 3;
    StartOptions options;
    options.hidden = true;
    options.builtinScene = false;
    if (!startEngine(options)) {
        fprintf(stderr, "bench_radio: the engine did not start (is DISPLAY set?)\n");
        return 1;
    }
    cEngine* e = gEngine;
    const float wall[3] = {0.85f, 0.82f, 0.78f}, crate[3] = {0.85f, 0.5f, 0.3f}, lamp[3] = {1, 0.92f, 0.75f};
    place(e, "bakeroom", true, 0, -180, -700, 0, wall);
    place(e, "bakebox", true, -110, -180, -760, 30, crate);
    place(e, "bakelamp", false, 0, 175, -700, 0, lamp);
    std::vector<View> views = sampleViews(e);

    createRadio(e);
    cRadio* r = e->radio;
    r->saveMode = 0;
    r->litPower = 8;
    const int size = r->sampleSize;
    RenderTarget plain;
    if (!createRenderTarget(e, &plain, size, size)) {
        fprintf(stderr, "bench_radio: no off-screen target\n");
        return 1;
    }

    std::vector<double> bakes, perView, perPlain;
    for (int round = 0; round < rounds; ++round) {
        Clock::time_point start = Clock::now();
        if (r->calc() != 1) {
            fprintf(stderr, "bench_radio: the bake did not finish\n");
            return 1;
        }
        double bake = std::chrono::duration<double>(Clock::now() - start).count();
        double plainTime = plainPass(e, &plain, size, views);
        bakes.push_back(bake);
        perView.push_back(bake / double(views.size()));
        perPlain.push_back(plainTime / double(views.size()));
        printf("round %d: bake %.2f s, %.3f ms per sample view, %.3f ms per plain view\n", round + 1, bake,
               perView.back() * 1000, perPlain.back() * 1000);
    }
    destroyRenderTarget(&plain);
    deleteRadio(e);

    double ratio = median(perView) / median(perPlain);
    printf("showcase room: %zu sample views of %d x %d pixels, lightmaps %d x %d\n", views.size(), size, size,
           256, 256);
    printf("bake time (median of %d): %.2f s\n", rounds, median(bakes));
    bool met = ratio <= 1.5;
    printf("sample view %.3f ms, plain view %.3f ms: ratio %.2f (goal: at most 1.50: %s)\n", median(perView) * 1000,
           median(perPlain) * 1000, ratio, met ? "met" : "NOT MET");
    shutdownEngine();
    return met ? 0 : 3;  // 3: a goal missed, as every benchmark
}
