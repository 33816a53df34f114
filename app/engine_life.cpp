#include "app/engine_life.h"

#include <FreeImage.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "app/data_check.h"
#include "app/frame.h"
#include "assets/texture.h"
#include "command/clear_scene.h"
#include "command/script.h"
#include "core/extensions.h"
#include "core/gl.h"
#include "core/window.h"
#include "interaction/font.h"
#include "interaction/frame_channel.h"
#include "interaction/screenshot.h"
#include "interaction/window_events.h"
#include "lighting/programs.h"
#include "physics/builtin_scene.h"
#include "physics/world.h"
#include "platform/platform.h"
#include "scene/object.h"

static int imageLibraryUsers = 0;
static uint32_t startSeed = 0;

uint32_t demoSeed() { return startSeed; }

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

// A decimal number that fits 32 bits, nothing else; anything else is ignored
// with a message, so a typo never silently becomes seed 0.
static bool parseSeed(const char* text, uint32_t* seed) {
    if (!text || *text < '0' || *text > '9') return false;
    errno = 0;
    char* end = nullptr;
    unsigned long long value = strtoull(text, &end, 10);
    if (errno || *end || value > 0xFFFFFFFFull) return false;
    *seed = uint32_t(value);
    return true;
}

uint32_t chooseSeed(const StartOptions& options) {
    if (options.seedGiven) return options.seed;
    const char* text = getenv("QUORVAL_SEED");
    uint32_t seed = 0;
    if (parseSeed(text, &seed)) return seed;
    if (text) debugMessage("QUORVAL_SEED \"%.40s\" is not a number from 0 to 4294967295; ignored", text);
    return uint32_t(time(nullptr));
}

bool startEngine() { return startEngine(StartOptions()); }

bool startEngine(const StartOptions& options) {
    if (gEngine) return false;
    cEngine* e = new cEngine();
    initEngine(e);
    // The demonstration scene's boxes come from the C generator: one seed replays a run.
    startSeed = chooseSeed(options);
    srand(startSeed);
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

    if (!buildPaths(e) && !options.dataDir) debugMessage("program folder not found; data folder is %s", e->dataDir);
    if (options.dataDir) snprintf(e->dataDir, kPathSize, "%s", options.dataDir);
    if (!openWindow(e, &options.placement)) return false;
    // Only once there is a window: a start that failed says why and nothing else.
    debugMessage("random seed %u", startSeed);
    if (e->builtinScene) buildBuiltinScene(e);
    reportMissingData(e);
    if (options.ringName)
        createRunner(e, options.ringName);
    else
        createRunner(e);
    // Frames for other processes go beside the ring they can reach.
    if (e->script && e->script->handle && e->script->handle->shared()) openFrameChannel(e, e->script->handle->name);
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
    releaseScreenshots(e);  // pending shots are written while FreeImage is still there
    closeFrameChannel(e);
    clearScene(e);
    if (e->glContext && ext.glDeleteProgramsARB) {
        for (int32_t* program : {&e->embossProgram, &e->specularProgram, &e->dot3Program}) {
            if (*program == -1) continue;
            GLuint name = GLuint(*program);
            ext.glDeleteProgramsARB(1, &name);
            *program = -1;
        }
        for (uint32_t& name : e->blurPrograms) {
            if (name != 0) ext.glDeleteProgramsARB(1, &name);
            name = 0;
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
