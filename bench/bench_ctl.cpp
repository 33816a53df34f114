// Script throughput of quorvalctl. The engine's runner drains the ring every
// 10 ms and takes at most one lap (100 commands) per drain: at most 10,000
// commands a second. Here a runner on a ring of its own drains at exactly that
// limit, as in an engine whose frames cost nothing, so the figure is the
// producer's. quorvalctl (the real program) runs a script through it; the
// baseline, in the same run, posts one command and waits for its answer
// before the next, as quorvalctl once did.
//
// Usage: bench_ctl [commands]   (default 1000; needs no display)
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>

#include "command/ring.h"
#include "command/script.h"
#include "core/engine.h"
#include "platform/shared_ring.h"

namespace {

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

// The engine's side: its drain at its own pace, until `done` is set.
void drainUntil(cEngine* e, const std::atomic<bool>& done) {
    Clock::time_point start = Clock::now();
    while (!done) {
        e->tickNow = uint32_t(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
        if (e->script && e->script->active) e->script->run();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

// Pairs of "set the camera x, read it back", so the output shows whether
// every result came back, in order.
std::string script(int commands, std::string* expected) {
    std::string text;
    expected->clear();
    for (int k = 0; k < commands; ++k) {
        int x = k / 2 + 1;
        if (k % 2 == 0) {
            text += "scene position " + std::to_string(x) + " 0 0\n";
            *expected += "0\n";
        } else {
            text += "status cCamPX\n";
            *expected += std::to_string(-x) + "\n";
        }
    }
    return text;
}

std::string readFile(const std::string& path) {
    std::ifstream f(path);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

// One command in flight at a time; -1 when a result is wrong or missing.
double serialProducer(const char* ring, int commands) {
    RingProducer p;
    if (openProducer(ring, &p) != ProducerOk) return -1;
    Clock::time_point start = Clock::now();
    for (int k = 0; k < commands; ++k) {
        ScriptCommand c = {};
        int x = k / 2 + 1;
        if (k % 2 == 0) {
            snprintf(c.name, sizeof c.name, "position");
            c.value = float(x);
        } else {
            c.kind = 53;
            snprintf(c.name, sizeof c.name, "cCamPX");
        }
        int slot = -1;
        while (postCommand(&p, c, &slot) != PostDone) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        float result = 0;
        int waited = 0;
        while (slotState(&p, slot, &result) != SlotConsumed) {
            if (++waited > 10000) return -1;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        releaseClaim(&p, slot);
        if (int(result) != (k % 2 == 0 ? 0 : -x)) return -1;
    }
    return secondsSince(start);
}

}  // namespace

int main(int argc, char** argv) {
    int commands = argc > 1 ? atoi(argv[1]) : 1000;
    if (commands <= 0 || commands > 1000000) {
        fprintf(stderr, "usage: bench_ctl [commands]\n");
        return 2;
    }
    std::string name = "quorval-bench-ctl-" + std::to_string(platform::processId());
    std::string ring = "/" + name;
    setenv("QUORVAL_RING", name.c_str(), 1);
    auto engine = std::make_unique<cEngine>();
    cEngine* e = engine.get();
    if (createRunner(e) != 1 || !e->script->handle->shared()) {
        fprintf(stderr, "bench_ctl: no shared command ring\n");
        return 1;
    }

    std::string expected;
    std::string scriptPath = "/tmp/" + name + ".txt", outPath = "/tmp/" + name + ".out";
    std::ofstream(scriptPath) << script(commands, &expected);
    std::string command = std::string("'" QUORVAL_BIN_DIR "/quorvalctl' --timeout 10000 -f '") + scriptPath +
                          "' > '" + outPath + "'";

    // The pipelined producer, then the baseline, each against the same drain.
    std::atomic<bool> done{false};
    double pipelined = 0;
    int code = 0;
    std::thread ctl([&] {
        Clock::time_point start = Clock::now();
        code = system(command.c_str());
        pipelined = secondsSince(start);
        done = true;
    });
    drainUntil(e, done);
    ctl.join();
    std::string out = readFile(outPath);
    remove(scriptPath.c_str());
    remove(outPath.c_str());
    if (code != 0 || out != expected) {
        fprintf(stderr, "bench_ctl: quorvalctl failed (status %d) or answered out of order\n", code);
        return 1;
    }

    done = false;
    double serial = 0;
    std::thread baseline([&] {
        serial = serialProducer(ring.c_str(), commands);
        done = true;
    });
    drainUntil(e, done);
    baseline.join();
    releaseRunner(e);
    if (serial <= 0) {
        fprintf(stderr, "bench_ctl: the one-at-a-time producer got a wrong or no answer\n");
        return 1;
    }

    double rate = commands / pipelined, serialRate = commands / serial;
    printf("%d commands, runner draining at most 100 commands every 10 ms (10000 a second)\n", commands);
    printf("quorvalctl -f   %8.0f commands/s  (%.3f s, program start included)\n", rate, pipelined);
    printf("one at a time   %8.0f commands/s  (%.3f s)\n", serialRate, serial);
    bool met = rate >= 2000;
    printf("quorvalctl / one at a time: %.1f; share of the drain limit: %.2f (goal: at least 2000 commands/s: %s)\n",
           rate / serialRate, rate / 10000.0, met ? "met" : "NOT MET");
    return met ? 0 : 3;  // 3: a goal missed, as every benchmark
}
