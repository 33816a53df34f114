#include "command/ring.h"

#include <cstdio>
#include <cstring>

uint8_t loadKind(const ScriptCommand& s) { return __atomic_load_n(&s.kind, __ATOMIC_ACQUIRE); }
void storeKind(ScriptCommand& s, uint8_t kind) { __atomic_store_n(&s.kind, kind, __ATOMIC_RELEASE); }
uint32_t loadReadIndex(const RingHeader& h) { return __atomic_load_n(&h.readIndex, __ATOMIC_ACQUIRE); }
void storeReadIndex(RingHeader& h, uint32_t index) { __atomic_store_n(&h.readIndex, index, __ATOMIC_RELEASE); }
uint8_t loadActive(const RingHeader& h) { return __atomic_load_n(&h.active, __ATOMIC_ACQUIRE); }
void storeActive(RingHeader& h, uint8_t on) { __atomic_store_n(&h.active, on, __ATOMIC_RELEASE); }

bool validRingName(const char* name) {
    if (!name) return false;
    size_t n = strlen(name);
    if (n == 0 || n > 100) return false;
    bool onlyDots = true;
    for (size_t i = 0; i < n; ++i) {
        char c = name[i];
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                  c == '_' || c == '-';
        if (!ok) return false;
        if (c != '.') onlyDots = false;
    }
    return !onlyDots;
}

bool ringName(char* out, size_t size) {
    const char* env = platform::environmentValue("QUORVAL_RING");
    if (env && *env) {
        if (*env == '/') ++env;
        if (!validRingName(env)) return false;
        int n = snprintf(out, size, "/%s", env);
        return n > 0 && size_t(n) < size;
    }
    int n = snprintf(out, size, "/quorval-ring-%u", platform::userId());
    return n > 0 && size_t(n) < size;
}

// ---- engine side -----------------------------------------------------------

CommandRing::~CommandRing() {
    if (!shared()) return;
    RingHeader& h = queue->header;
    storeActive(h, 0);
    __atomic_store_n(&h.pid, 0, __ATOMIC_RELEASE);
    platform::removeSharedMemoryIfSame(name, &memory);
    platform::closeSharedMemory(&memory);
}

static void initHeader(CommandQueue* q) {
    RingHeader& h = q->header;
    h.version = kRingVersion;
    h.slotCount = kRingSlots;
    h.slotSize = sizeof(ScriptCommand);
    h.pid = platform::processId();
    h.startTime = platform::processStartTime(h.pid);
    h.readIndex = 0;
    h.active = 1;
    // Producers treat the ring as ready once the magic is there.
    __atomic_store_n(&h.magic, kRingMagic, __ATOMIC_RELEASE);
}

static std::unique_ptr<CommandRing> privateRing() {
    auto ring = std::make_unique<CommandRing>();
    ring->privateQueue = std::make_unique<CommandQueue>();  // value-initialised: zeroed
    ring->queue = ring->privateQueue.get();
    initHeader(ring->queue);
    return ring;
}

static bool createShared(CommandRing* ring) {
    if (platform::createSharedMemory(ring->name, sizeof(CommandQueue), &ring->memory) != platform::SharedOk)
        return false;
    ring->queue = static_cast<CommandQueue*>(ring->memory.data);
    initHeader(ring->queue);
    return true;
}

enum Existing { ExistingLive, ExistingStale, ExistingForeign, ExistingUnusable };

// What holds the name now. A ring that another engine is still setting up
// (short or without magic) gets a moment before it counts as stale.
static int inspectExisting(const char* name, int* ownerPid) {
    for (int attempt = 0; attempt < 20; ++attempt) {
        platform::SharedMemory m;
        // The header alone: a ring of an older layout is judged by it too.
        int r = platform::openSharedMemory(name, sizeof(RingHeader), &m);
        if (r == platform::SharedForeign) return ExistingForeign;
        if (r == platform::SharedMissing) return ExistingStale;  // gone meanwhile: take it
        if (r == platform::SharedFailed) return ExistingUnusable;
        if (r == platform::SharedOk) {
            const RingHeader& h = *static_cast<const RingHeader*>(m.data);
            uint32_t magic = __atomic_load_n(&h.magic, __ATOMIC_ACQUIRE);
            int pid = __atomic_load_n(&h.pid, __ATOMIC_ACQUIRE);
            uint32_t version = __atomic_load_n(&h.version, __ATOMIC_ACQUIRE);
            // Older layouts have no start time: their pid has to do.
            uint64_t startTime = version == kRingVersion ? h.startTime : 0;
            platform::closeSharedMemory(&m);
            if (magic == kRingMagic) {
                // A pid alone may since belong to another process.
                if (pid != 0 && platform::processAlive(pid, startTime)) {
                    *ownerPid = pid;
                    return ExistingLive;
                }
                return ExistingStale;
            }
            if (magic != 0) return ExistingStale;  // another layout, left behind
        }
        platform::pauseMs(10);
    }
    return ExistingStale;
}

