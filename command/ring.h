// The command ring: 100 slots of 44 bytes plus a small header, kept in named
// shared memory so a producer in another process can post commands and read
// the results back, and one claim per slot naming the producer whose result
// is still unread. Engine side and producer side share this file; nothing
// here needs a window or GL. docs/ring.md describes the format for producers
// written in other languages.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>

#include "platform/shared_ring.h"

constexpr int kRingSlots = 100;
constexpr uint8_t kSlotFree = 99;  // consumed / free
constexpr int kCommandNameSize = 23;  // 22 characters and the terminator
constexpr int kRingNameSize = 128;

struct ScriptCommand {
    uint8_t kind;
    char name[kCommandNameSize];
    float value;  // the index value; the result once consumed
    float p1, p2, p3, p4;
};
static_assert(sizeof(ScriptCommand) == 44, "slot size is part of the producer contract");
static_assert(offsetof(ScriptCommand, kind) == 0, "slot layout");
static_assert(offsetof(ScriptCommand, name) == 1, "slot layout");
static_assert(offsetof(ScriptCommand, value) == 24, "slot layout");
static_assert(offsetof(ScriptCommand, p1) == 28, "slot layout");
static_assert(offsetof(ScriptCommand, p2) == 32, "slot layout");
static_assert(offsetof(ScriptCommand, p3) == 36, "slot layout");
static_assert(offsetof(ScriptCommand, p4) == 40, "slot layout");

constexpr uint32_t kRingMagic = 0x474e5251;  // "QRNG"
// Raised whenever the shared layout or its rules change; producers refuse
// any other version.
constexpr uint32_t kRingVersion = 3;

struct RingHeader {
    uint32_t magic;      // kRingMagic once the engine has set the ring up
    uint32_t version;    // kRingVersion
    uint32_t slotCount;  // kRingSlots
    uint32_t slotSize;   // sizeof(ScriptCommand)
    int32_t pid;         // the engine's process; 0 once the runner is released
    uint32_t readIndex;  // the next slot the runner consumes
    uint8_t active;      // the runner drains while set; a producer sets it to resume
    uint8_t reserved[7];
    uint64_t startTime;  // when the engine's process started: with pid, names it for good
};
static_assert(sizeof(RingHeader) == 40, "header layout");

// Who still has to read a slot's result. A producer claims the slot when it
// posts and releases it once it has read the result; until then no producer
// posts into it, even after the runner consumed it. A claim of a process that
// is gone counts as released.
struct SlotClaim {
    int32_t pid;         // 0: unclaimed
    uint32_t reserved;
    uint64_t startTime;  // the claiming process's start time (0: unknown)
};
static_assert(sizeof(SlotClaim) == 16, "claim layout");

struct CommandQueue {
    RingHeader header;
    ScriptCommand slots[kRingSlots];
    SlotClaim claims[kRingSlots];
};
static_assert(offsetof(CommandQueue, slots) == 40, "slots follow the header");
static_assert(offsetof(CommandQueue, claims) == 4440, "claims follow the slots");
static_assert(sizeof(CommandQueue) == 6040, "ring size");

// Cross-process accesses to the synchronising fields.
uint8_t loadKind(const ScriptCommand& s);
void storeKind(ScriptCommand& s, uint8_t kind);
uint32_t loadReadIndex(const RingHeader& h);
void storeReadIndex(RingHeader& h, uint32_t index);
uint8_t loadActive(const RingHeader& h);
void storeActive(RingHeader& h, uint8_t on);

// The ring's name: QUORVAL_RING when set (a leading '/' is added), else
// "/quorval-ring-<uid>". False when QUORVAL_RING is not a plain name of
// letters, digits, '.', '_' and '-' (at most 100 characters).
bool ringName(char* out, size_t size);
bool validRingName(const char* name);

