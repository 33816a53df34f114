// Arbitrary ring slots (kind, name bytes, index value and parameters) through
// the runner and the dispatcher of a live engine with a hidden window.
// Run with DISPLAY set (Xvfb).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "app/engine_life.h"
#include "app/frame.h"
#include "command/ring.h"
#include "command/script.h"
#include "core/engine.h"
#include "platform/shared_ring.h"

namespace {

cEngine* engine() {
    static bool started = false;
    if (!started) {
        started = true;
        // A ring of its own, so no producer of a real engine reaches this one.
        std::string ring = "quorval-fuzz-" + std::to_string(platform::processId());
        setenv("QUORVAL_RING", ring.c_str(), 1);
        StartOptions o;
        o.placement = {0, 0, 96, 128};
        o.hidden = true;
        o.builtinScene = false;
        if (!startEngine(o)) {
            fprintf(stderr, "fuzz_dispatch: no engine (is DISPLAY set?)\n");
            abort();
        }
        // The unrecognised-command message would flood the output.
        if (!freopen("/dev/null", "w", stdout)) abort();
    }
    return gEngine;
}

// Mostly the kinds that have handlers; now and then any byte.
uint8_t kindOf(uint8_t b) {
    static const uint8_t kinds[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 50, 51, 52, 53};
    if (b >= 232) return b;
    return kinds[b % sizeof kinds];
}

// Screenshots would fill the disk; everything else runs as sent.
bool skipped(const ScriptCommand& c) {
    char name[kCommandNameSize + 1] = {};
    memcpy(name, c.name, kCommandNameSize);
    return c.kind == 0 && strstr(name, "save");
}

// Drains until every posted slot is consumed, skipping unrecognised ones as
// quorvalctl --resume does.
void drainAll(cEngine* e) {
    for (int round = 0; round < 2 * kRingSlots && e->script; ++round) {
        CommandQueue* q = e->script->handle->queue;
        uint32_t r = q->header.readIndex % kRingSlots;
        if (q->slots[r].kind == kSlotFree) return;
        if (!e->script->active) {
            memset(q->slots[r].name, 0, kCommandNameSize);
            e->script->active = 1;
        }
        e->script->nextRun = e->tickNow;
        e->script->run();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    cEngine* e = engine();
    if (!e || !e->script) return 0;
    CommandQueue* q = e->script->handle->queue;
    uint32_t r = q->header.readIndex % kRingSlots;
    int posted = 0;
    for (size_t off = 0; off + sizeof(ScriptCommand) <= size && posted < kRingSlots; off += sizeof(ScriptCommand)) {
        ScriptCommand c;
        memcpy(&c, data + off, sizeof c);
        c.kind = kindOf(c.kind);
        if (skipped(c) || c.kind == kSlotFree) continue;
        ScriptCommand& slot = q->slots[(r + uint32_t(posted)) % kRingSlots];
        memcpy(slot.name, c.name, sizeof slot.name);
        slot.value = c.value;
        slot.p1 = c.p1;
        slot.p2 = c.p2;
        slot.p3 = c.p3;
        slot.p4 = c.p4;
        slot.kind = c.kind;
        ++posted;
    }
    drainAll(e);
    e->running = 1;
    runFrame(e);
    return 0;
}
