// Named shared memory for the command ring, so another process of the same
// user can post commands: POSIX shm objects (mode 0600) and process checks.
#pragma once
#include <cstddef>
#include <cstdint>

namespace platform {

struct SharedMemory {
    int fd = -1;
    void* data = nullptr;  // mapped read-write
    size_t size = 0;
};

enum SharedResult {
    SharedOk = 0,
    SharedExists,   // create: the name is taken
    SharedMissing,  // open: no object of that name
    SharedForeign,  // open: owned by another user or not private to its owner
    SharedBadSize,  // open: smaller than asked for (e.g. still being set up)
    SharedFailed,   // any other failure
};

// A new zero-filled object of `size` bytes, mode 0600. Never opens an existing one.
int createSharedMemory(const char* name, size_t size, SharedMemory* out);
// An existing object of this user with at least `size` bytes, mapped `size` bytes.
int openSharedMemory(const char* name, size_t size, SharedMemory* out);
// Unmaps and closes; the name stays.
void closeSharedMemory(SharedMemory* m);
// Removes the name; existing mappings stay valid.
void removeSharedMemory(const char* name);
// Removes the name only while it still refers to the object mapped in `m`.
void removeSharedMemoryIfSame(const char* name, const SharedMemory* m);
// Whole-object advisory lock between processes (released when the process dies).
bool lockSharedMemory(const SharedMemory* m);
void unlockSharedMemory(const SharedMemory* m);
// The same lock only when nobody holds it; never waits.
bool tryLockSharedMemory(const SharedMemory* m);

int processId();
// Real-time pause for waits on another process (not the engine's clock).
void pauseMs(unsigned ms);
// When the process started, in a unit that only compares with itself (clock
// ticks since boot); 0 when it cannot be told. A pid can be handed to a new
// process once the old one is gone; the start time tells the two apart.
uint64_t processStartTime(int pid);
// The process exists (also when it belongs to another user) and, unless
// `startTime` is 0, is the one that started at that time.
bool processAlive(int pid, uint64_t startTime = 0);
unsigned userId();
// Value of an environment variable, or null.
const char* environmentValue(const char* name);

}  // namespace platform
