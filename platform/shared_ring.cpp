/*
 * Creates, opens, maps and locks POSIX shared memory objects, and tells whether another process is
 * still running. Creating and opening both end in mapObject, which fills the caller's
 * SharedMemory; closeSharedMemory undoes that, while the name lives on until it is removed. An
 * object is visible before it has its size, and openSharedMemory reports that moment as
 * SharedBadSize.
 */
#include "platform/shared_ring.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <cstdlib>

namespace platform {

// Takes over fd: it is closed on failure and belongs to out on success.
static int mapObject(int fd, size_t size, SharedMemory* out) {
    void* p = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (p == MAP_FAILED) {
        close(fd);
        return SharedFailed;
    }
    out->fd = fd;
    out->data = p;
    out->size = size;
    return SharedOk;
}

int createSharedMemory(const char* name, size_t size, SharedMemory* out) {
    // O_EXCL lets only one of several competing processes create the name; the others get
    // SharedExists.
    int fd = shm_open(name, O_RDWR | O_CREAT | O_EXCL, S_IRUSR | S_IWUSR);
    if (fd < 0) return errno == EEXIST ? SharedExists : SharedFailed;
    // The umask may only narrow 0600, but be explicit about it.
    if (fchmod(fd, S_IRUSR | S_IWUSR) != 0 || ftruncate(fd, off_t(size)) != 0) {
        close(fd);
        shm_unlink(name);
        return SharedFailed;
    }
    return mapObject(fd, size, out);
}

int openSharedMemory(const char* name, size_t size, SharedMemory* out) {
    int fd = shm_open(name, O_RDWR, 0);
    if (fd < 0) {
        if (errno == ENOENT) return SharedMissing;
        return errno == EACCES ? SharedForeign : SharedFailed;
    }
    struct stat st;
    if (fstat(fd, &st) != 0) {
        close(fd);
        return SharedFailed;
    }
    // 077 covers the group and other bits: mode 0600 leaves 0 and passes, 0640 leaves 040 and is
    // refused.
    if (st.st_uid != getuid() || (st.st_mode & 077) != 0) {
        close(fd);
        return SharedForeign;
    }
    // Mapping past the end of a shorter object would fault on access.
    if (size_t(st.st_size) < size) {
        close(fd);
        return SharedBadSize;
    }
    return mapObject(fd, size, out);
}

// Resetting m makes a second call do nothing.
void closeSharedMemory(SharedMemory* m) {
    if (m->data) munmap(m->data, m->size);
    if (m->fd >= 0) close(m->fd);
    *m = SharedMemory();
}

void removeSharedMemory(const char* name) { shm_unlink(name); }

void removeSharedMemoryIfSame(const char* name, const SharedMemory* m) {
    if (m->fd < 0) return;
    int fd = shm_open(name, O_RDONLY, 0);
    if (fd < 0) return;
    struct stat named, ours;
    // Device and inode together identify the object, so a newer one under the same name is left
    // alone.
    bool same = fstat(fd, &named) == 0 && fstat(m->fd, &ours) == 0 && named.st_dev == ours.st_dev &&
                named.st_ino == ours.st_ino;
    close(fd);
    if (same) shm_unlink(name);
}

bool lockSharedMemory(const SharedMemory* m) {
    if (m->fd < 0) return false;
    // A signal can interrupt the wait, which is then taken up again.
    while (flock(m->fd, LOCK_EX) != 0)
        if (errno != EINTR) return false;
    return true;
}

bool tryLockSharedMemory(const SharedMemory* m) {
    if (m->fd < 0) return false;
    for (;;) {
        if (flock(m->fd, LOCK_EX | LOCK_NB) == 0) return true;
        if (errno != EINTR) return false;
    }
}

void unlockSharedMemory(const SharedMemory* m) {
    if (m->fd >= 0) flock(m->fd, LOCK_UN);
}

int processId() { return int(getpid()); }

void pauseMs(unsigned ms) {
    struct timespec t = {time_t(ms / 1000), long(ms % 1000) * 1000000L};
    // nanosleep stores the time left in t, so an interrupted pause goes on with the remainder.
    while (nanosleep(&t, &t) != 0 && errno == EINTR) {
    }
}

uint64_t processStartTime(int pid) {
    if (pid <= 0) return 0;
    char path[64];
    snprintf(path, sizeof path, "/proc/%d/stat", pid);
    FILE* f = fopen(path, "r");
    if (!f) return 0;
    char text[1024];
    size_t n = fread(text, 1, sizeof text - 1, f);
    fclose(f);
    text[n] = 0;
    // The command name in parentheses may hold blanks and parentheses: the
    // fields proper start after the last ')'. The start time is field 22,
    // the 20th after it.
    const char* p = strrchr(text, ')');
    if (!p) return 0;
    ++p;
    // The text after ')' starts at field 3; skipping the 19 fields 3 to 21 leaves p just before
    // field 22.
    for (int field = 3; field < 22; ++field) {
        while (*p == ' ') ++p;
        while (*p && *p != ' ') ++p;
    }
    char* end = nullptr;
    unsigned long long start = strtoull(p, &end, 10);
    return end != p ? uint64_t(start) : 0;
}

bool processAlive(int pid, uint64_t startTime) {
    if (pid <= 0) return false;
    // Signal 0 delivers nothing and only checks the pid; EPERM means that the process exists under
    // another user.
    if (kill(pid_t(pid), 0) != 0 && errno != EPERM) return false;
    if (startTime == 0) return true;
    // Unknown now (e.g. /proc hidden): the pid alone has to do.
    uint64_t now = processStartTime(pid);
    return now == 0 || now == startTime;
}

unsigned userId() { return unsigned(getuid()); }

const char* environmentValue(const char* name) { return getenv(name); }

}  // namespace platform
