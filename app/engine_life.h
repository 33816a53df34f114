// The engine's life: start-up, the main loop and shut-down. The one place
// that reaches every subsystem to start or release it.
#pragma once
#include <cstdint>

#include "core/engine.h"

struct StartOptions {
    WindowPlacement placement = {140, 360, 800, 1200};
    bool hidden = false;        // never show the window
    bool builtinScene = true;   // build the demonstration scene
    bool headless = false;      // render without a display (offscreen video driver)
    const char* ringName = nullptr;  // the command ring ("/name"); null: QUORVAL_RING or the per-user default
    const char* dataDir = nullptr;   // the data folder, ending in '/'; null: "Data" beside the program
    uint32_t seed = 0;          // random seed of the demonstration scene, when given
    bool seedGiven = false;     // otherwise QUORVAL_SEED, otherwise the calendar time
};

bool startEngine();
bool startEngine(const StartOptions& options);
void shutdownEngine();
void runMainLoop();  // one call runs until running is clear
void runLoopPass(cEngine* e);  // one message-or-frame step of the main loop
void releaseAll(cEngine* e);
// The seed start-up uses: the option, else a valid QUORVAL_SEED, else the time.
uint32_t chooseSeed(const StartOptions& options);
// The seed the last start-up used, to replay its run.
uint32_t demoSeed();
