/*
 * Holds the process-wide engine pointer, which nothing here sets, and the helpers for start-up,
 * view changes and debug output.
 */
#include "core/engine.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "platform/platform.h"

cEngine* gEngine = nullptr;

void debugMessage(const char* format, ...) {
    // vsnprintf fills at most 1024 bytes with its terminator, so the line feed still fits after a
    // cut text.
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
}

void markViewChanged(cEngine* e) {
    e->frustumDirty = 1;
    if (e->markObjectsMoved) e->markObjectsMoved(e);
}
