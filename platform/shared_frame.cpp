/*
 * Enlarges a shared memory object and swaps the caller's mapping for one of the new size.
 */
#include "platform/shared_frame.h"

#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

size_t sharedMemorySize(const SharedMemory* m) {
    struct stat st;
    if (!m || m->fd < 0 || fstat(m->fd, &st) != 0 || st.st_size < 0) return 0;
    return size_t(st.st_size);
}

bool remapSharedMemory(SharedMemory* m, size_t size) {
    if (!m || m->fd < 0 || size == 0 || sharedMemorySize(m) < size) return false;
    void* p = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, m->fd, 0);
    if (p == MAP_FAILED) return false;
    // The old mapping goes only once the new one stands, so a failure leaves m usable. Pointers
    // into the old data end here.
    if (m->data) munmap(m->data, m->size);
    m->data = p;
    m->size = size;
    return true;
}

bool growSharedMemory(SharedMemory* m, size_t size) {
    if (!m || m->fd < 0) return false;
    if (size <= m->size) return true;
    // Another process may have grown the object already; then it is only mapped again.
    if (sharedMemorySize(m) < size && ftruncate(m->fd, off_t(size)) != 0) return false;
    return remapSharedMemory(m, size);
}

}  // namespace platform