// The engine's ring: shared under a name, or private to the process when the
// name cannot be had. Releasing it marks the header stopped and removes the name.
class CommandRing {
public:
    CommandQueue* queue = nullptr;
    platform::SharedMemory memory;                // mapped when shared
    std::unique_ptr<CommandQueue> privateQueue;   // used otherwise
    char name[kRingNameSize] = {};

    CommandRing() = default;
    CommandRing(const CommandRing&) = delete;
    CommandRing& operator=(const CommandRing&) = delete;
    ~CommandRing();
    bool shared() const { return memory.data != nullptr; }
};

enum RingOpen {
    RingCreated = 0,   // fresh shared ring
    RingReplacedStale, // a ring left by a dead engine was replaced
    RingPrivate,       // no name given
    RingInUse,         // another live engine owns the name: private ring
    RingForeign,       // the name belongs to another user: private ring
    RingFailed,        // shared memory unusable: private ring
};

// Moves the read index from a free slot to the next pending one when free
// slots (results still claimed by a producer that has not read them) lie in
// between; only while no producer holds the lock. True when it moved.
bool skipFreeSlots(CommandRing* ring);

// Always returns a usable ring (active, read index 0, slots zeroed);
// `status` says which kind it got. Null `name` gives a private ring.
std::unique_ptr<CommandRing> openEngineRing(const char* name, int* status, int* ownerPid);

// Producer side.
class RingProducer {
public:
    platform::SharedMemory memory;
    CommandQueue* queue = nullptr;
    int32_t pid = 0;         // this process: the name its claims carry
    uint64_t startTime = 0;

    RingProducer() = default;
    RingProducer(const RingProducer&) = delete;
    RingProducer& operator=(const RingProducer&) = delete;
    ~RingProducer();
};

enum ProducerStatus {
    ProducerOk = 0,
    ProducerNoEngine,   // no ring, or its engine is gone
    ProducerNotReady,   // ring still being set up
    ProducerForeign,    // not this user's ring
    ProducerBadFormat,  // another layout or version
    ProducerFailed,
};
int openProducer(const char* name, RingProducer* p);
// The engine owning the ring is alive and has not released it.
bool engineAlive(const RingProducer* p);

// Slots one producer may hold at a time (posted, or consumed with the result
// unread): a producer that stops reading, or is stopped, keeps the rest of
// the ring free for the others.
constexpr int kClaimsPerProducer = 32;
// Slots this producer holds now.
int claimsHeld(const RingProducer* p);

enum PostResult { PostDone = 0, PostRingFull };
// Writes one command into the next free slot (name, values, claim, kind
// last); `slot` gets its index. The next free slot is the first one after the
// last pending command whose result no live producer still has to read;
// claimed ones are stepped over, so no result is overwritten before its
// producer read it. PostRingFull when there is none, or when this producer
// already holds kClaimsPerProducer slots (read a result and release it
// first). `claim` false posts without waiting for the result (nothing to
// release, not counted).
int postCommand(RingProducer* p, const ScriptCommand& command, int* slot, bool claim = true);
// Gives up the claim on a slot once its result is read, or when it will not be.
void releaseClaim(RingProducer* p, int slot);

enum SlotState { SlotPending = 0, SlotConsumed, SlotStopped };
// SlotStopped: the runner stopped at this very slot (unrecognised command).
int slotState(const RingProducer* p, int slot, float* result);

// Recovery after an unrecognised command: empties the name of the slot the
// runner stopped at (it is then consumed with result 0) and sets the runner
// active again. Returns the slot, or -1 when the runner was not stopped;
// `skipped` gets the emptied name.
int resumeRunner(RingProducer* p, char skipped[kCommandNameSize + 1]);

// Takes back commands posted after the one the runner stopped at: their names
// are emptied, so once the runner resumes they are consumed with result 0 and
// do nothing, as if they had never been posted, and their claims are released.
// The slots keep their places, so commands of other producers behind them
// still run. Only while the runner is stopped (false otherwise, and nothing
// changes); slots already consumed are left alone.
bool withdrawCommands(RingProducer* p, const int* slots, int count);
