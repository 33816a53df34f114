#include "core/engine.h"

#include <FreeImage.h>
#include <GL/gl.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "animation/deform.h"
#include "animation/fluid.h"
#include "animation/framer.h"
#include "animation/particle.h"
#include "animation/water.h"
#include "command/script.h"
#include "core/extensions.h"
#include "core/frame.h"
#include "core/table.h"
#include "core/window.h"
#include "effects/bloom.h"
#include "effects/blur.h"
#include "effects/csg.h"
#include "effects/flare.h"
#include "effects/glow.h"
#include "effects/shadow.h"
#include "effects/skybox.h"
#include "effects/texgfx.h"
#include "interaction/font.h"
#include "interaction/window_events.h"
#include "lighting/light.h"
#include "lighting/radio.h"
#include "physics/builtin_scene.h"
#include "physics/world.h"
#include "platform/platform.h"
#include "scene/object.h"

cEngine* gEngine = nullptr;

static int imageLibraryUsers = 0;

void debugMessage(const char* format, ...) {
    char text[1024 + 2];
    va_list args;
    va_start(args, format);
    vsnprintf(text, 1024, format, args);
    va_end(args);
    strcat(text, "\n");
    platform::debugOutput(text);
}

void initEngine(cEngine* e) {
    // The member initialisers hold every default; what remains needs the outside world.
    srand(unsigned(time(nullptr)));
    e->tickNow = platform::tickCount();
    createWorld(e, 0, -10, 0);
    if (imageLibraryUsers++ == 0) FreeImage_Initialise(FALSE);
}

static bool buildPaths(cEngine* e) {
    if (!platform::programFolder(e->programDir, kPathSize)) return false;
    int n = snprintf(e->dataDir, kPathSize, "%s%s", e->programDir, "Data/");
    return n > 0 && n < kPathSize;
}

bool startEngine() { return startEngine(StartOptions()); }

bool startEngine(const StartOptions& options) {
    if (gEngine) return false;
    cEngine* e = new cEngine();
    initEngine(e);
    gEngine = e;

    // Start-up settings that differ from the record's initial state.
    e->keyboardControl = 1;
    e->vsync = 1;
    e->hiddenWindow = options.hidden;
    e->builtinScene = options.builtinScene;
    e->headless = options.headless;

    if (!buildPaths(e)) debugMessage("program folder not found; data folder is %s", e->dataDir);
    if (!createGlWindow(e, &options.placement)) return false;
    if (e->builtinScene) buildBuiltinScene(e);
    createRunner(e);
    e->running = 1;
    return true;
}

void shutdownEngine() {
    cEngine* e = gEngine;
    if (!e) return;
    e->running = 0;
    bool hadVideo = e->window != nullptr;
    releaseAll(e);
    destroyGlWindow(e);
    if (hadVideo) platform::quitVideo();
    delete e;
    gEngine = nullptr;
}

void releaseAll(cEngine* e) {
    e->running = 0;
    clearScene(e);
    if (e->glContext && ext.glDeleteProgramsARB) {
        for (int32_t* program : {&e->embossProgram, &e->specularProgram, &e->dot3Program}) {
            if (*program == -1) continue;
            GLuint name = GLuint(*program);
            ext.glDeleteProgramsARB(1, &name);
            *program = -1;
        }
    }
    clearTextures(e);
    freeFont(e);
    if (imageLibraryUsers > 0 && --imageLibraryUsers == 0) FreeImage_DeInitialise();
    destroyWorld(e);
}

template <class T>
static void freeSingle(T*& slot) {
    delete slot;
    slot = nullptr;
}

template <class T, int N>
static void freeSlot(T* (&table)[N], int i) {
    delete table[i];
    table[i] = nullptr;
}

int clearScene(cEngine* e) {
    freeSingle(e->radio);
    freeSingle(e->skybox);
    freeSingle(e->blur);
    freeSingle(e->glow);
    freeSingle(e->bloom);
    releaseRunner(e);  // waits for the end of a drain that cleared the scene

    for (int i = 0; i < kTableSize; ++i) {
        freeSlot(e->texgfxs, i);
        freeSlot(e->flares, i);
        freeSlot(e->particles, i);
        freeSlot(e->deforms, i);
        freeSlot(e->waters, i);
        freeSlot(e->fluids, i);
        freeSlot(e->shadows, i);
        freeSlot(e->csgs, i);
        freeSlot(e->objects, i);
        freeSlot(e->framers, i);
    }
    for (int i = 0; i < kLightSlots; ++i) {
        if (e->lights[i] && e->glContext) glDisable(e->lights[i]->glLight);
        freeSlot(e->lights, i);
    }

    e->objectCount = e->shadowCount = e->csgCount = e->lightCount = e->flareCount = 0;
    e->waterCount = e->fluidCount = e->texgfxCount = e->particleCount = 0;
    e->deformCount = e->framerCount = 0;
    freeFont(e);
    if (e->fontTexture != 0) deleteTexture(e, e->fontTexture);
    if (e->cubeMapTexture != 0) deleteTexture(e, e->cubeMapTexture);
    e->fontTexture = 0;
    e->cubeMapTexture = 0;
    return 1;
}

void markViewChanged(cEngine* e) {
    e->frustumDirty = 1;
    for (int i = 0; i < e->objectCount; ++i)
        if (e->objects[i]) e->objects[i]->moved = 1;
}

void runLoopPass(cEngine* e) {
    platform::Event event;
    if (platform::pollEvent(&event)) {
        handleWindowEvent(e, event);
        return;
    }
    runFrame(e);
}

void runMainLoop() {
    while (gEngine && gEngine->running) runLoopPass(gEngine);
}
