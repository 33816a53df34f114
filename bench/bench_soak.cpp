// The demo left running: the program's own start-up, main loop and built-in
// scene for several minutes. Prints frames per second, the longest gap
// between two frames and the resident memory for every minute, then the last
// minute's rate and memory against the first's; both stay near 1 when nothing
// piles up, leaks or stalls.
//
// Usage: bench_soak [--headless] [minutes]   (default 10; without --headless
// it needs a display, e.g. Xvfb)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "app/engine_life.h"
#include "core/engine.h"

// Resident set size in MB, from /proc.
static double residentMb() {
    FILE* f = fopen("/proc/self/statm", "r");
    if (!f) return 0;
    long pages = 0, resident = 0;
    if (fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
    fclose(f);
    return double(resident) * 4096.0 / (1024.0 * 1024.0);
}

int main(int argc, char** argv) {
    StartOptions options;
    int minutes = 10;
    for (int i = 1; i < argc; ++i) {
        if (strcmp(argv[i], "--headless") == 0)
            options.headless = options.hidden = true;
        else
            minutes = atoi(argv[i]);
    }
    if (minutes < 2) minutes = 2;
    if (!startEngine(options)) {
        fprintf(stderr, "bench_soak: the engine could not start (is DISPLAY set?)\n");
        shutdownEngine();
        return 1;
    }
    cEngine* e = gEngine;

    using Clock = std::chrono::steady_clock;
    Clock::time_point start = Clock::now(), lastFrame = start;
    std::vector<int> framesPerMinute(size_t(minutes), 0);
    std::vector<double> longestGap(size_t(minutes), 0);
    std::vector<double> memory(size_t(minutes), 0);  // at the end of each minute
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
        memory[minute] = residentMb();
        framesPerMinute[minute] += 1;
        longestGap[minute] = std::max(longestGap[minute], std::chrono::duration<double>(now - lastFrame).count());
        lastFrame = now;
    }
    bool ranThrough = e->running;
    shutdownEngine();

    printf("%s\n", options.headless ? "headless" : "window");
    printf("minute  fps     longest gap (s)  memory (MB)\n");
    for (int m = 0; m < minutes; ++m)
        printf("%6d  %6.2f  %15.3f  %11.1f\n", m + 1, framesPerMinute[size_t(m)] / 60.0, longestGap[size_t(m)],
               memory[size_t(m)]);
    double longest = *std::max_element(longestGap.begin(), longestGap.end());
    double first = framesPerMinute[0], last = framesPerMinute[size_t(minutes - 1)];
    printf("longest gap between frames: %.3f s\n", longest);
    printf("fps of minute %d / fps of minute 1: %.3f\n", minutes, first > 0 ? last / first : 0.0);
    double firstMemory = memory[0], lastMemory = memory[size_t(minutes - 1)];
    printf("memory at minute %d / memory at minute 1: %.3f (%.1f MB per minute after the first)\n", minutes,
           firstMemory > 0 ? lastMemory / firstMemory : 0.0, (lastMemory - firstMemory) / (minutes - 1));
    if (!ranThrough) printf("the program was closed before the end\n");
    return ranThrough ? 0 : 1;
}
