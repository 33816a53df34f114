// Frame cost of the built-in scene: the engine's own frame (physics step,
// scene pass, end of frame with the swap) against a bare loop in the same
// process that steps the same Bullet world and issues the same GL draw calls
// for the same meshes, materials and textures, without the engine around it.
// The two loops take turns frame by frame, so both see the scene in the same
// states and a busy machine slows both alike.
//
// Usage: bench_frame [frames]   (needs a display, e.g. Xvfb)
#include <GL/gl.h>
#include <btBulletDynamicsCommon.h>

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
#include "lighting/light.h"
#include "physics/world.h"
#include "platform/platform.h"
#include "scene/object.h"

namespace {

using namespace benchclock;

// Seconds per frame for each part. The machine shares its cores, so single
// frames can stall for a second; medians keep those out of the figures.
struct Split {
    std::vector<double> physics, scene, swap, total;
    double physicsNow = 0, sceneNow = 0, swapNow = 0;
    void endFrame() {
        physics.push_back(physicsNow), scene.push_back(sceneNow), swap.push_back(swapNow);
        total.push_back(physicsNow + sceneNow + swapNow);
        physicsNow = sceneNow = swapNow = 0;
    }
    int frames() const { return int(total.size()); }
    double fps() const { return total.empty() ? 0 : 1.0 / median(total); }
    static double median(std::vector<double> v) {
        if (v.empty()) return 0;
        std::nth_element(v.begin(), v.begin() + v.size() / 2, v.end());
        return v[v.size() / 2];
    }
};

double since(Clock::time_point& t) {
    Clock::time_point now = Clock::now();
    double s = std::chrono::duration<double>(now - t).count();
    t = now;
    return s;
}

// One engine frame, timed in three parts. The world is stepped here so its
// time can be told apart; frameStart then finds no world to step.
void engineFrame(cEngine* e, Split& s) {
    gTicks += 16;  // one fixed physics step per frame, as at 60 frames per second
    Clock::time_point t = Clock::now();
    stepWorld(e);
    s.physicsNow = since(t);
    btDiscreteDynamicsWorld* world = e->world;
    e->world = nullptr;
    glViewport(0, 0, e->width, e->height);
    int due = frameStart(e);
    e->world = world;
    if (!due) return;
    drawScene(e);
    glFinish();
    s.sceneNow = since(t);
    frameEnd(e);
    glFinish();
    s.swapNow = since(t);
    s.endFrame();
}

// The same frame without the engine: clear, view, light, every active object
// with its material, texture and arrays, swap.
void bareFrame(cEngine* e, Split& s) {
    gTicks += 16;
    Clock::time_point t = Clock::now();
    e->world->stepSimulation(1.0f / 60.0f, 1, 1.0f / 60.0f);
    s.physicsNow = since(t);

    glViewport(0, 0, e->width, e->height);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    glLoadIdentity();
    glRotatef(e->camRotation[0], 1, 0, 0);
    glRotatef(e->camRotation[1], 0, 1, 0);
    glTranslatef(e->camTranslation[0], e->camTranslation[1], e->camTranslation[2]);
    if (e->lights[0]) glLightfv(GL_LIGHT0, GL_POSITION, e->lights[0]->glPosition);
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_NORMAL_ARRAY);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    glEnable(GL_LIGHTING);
    glEnable(GL_COLOR_MATERIAL);
    glEnable(GL_TEXTURE_2D);
    glFrontFace(GL_CCW);
    for (int i = 0; i < e->objectCount; ++i) {
        const cObject* o = e->objects[i];
        if (!o || !o->active) continue;
        glPushMatrix();
        if (o->body) {
            btScalar m[16];
            o->body->getWorldTransform().getOpenGLMatrix(m);
            glMultMatrixf(m);
        } else {
            glMultMatrixf(o->modelMatrix);
        }
        for (const Mesh& mesh : o->meshes) {
            glVertexPointer(3, GL_FLOAT, 0, mesh.positions.data());
            glNormalPointer(GL_FLOAT, 0, mesh.normals.data());
            glTexCoordPointer(2, GL_FLOAT, 0, mesh.texCoords.data());
            for (const MeshPart& p : mesh.parts) {
                glMaterialfv(GL_FRONT, GL_AMBIENT, p.ambient);
                glMaterialfv(GL_FRONT, GL_DIFFUSE, p.diffuse);
                glMaterialfv(GL_FRONT, GL_SPECULAR, p.specular);
                glMaterialfv(GL_FRONT, GL_SHININESS, p.shininess);
                glColor4fv(p.diffuse);
                glBindTexture(GL_TEXTURE_2D, e->textures[p.baseTexture].glName);
                glDrawElements(GL_TRIANGLES, 3 * p.faceCount, GL_UNSIGNED_SHORT, p.indices.data());
            }
        }
        glPopMatrix();
    }
    glDisable(GL_LIGHTING);
    glFinish();
    s.sceneNow = since(t);
    platform::swapBuffers(e->deviceContext);
    glFinish();
    s.swapNow = since(t);
    s.endFrame();
}

void print(const char* name, const Split& s) {
    printf("%-9s %7.1f fps   median per frame: physics %6.2f ms  scene %6.2f ms  swap %6.2f ms  (%d frames)\n",
           name, s.fps(), Split::median(s.physics) * 1000, Split::median(s.scene) * 1000,
           Split::median(s.swap) * 1000, s.frames());
}

}  // namespace

int main(int argc, char** argv) {
    int frames = argc > 1 ? atoi(argv[1]) : 200;
    if (frames <= 0) {
        fprintf(stderr, "usage: bench_frame [frames]\n");
        return 2;
    }
    platform::setClock(ticks, sleepTicks);
    // A smaller window than the demo's keeps the software rasteriser's fill
    // cost from drowning what the engine itself adds.
    StartOptions options;
    options.placement = {0, 0, 400, 640};
    options.hidden = true;
    if (!startEngine(options)) {
        fprintf(stderr, "bench_frame: no engine (is DISPLAY set?)\n");
        return 1;
    }
    cEngine* e = gEngine;
    e->vsync = 0;
    platform::setSwapInterval(0);
    e->wantFps = 1000;  // unregulated
    if (e->objectCount == 0 || e->objects[0]->meshCount == 0) {
        fprintf(stderr, "bench_frame: the data folder holds no demo models\n");
        shutdownEngine();
        return 1;
    }
    printf("built-in scene: %d objects, %dx%d window, %d frames each\n", e->objectCount, e->width, e->height,
           frames);

    Split engine, bare;
    for (int i = 0; i < 5; ++i) engineFrame(e, engine), bareFrame(e, bare);  // warm-up
    engine = Split(), bare = Split();
    for (int i = 0; i < frames; ++i) {
        engineFrame(e, engine);
        bareFrame(e, bare);
    }
    print("engine", engine);
    print("baseline", bare);
    double ratio = bare.fps() > 0 ? engine.fps() / bare.fps() : 0;
    bool met = ratio >= 0.90;
    printf("engine / baseline frame rate: %.3f (goal: at least 0.90: %s)\n", ratio, met ? "met" : "NOT MET");
    shutdownEngine();
    return met ? 0 : 3;  // 3: a goal missed, as every benchmark
}
