// The demo left running: the program's own start-up, main loop and built-in
// scene for several minutes. Prints frames per second for every minute, the
// longest gap between two frames, and the last minute's rate against the
// second's (the first minute holds start-up and the boxes' fall), which stays
// near 1 when nothing piles up or stalls.
//
// Usage: bench_soak [minutes]   (default 10; needs a display, e.g. Xvfb)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "app/engine_life.h"
#include "core/engine.h"

int main(int argc, char** argv) {
    int minutes = argc > 1 ? atoi(argv[1]) : 10;
    if (minutes < 2) minutes = 2;
    if (!startEngine()) {
        fprintf(stderr, "bench_soak: the engine could not start (is DISPLAY set?)\n");
        shutdownEngine();
        return 1;
    }
    cEngine* e = gEngine;

    using Clock = std::chrono::steady_clock;
    Clock::time_point start = Clock::now(), lastFrame = start;
    std::vector<int> framesPerMinute(size_t(minutes), 0);
    std::vector<double> longestGap(size_t(minutes), 0);
    int frameCount = e->frameCount;
    uint32_t lastSecond = e->lastSecondTick;
    while (e->running) {
        runLoopPass(e);
        // Every swapped frame moves the frame counter or closes a second.
        if (e->frameCount == frameCount && e->lastSecondTick == lastSecond) {
            if (Clock::now() - start >= std::chrono::minutes(minutes)) break;
            continue;
        }
        frameCount = e->frameCount, lastSecond = e->lastSecondTick;
        Clock::time_point now = Clock::now();
        size_t minute = size_t(std::chrono::duration_cast<std::chrono::minutes>(now - start).count());
        if (minute >= size_t(minutes)) break;
        framesPerMinute[minute] += 1;
        longestGap[minute] = std::max(longestGap[minute], std::chrono::duration<double>(now - lastFrame).count());
        lastFrame = now;
    }
    bool ranThrough = e->running;
    shutdownEngine();

    printf("minute  fps     longest gap (s)\n");
    for (int m = 0; m < minutes; ++m) printf("%6d  %6.2f  %6.3f\n", m + 1, framesPerMinute[size_t(m)] / 60.0, longestGap[size_t(m)]);
    double longest = *std::max_element(longestGap.begin(), longestGap.end());
    double second = framesPerMinute[1], last = framesPerMinute[size_t(minutes - 1)];
    printf("longest gap between frames: %.3f s\n", longest);
    printf("fps of minute %d / fps of minute 2: %.3f\n", minutes, second > 0 ? last / second : 0.0);
    if (!ranThrough) printf("the program was closed before the end\n");
    return ranThrough ? 0 : 1;
}