std::unique_ptr<CommandRing> openEngineRing(const char* name, int* statusOut, int* ownerPidOut) {
    int ignoredStatus = 0, ignoredPid = 0;
    int* status = statusOut ? statusOut : &ignoredStatus;
    int* ownerPid = ownerPidOut ? ownerPidOut : &ignoredPid;
    *ownerPid = 0;
    if (!name || !*name) {
        *status = RingPrivate;
        return privateRing();
    }
    auto ring = std::make_unique<CommandRing>();
    snprintf(ring->name, sizeof ring->name, "%s", name);
    if (createShared(ring.get())) {
        *status = RingCreated;
        return ring;
    }
    switch (inspectExisting(name, ownerPid)) {
    case ExistingLive:
        *status = RingInUse;
        return privateRing();
    case ExistingForeign:
        *status = RingForeign;
        return privateRing();
    case ExistingStale:
        platform::removeSharedMemory(name);
        if (createShared(ring.get())) {
            *status = RingReplacedStale;
            return ring;
        }
        break;
    default:
        break;
    }
    *status = RingFailed;
    return privateRing();
}

bool skipFreeSlots(CommandRing* ring) {
    CommandQueue* q = ring->queue;
    // Producers post only under the lock: holding it, no free slot can turn
    // pending behind the runner's back. A producer mid-post: next turn.
    if (ring->shared() && !platform::tryLockSharedMemory(&ring->memory)) return false;
    uint32_t r = loadReadIndex(q->header) % kRingSlots;
    bool moved = false;
    if (loadKind(q->slots[r]) == kSlotFree)
        for (int k = 1; k < kRingSlots && !moved; ++k) {
            uint32_t i = (r + uint32_t(k)) % kRingSlots;
            if (loadKind(q->slots[i]) == kSlotFree) continue;
            storeReadIndex(q->header, i);
            moved = true;
        }
    if (ring->shared()) platform::unlockSharedMemory(&ring->memory);
    return moved;
}

// ---- producer side ---------------------------------------------------------

RingProducer::~RingProducer() { platform::closeSharedMemory(&memory); }

int openProducer(const char* name, RingProducer* p) {
    platform::closeSharedMemory(&p->memory);
    p->queue = nullptr;
    p->pid = platform::processId();
    p->startTime = platform::processStartTime(p->pid);
    // The header first: a ring of another version may be shorter than ours,
    // and it is to be told apart from one still being set up.
    platform::SharedMemory header;
    switch (platform::openSharedMemory(name, sizeof(RingHeader), &header)) {
    case platform::SharedOk:
        break;
    case platform::SharedMissing:
        return ProducerNoEngine;
    case platform::SharedForeign:
        return ProducerForeign;
    case platform::SharedBadSize:
        return ProducerNotReady;
    default:
        return ProducerFailed;
    }
    const RingHeader& h = *static_cast<const RingHeader*>(header.data);
    uint32_t magic = __atomic_load_n(&h.magic, __ATOMIC_ACQUIRE);
    int status = ProducerOk;
    if (magic == 0)
        status = ProducerNotReady;
    else if (magic != kRingMagic || h.version != kRingVersion || h.slotCount != kRingSlots ||
             h.slotSize != sizeof(ScriptCommand))
        status = ProducerBadFormat;
    platform::closeSharedMemory(&header);
    if (status != ProducerOk) return status;
    switch (platform::openSharedMemory(name, sizeof(CommandQueue), &p->memory)) {
    case platform::SharedOk:
        break;
    case platform::SharedMissing:
        return ProducerNoEngine;  // the engine went meanwhile
    case platform::SharedForeign:
        return ProducerForeign;
    case platform::SharedBadSize:
        return ProducerBadFormat;  // our version in the header, yet too short
    default:
        return ProducerFailed;
    }
    p->queue = static_cast<CommandQueue*>(p->memory.data);
    return ProducerOk;
}

bool engineAlive(const RingProducer* p) {
    const RingHeader& h = p->queue->header;
    int pid = __atomic_load_n(&h.pid, __ATOMIC_ACQUIRE);
    return pid != 0 && platform::processAlive(pid, h.startTime);
}

// A claimed result not read yet, by a producer that is still there.
static bool claimHeld(const SlotClaim& c) {
    int pid = __atomic_load_n(&c.pid, __ATOMIC_ACQUIRE);
    return pid != 0 && platform::processAlive(pid, c.startTime);
}

static bool claimedBy(const SlotClaim& c, const RingProducer* p) {
    return __atomic_load_n(&c.pid, __ATOMIC_ACQUIRE) == p->pid && c.startTime == p->startTime;
}

