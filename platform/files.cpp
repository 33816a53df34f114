// POSIX implementation of the file seam (see files.h for the invariants).
#include "platform/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace platform {

// Returns string literals, so the caller frees nothing; a number outside the enum gives "failed"
// instead of null.
const char* fileResultText(int result) {
    switch (result) {
        case FileOk: return "ok";
        case FileMissing: return "missing";
        case FileNotRegular: return "not a regular file";
        case FileTooLarge: return "too large";
        case FileOutside: return "outside the data folder";
        case FileReadError: return "unreadable";
        case FileExists: return "already exists";
        case FileWriteError: return "could not be written";
    }
    return "failed";
}

namespace {

// Owns one descriptor and closes it on whichever return path is taken; -1 from a failed open is
// left alone. Copying is deleted because two owners would close the same number twice, possibly
// hitting a file opened in between.
struct Fd {
    int fd = -1;
    explicit Fd(int f) : fd(f) {}
    ~Fd() {
        if (fd >= 0) close(fd);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
};

// Where an open descriptor really is, links resolved.
bool resolvedPathOf(int fd, std::string* out) {
    char link[64];
    snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    char buffer[PATH_MAX];
    ssize_t n = readlink(link, buffer, sizeof buffer - 1);
    if (n <= 0) return false;
    // readlink writes no terminating zero, so the length has to come from n.
    out->assign(buffer, size_t(n));
    return true;
}

bool resolvedRoot(const char* root, std::string* out) {
    char buffer[PATH_MAX];
    if (!realpath(root, buffer)) return false;
    out->assign(buffer);
    return true;
}

// path equals root or lies below it.
bool under(const std::string& path, const std::string& root, bool rootItself) {
    if (root == "/") return true;
    if (path == root) return rootItself;
    // The slash test stops sibling folders that share a prefix: with root "/data", "/database/x"
    // matches the first five characters but has 'b' where '/' is needed.
    return path.size() > root.size() && path.compare(0, root.size(), root) == 0 && path[root.size()] == '/';
}

// Compares resolved paths on both sides, so a link in the root's own path does no harm. If either
// cannot be resolved the answer is false. rootItself is true for folders about to hold a file,
// which may be the root.
bool fdInside(int fd, const char* root, bool rootItself) {
    if (!root) return true;
    std::string where, top;
    return resolvedRoot(root, &top) && resolvedPathOf(fd, &where) && under(where, top, rootItself);
}

int openForReading(const char* path) {
    // Non-blocking: a FIFO opens at once instead of waiting for a writer.
    return open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
}

int missingOr(int error) {
    return (error == ENOENT || error == ENOTDIR || error == ENAMETOOLONG) ? FileMissing : FileReadError;
}

// Works on the open descriptor rather than the path, so the verdict holds for the very file that
// will be read even if the name is moved to another one meanwhile. size is set only on FileOk.
int judgeOpened(int fd, const char* root, size_t maxBytes, uint64_t* size) {
    struct stat st;
    if (fstat(fd, &st) != 0) return FileReadError;
    if (!S_ISREG(st.st_mode)) return FileNotRegular;
    if (!fdInside(fd, root, false)) return FileOutside;
    if (uint64_t(st.st_size) > uint64_t(maxBytes)) return FileTooLarge;
    if (size) *size = uint64_t(st.st_size);
    return FileOk;
}

// "a/b.png" gives "a" and "b.png", "/x" gives "/" and "x", a bare "x" gives "." and "x". A
// trailing slash gives an empty name, which both callers refuse.
void splitPath(const char* path, std::string* folder, std::string* name) {
    const char* slash = strrchr(path, '/');
    if (!slash) {
        *folder = ".";
        *name = path;
    } else {
        *folder = slash == path ? std::string("/") : std::string(path, size_t(slash - path));
        *name = slash + 1;
    }
}

// write may take only part of the buffer, so the loop advances by what was accepted and retries
// after a signal. A zero return counts as failure, since retrying it could loop forever.
bool writeAll(int fd, const uint8_t* p, size_t n) {
    while (n > 0) {
        ssize_t k = write(fd, p, n);
        if (k < 0 && errno == EINTR) continue;
        if (k <= 0) return false;
        p += k;
        n -= size_t(k);
    }
    return true;
}

// Atomic so that threads writing at once get different temporary names; the process id in the name
// separates processes.
std::atomic<unsigned> tempCounter{0};

}  // namespace

int probeFile(const char* path, const char* root, size_t maxBytes, uint64_t* size) {
    if (!path || !*path) return FileMissing;
    Fd f(openForReading(path));
    if (f.fd < 0) return missingOr(errno);
    return judgeOpened(f.fd, root, maxBytes, size);
}

int readFileBounded(const char* path, const char* root, size_t maxBytes, std::vector<uint8_t>* out) {
    out->clear();
    if (!path || !*path) return FileMissing;
    Fd f(openForReading(path));
    if (f.fd < 0) return missingOr(errno);
    uint64_t size = 0;
    int judged = judgeOpened(f.fd, root, maxBytes, &size);
    if (judged != FileOk) return judged;
    out->resize(size_t(size));
    size_t got = 0;
    while (got < out->size()) {
        ssize_t k = read(f.fd, out->data() + got, out->size() - got);
        if (k < 0 && errno == EINTR) continue;
        if (k < 0) {
            out->clear();
            return FileReadError;
        }
        if (k == 0) break;  // shrank meanwhile
        got += size_t(k);
    }
    out->resize(got);
    // A file that grew while it was read stays within the bound.
    uint8_t chunk[4096];
    // With maxBytes 10000 and 8000 bytes already read, a further chunk of 4096 would make 12096,
    // so the result is cleared and refused rather than cut short.
    for (;;) {
        ssize_t k = read(f.fd, chunk, sizeof chunk);
        if (k < 0 && errno == EINTR) continue;
        if (k <= 0) break;
        if (out->size() + size_t(k) > maxBytes) {
            out->clear();
            return FileTooLarge;
        }
        out->insert(out->end(), chunk, chunk + k);
    }
    return FileOk;
}

FILE* openFileBounded(const char* path, const char* root, size_t maxBytes, int* result) {
    int ignored = 0;
    if (!result) result = &ignored;
    *result = FileMissing;
    if (!path || !*path) return nullptr;
    int fd = openForReading(path);
    if (fd < 0) {
        *result = missingOr(errno);
        return nullptr;
    }
    *result = judgeOpened(fd, root, maxBytes, nullptr);
    // On success fdopen hands the descriptor to the stream and the caller's fclose closes it. When
    // no stream came out, the descriptor is still ours and must be closed below.
    FILE* f = *result == FileOk ? fdopen(fd, "rb") : nullptr;
    if (!f) {
        if (*result == FileOk) *result = FileReadError;
        close(fd);
    }
    return f;
}

bool pathTaken(const char* path) {
    struct stat st;
    // lstat looks at the name itself, so a link counts even when its target is gone.
    return path && lstat(path, &st) == 0;
}

bool writableInside(const char* path, const char* root) {
    if (!path || !*path) return false;
    std::string folder, name;
    splitPath(path, &folder, &name);
    if (name.empty()) return false;
    Fd dir(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.fd < 0 || !fdInside(dir.fd, root, true)) return false;
    struct stat st;
    // A name that does not exist yet passes, as there is no link to refuse.
    return !(fstatat(dir.fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode));
}

int writeFileAtomic(const char* path, const void* bytes, size_t size, bool replace, const char* root) {
    if (!path || !*path || (size > 0 && !bytes)) return FileWriteError;
    std::string folder, name;
    splitPath(path, &folder, &name);
    if (name.empty() || name == "." || name == "..") return FileWriteError;
    // The folder stays open and later steps name files relative to it, so the temporary file, the
    // rename or link and the cleanup act in the folder that was checked, even if its path changes
    // meanwhile.
    Fd dir(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.fd < 0) return FileWriteError;
    if (!fdInside(dir.fd, root, true)) return FileOutside;

    struct stat st;
    if (fstatat(dir.fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
        if (S_ISLNK(st.st_mode)) return FileOutside;  // never write through a link
        if (!replace) return FileExists;
        if (!S_ISREG(st.st_mode)) return FileNotRegular;
    }

    char temp[NAME_MAX + 1];
    // The name is cut to 200 bytes to leave room for process id and counter within NAME_MAX; for
    // "a.png" the result looks like ".a.png.4711.0.tmp".
    int n = snprintf(temp, sizeof temp, ".%.*s.%d.%u.tmp", 200, name.c_str(), int(getpid()), tempCounter++);
    if (n <= 0 || n >= int(sizeof temp)) return FileWriteError;
    int fd = openat(dir.fd, temp, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) return FileWriteError;
    bool ok = writeAll(fd, static_cast<const uint8_t*>(bytes), size);
    // The calls stand before "&& ok" so they run even after a failed write; the other way round,
    // close would be skipped and the descriptor leaked.
    ok = fsync(fd) == 0 && ok;
    ok = close(fd) == 0 && ok;

    int result = ok ? FileOk : FileWriteError;
    // rename would silently replace a file created since the check above, whereas linkat fails
    // with EEXIST, so replace = false holds even against another writer.
    if (ok && replace) {
        if (renameat(dir.fd, temp, dir.fd, name.c_str()) != 0) result = FileWriteError;
    } else if (ok) {
        // A link takes the name only while it is free, on every file system.
        if (linkat(dir.fd, temp, dir.fd, name.c_str(), 0) != 0) result = errno == EEXIST ? FileExists : FileWriteError;
    }
    // A successful rename has used up the temporary name. After a link it remains as a second name
    // for the same file, so it is removed on success too.
    if (result != FileOk || !replace) unlinkat(dir.fd, temp, 0);
    // Syncing the folder puts the new name itself on disk; the earlier fsync covered the file's
    // contents.
    if (result == FileOk) fsync(dir.fd);
    return result;
}

}  // namespace platform
