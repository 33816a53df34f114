#include "command/script.h"

#include <cstdio>
#include <cstring>

#include "command/dispatch.h"
#include "core/engine.h"

const char* const kScriptErrorFormat = "script error\nunrecognized command: <%s>\n";

cScript::cScript(cEngine* owner) : cScript(owner, openEngineRing(nullptr, nullptr, nullptr)) {}

cScript::cScript(cEngine* owner, std::unique_ptr<CommandRing> ring)
    : handle(std::move(ring)), engine(owner), active(handle->queue->header.active) {}

// A copy of the slot taken once, so a producer writing into shared memory
// meanwhile cannot change a command while it runs.
struct SlotCopy {
    uint8_t kind;
    char name[kCommandNameSize + 1];
    bool terminated;  // the name ends within its 23 bytes
    float value, p1, p2, p3, p4;
};

static SlotCopy copySlot(const ScriptCommand& s, uint8_t kind) {
    SlotCopy c;
    c.kind = kind;
    memcpy(c.name, s.name, kCommandNameSize);
    c.name[kCommandNameSize] = 0;
    c.terminated = memchr(c.name, 0, kCommandNameSize) != nullptr;
    c.value = s.value;
    c.p1 = s.p1;
    c.p2 = s.p2;
    c.p3 = s.p3;
    c.p4 = s.p4;
    return c;
}

// Runs one slot; false when it is unrecognised (nothing is written back then).
static bool runSlot(cEngine* e, const SlotCopy& c, int* result) {
    *result = 0;
    if (c.name[0] == 0) return true;
    // A name without its terminator is overlong: refused, never read past.
    if (c.terminated && dispatch(e, c.kind, c.name, c.value, c.p1, c.p2, c.p3, c.p4, result) == CommandRecognised)
        return true;
    printf(kScriptErrorFormat, c.name);
    fflush(stdout);
    return false;
}

bool runQueue(cScript* s) {
    cEngine* e = s->engine;
    // Signed difference: the tick counter wraps after 49.7 days.
    if (int32_t(e->tickNow - s->nextRun) < 0) return false;
    s->nextRun = e->tickNow + uint32_t(s->interval);
    CommandQueue* q = s->handle->queue;
    // At most one lap per drain, so a producer posting without pause cannot
    // hold the frame loop.
    for (int n = 0; n < kRingSlots; ++n) {
        uint32_t r = loadReadIndex(q->header) % kRingSlots;
        ScriptCommand& slot = q->slots[r];
        uint8_t kind = loadKind(slot);
        if (kind == kSlotFree) {
            // Producers step over slots whose results are still unread; so
            // does the runner, to the next command behind them.
            if (skipFreeSlots(s->handle.get())) continue;
            break;
        }
        int result = 0;
        if (!runSlot(e, copySlot(slot, kind), &result)) {
            storeActive(q->header, 0);
            return false;
        }
        slot.value = float(result);
        // The index moves before the slot is freed: a producer that sees the
        // slot free then also sees that it lies behind the read index.
        storeReadIndex(q->header, (r + 1) % kRingSlots);
        storeKind(slot, kSlotFree);
    }
    return true;
}

// The deferred release: a fresh runner takes over the ring, so the name and
// its pending commands survive the cleared scene.
static void renewRunner(cScript* old) {
    cEngine* e = old->engine;
    cScript* fresh = new cScript(e, std::move(old->handle));
    fresh->interval = old->interval;
    fresh->nextRun = old->nextRun;
    e->script = fresh;
    delete old;
}

void cScript::run() {
    draining = 1;
    runQueue(this);
    draining = 0;
    if (releasePending) renewRunner(this);  // frees this runner: nothing may follow
}

static void reportRing(const char* name, int status, int ownerPid) {
    switch (status) {
    case RingReplacedStale:
        debugMessage("command ring %s: replaced the ring left by an engine that is gone", name);
        break;
    case RingInUse:
        debugMessage("command ring %s belongs to the running engine %d; this engine takes no outside commands",
                     name, ownerPid);
        break;
    case RingForeign:
        debugMessage("command ring %s is not private to this user; this engine takes no outside commands", name);
        break;
    case RingFailed:
        debugMessage("command ring %s cannot be set up; this engine takes no outside commands", name);
        break;
    default:
        break;
    }
}

int createRunner(cEngine* e, const char* ringName) {
    if (e->script) return 0;
    int status = RingPrivate, ownerPid = 0;
    auto ring = openEngineRing(ringName, &status, &ownerPid);
    reportRing(ringName ? ringName : "", status, ownerPid);
    cScript* s = new cScript(e, std::move(ring));
    s->interval = kRunnerInterval;
    s->nextRun = 0;
    s->active = 1;
    e->script = s;
    return 1;
}

int createRunner(cEngine* e) {
    char name[kRingNameSize];
    if (!ringName(name, sizeof name)) {
        debugMessage("QUORVAL_RING is not a valid ring name; this engine takes no outside commands");
        return createRunner(e, nullptr);
    }
    return createRunner(e, name);
}

void releaseRunner(cEngine* e) {
    cScript* s = e->script;
    if (!s) return;
    if (s->draining) {
        s->releasePending = 1;
        return;
    }
    s->active = 0;
    e->script = nullptr;
    delete s;
}