int claimsHeld(const RingProducer* p) {
    int held = 0;
    for (const SlotClaim& c : p->queue->claims) held += claimedBy(c, p) ? 1 : 0;
    return held;
}

// Where the next command goes: after the last pending one from the read index
// on, in the first slot whose result nobody still has to read. Slots whose
// results are still claimed are stepped over (the runner steps over free
// slots too), so a producer that stopped reading costs the others only the
// slots it holds. The read index is read again afterwards: the runner
// advances it before freeing a slot, and steps over free slots only under
// the lock held here, so an unchanged index means the scan saw one state.
static int nextFreeSlot(const CommandQueue* q) {
    for (;;) {
        uint32_t r = loadReadIndex(q->header) % kRingSlots;
        int last = -1;
        for (int k = 0; k < kRingSlots; ++k)
            if (loadKind(q->slots[(r + uint32_t(k)) % kRingSlots]) != kSlotFree) last = k;
        int found = -1;
        for (int k = last + 1; k < kRingSlots && found < 0; ++k) {
            int i = int((r + uint32_t(k)) % kRingSlots);
            if (!claimHeld(q->claims[i])) found = i;
        }
        if (loadReadIndex(q->header) % kRingSlots == r) return found;
    }
}

int postCommand(RingProducer* p, const ScriptCommand& command, int* slot, bool claim) {
    // Never waits for the lock: a producer stopped while holding it would
    // otherwise hang every other one; busy counts as full, and callers retry
    // until their own time limit.
    if (!platform::tryLockSharedMemory(&p->memory)) return PostRingFull;
    // One producer holds at most kClaimsPerProducer slots: the rest of the
    // ring stays open to the others whatever this one does next.
    int i = claim && claimsHeld(p) >= kClaimsPerProducer ? -1 : nextFreeSlot(p->queue);
    if (i < 0) {
        platform::unlockSharedMemory(&p->memory);
        return PostRingFull;
    }
    SlotClaim& c = p->queue->claims[i];
    c.startTime = claim ? p->startTime : 0;
    __atomic_store_n(&c.pid, claim ? p->pid : 0, __ATOMIC_RELEASE);
    ScriptCommand& s = p->queue->slots[i];
    memcpy(s.name, command.name, sizeof s.name);
    s.value = command.value;
    s.p1 = command.p1;
    s.p2 = command.p2;
    s.p3 = command.p3;
    s.p4 = command.p4;
    storeKind(s, command.kind);
    platform::unlockSharedMemory(&p->memory);
    *slot = i;
    return PostDone;
}

void releaseClaim(RingProducer* p, int slot) {
    if (slot < 0 || slot >= kRingSlots) return;
    __atomic_store_n(&p->queue->claims[slot].pid, 0, __ATOMIC_RELEASE);
}

int slotState(const RingProducer* p, int slot, float* result) {
    const CommandQueue* q = p->queue;
    if (loadKind(q->slots[slot]) == kSlotFree) {
        *result = q->slots[slot].value;
        return SlotConsumed;
    }
    if (!loadActive(q->header) && loadReadIndex(q->header) % kRingSlots == uint32_t(slot)) return SlotStopped;
    return SlotPending;
}

int resumeRunner(RingProducer* p, char skipped[kCommandNameSize + 1]) {
    skipped[0] = 0;
    CommandQueue* q = p->queue;
    platform::lockSharedMemory(&p->memory);
    if (loadActive(q->header)) {
        platform::unlockSharedMemory(&p->memory);
        return -1;
    }
    int r = int(loadReadIndex(q->header) % kRingSlots);
    ScriptCommand& s = q->slots[r];
    if (loadKind(s) != kSlotFree) {
        memcpy(skipped, s.name, kCommandNameSize);
        skipped[kCommandNameSize] = 0;
        memset(s.name, 0, sizeof s.name);
    }
    storeActive(q->header, 1);
    platform::unlockSharedMemory(&p->memory);
    return r;
}

bool withdrawCommands(RingProducer* p, const int* slots, int count) {
    CommandQueue* q = p->queue;
    platform::lockSharedMemory(&p->memory);
    // Producers resume the runner under the same lock, so it stays stopped
    // (and off the slots) until the unlock.
    bool stopped = !loadActive(q->header);
    if (stopped)
        for (int k = 0; k < count; ++k) {
            if (slots[k] < 0 || slots[k] >= kRingSlots) continue;
            ScriptCommand& s = q->slots[slots[k]];
            if (loadKind(s) == kSlotFree) continue;
            memset(s.name, 0, sizeof s.name);
            __atomic_store_n(&q->claims[slots[k]].pid, 0, __ATOMIC_RELEASE);
        }
    platform::unlockSharedMemory(&p->memory);
    return stopped;
}
