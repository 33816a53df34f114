#include "app/engine_life.h"

#include <FreeImage.h>

#include <cstdio>

#include "app/frame.h"
#include "assets/texture.h"
#include "command/clear_scene.h"
#include "command/script.h"
#include "core/extensions.h"
#include "core/gl.h"
#include "core/window.h"
#include "interaction/font.h"
#include "interaction/window_events.h"
#include "lighting/programs.h"
#include "physics/builtin_scene.h"
#include "physics/world.h"
#include "platform/platform.h"
#include "scene/object.h"

static int imageLibraryUsers = 0;

static bool buildPaths(cEngine* e) {
    if (!platform::programFolder(e->programDir, kPathSize)) return false;
    int n = snprintf(e->dataDir, kPathSize, "%s%s", e->programDir, "Data/");
    return n > 0 && n < kPathSize;
}

// The window with its context, then what the first frame needs of the
// subsystems: an empty texture table, the font and the built-in programs.
static bool openWindow(cEngine* e, const WindowPlacement* placement) {
    if (!createGlWindow(e, placement)) return false;
    clearTextures(e);
    loadFont(e);
    buildBuiltinPrograms(e);
    showGlWindow(e);
    return true;
}

bool startEngine() { return startEngine(StartOptions()); }

bool startEngine(const StartOptions& options) {
    if (gEngine) return false;
    cEngine* e = new cEngine();
    initEngine(e);
    e->markObjectsMoved = markObjectsMoved;
    e->renderSceneView = renderSceneView;
    createWorld(e, 0, -10, 0);
    if (imageLibraryUsers++ == 0) FreeImage_Initialise(FALSE);
    gEngine = e;

    // Start-up settings that differ from the record's initial state.
    e->keyboardControl = 1;
    e->vsync = 1;
    e->hiddenWindow = options.hidden;
    e->builtinScene = options.builtinScene;
    e->headless = options.headless;

    if (!buildPaths(e)) debugMessage("program folder not found; data folder is %s", e->dataDir);
    if (!openWindow(e, &options.placement)) return false;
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
