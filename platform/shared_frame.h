// Shared memory that grows: the frame channel's object is sized for the
// largest frame so far, and readers map it again when it grew.
#pragma once
#include <cstddef>

#include "platform/shared_ring.h"

namespace platform {

// Grows the object to `size` bytes (never shrinks) and maps it whole again;
// false (and `m` unchanged) when it cannot.
bool growSharedMemory(SharedMemory* m, size_t size);
// The object's current size in bytes, 0 when unknown.
size_t sharedMemorySize(const SharedMemory* m);
// Maps `size` bytes of the object anew (it must be at least that large).
bool remapSharedMemory(SharedMemory* m, size_t size);

}  // namespace platform
