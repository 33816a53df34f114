// The longest gap between two frames of the demo with a screenshot asked for
// every second, against the same run without screenshots, in one process.
// A screenshot reads the frame back in the frame loop and is encoded and
// written by the writer threads, so the gap should stay near the plain one.
// Also: the longest loop pass that took a screenshot against the longest
// pass without (what the frame loop itself was held), and processor time of
// all threads per frame (from /proc).
//
// Usage: bench_shot_gap [--headless] [seconds]   (default 20 per half)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <unistd.h>

#include "app/engine_life.h"
#include "core/engine.h"
#include "interaction/screenshot.h"

using Clock = std::chrono::steady_clock;

struct Half {
    double longest = 0, mean = 0;
    double longestPass = 0, longestShotPass = 0;
    double cpuPerFrame = 0;
    int frames = 0, shots = 0;
};

// Processor time of all the process's threads in seconds.
static double processCpu() {
    FILE* f = fopen("/proc/self/stat", "r");
    if (!f) return 0;
    char text[2048];
    size_t n = fread(text, 1, sizeof text - 1, f);
    fclose(f);
    text[n] = 0;
    const char* p = strrchr(text, ')');
    if (!p) return 0;
    unsigned long utime = 0, stime = 0;
    // Fields 14 and 15 (utime, stime), counted after the command name.
    if (sscanf(p + 2, "%*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %lu %lu", &utime, &stime) != 2) return 0;
    return double(utime + stime) / double(sysconf(_SC_CLK_TCK));
}

static Half run(cEngine* e, int seconds, bool shots) {
    Half h;
    Clock::time_point start = Clock::now(), last = start, nextShot = start + std::chrono::seconds(1);
    int frameCount = e->frameCount;
    uint32_t lastSecond = e->lastSecondTick;
    double cpuStart = processCpu();
    while (e->running && Clock::now() - start < std::chrono::seconds(seconds)) {
        if (shots && Clock::now() >= nextShot) {
            saveScreenshot(e);
            ++h.shots;
            nextShot += std::chrono::seconds(1);
        }
        bool asked = e->screenshotRequests > 0;
        Clock::time_point passStart = Clock::now();
        runLoopPass(e);
        double pass = std::chrono::duration<double>(Clock::now() - passStart).count();
        if (asked && e->screenshotRequests == 0)
            h.longestShotPass = std::max(h.longestShotPass, pass);
        else
            h.longestPass = std::max(h.longestPass, pass);
        if (e->frameCount == frameCount && e->lastSecondTick == lastSecond) continue;
        frameCount = e->frameCount, lastSecond = e->lastSecondTick;
        Clock::time_point now = Clock::now();
        if (h.frames > 0) h.longest = std::max(h.longest, std::chrono::duration<double>(now - last).count());
        ++h.frames;
        last = now;
    }
    flushScreenshots(e);  // the writers' work counts for its half
    h.cpuPerFrame = h.frames > 0 ? (processCpu() - cpuStart) / h.frames : 0;
    h.mean = h.frames > 1 ? std::chrono::duration<double>(last - start).count() / h.frames : 0;
    return h;
}

int main(int argc, char** argv) {
    StartOptions options;
    int seconds = 20;
    for (int i = 1; i < argc; ++i) {
        if (strcmp(argv[i], "--headless") == 0)
            options.headless = options.hidden = true;
        else
            seconds = std::max(2, atoi(argv[i]));
    }
    char folder[] = "/tmp/quorval-shot-gap-XXXXXX";
    if (!mkdtemp(folder)) return 1;
    if (!startEngine(options)) {
        fprintf(stderr, "bench_shot_gap: the engine could not start (is DISPLAY set?)\n");
        shutdownEngine();
        return 1;
    }
    cEngine* e = gEngine;
    snprintf(e->dataDir, sizeof e->dataDir, "%s/", folder);
    run(e, 3, false);  // start-up and the boxes' first fall
    Half plain = run(e, seconds, false);
    Half shot = run(e, seconds, true);
    shutdownEngine();
    for (int n = 1; n <= shot.shots; ++n) unlink((std::string(folder) + "/screen" + std::to_string(n) + ".png").c_str());
    rmdir(folder);

    printf("%s, %d s each\n", options.headless ? "headless" : "window", seconds);
    printf("                  frames  mean frame (ms)  longest gap (ms)  longest pass (ms)  cpu per frame (ms)\n");
    printf("no screenshots    %6d  %15.1f  %16.1f  %17.1f  %18.1f\n", plain.frames, plain.mean * 1000,
           plain.longest * 1000, plain.longestPass * 1000, plain.cpuPerFrame * 1000);
    printf("one a second      %6d  %15.1f  %16.1f  %17.1f  %18.1f   (%d shots; longest pass taking one: %.1f ms)\n",
           shot.frames, shot.mean * 1000, shot.longest * 1000, shot.longestPass * 1000, shot.cpuPerFrame * 1000,
           shot.shots, shot.longestShotPass * 1000);
    printf("longest gap with screenshots / without: %.2f\n", plain.longest > 0 ? shot.longest / plain.longest : 0.0);
    printf("longest gap with screenshots / mean frame without: %.2f\n", plain.mean > 0 ? shot.longest / plain.mean : 0.0);
    printf("longest pass taking a screenshot / longest pass without: %.2f\n",
           plain.longestPass > 0 ? shot.longestShotPass / plain.longestPass : 0.0);
    printf("cpu per frame with screenshots / without: %.2f\n",
           plain.cpuPerFrame > 0 ? shot.cpuPerFrame / plain.cpuPerFrame : 0.0);
    return 0;
}
