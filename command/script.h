// The command runner: drains the ring at a fixed interval from the frame
// start, dispatches each pending slot and writes its result back.
#pragma once
#include <cstdint>
#include <memory>

#include "command/ring.h"

class cEngine;

constexpr int32_t kRunnerInterval = 10;  // ms between drains

class cScript {
public:
    std::unique_ptr<CommandRing> handle;  // the ring; closed with the runner
    cEngine* engine = nullptr;
    // Lives in the ring's header, so a producer sees when the runner stopped
    // and can set it again to resume.
    uint8_t& active;
    uint32_t nextRun = 0;
    int32_t interval = kRunnerInterval;
    uint8_t draining = 0;        // inside runQueue
    uint8_t releasePending = 0;  // clearScene ran during the drain

    explicit cScript(cEngine* owner);  // on a private ring
    cScript(cEngine* owner, std::unique_ptr<CommandRing> ring);
    cScript(const cScript&) = delete;
    cScript& operator=(const cScript&) = delete;
    // Drains the due commands. May replace the engine's runner (and free this
    // one) when the scene was cleared during the drain.
    void run();
};

// The drain: false when it is not yet time or a command was unrecognised.
bool runQueue(cScript* s);

// The message written to standard output for an unrecognised command.
extern const char* const kScriptErrorFormat;

// The engine's runner on the ring named by QUORVAL_RING or the per-user
// default; active, interval 10 ms. 1 when created, 0 when one exists.
int createRunner(cEngine* e);
// As above on a ring of the given name (null: private to the process).
int createRunner(cEngine* e, const char* ringName);
// The runner's part of clearScene: clears active, closes the ring, frees the
// runner. While the runner is draining, the release waits until the drain
// returns; the ring then lives on under a fresh runner so producers keep working.
void releaseRunner(cEngine* e);
