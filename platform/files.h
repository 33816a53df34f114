// Files that come from outside: reading them without blocking, without
// following a path out of the data folder and without taking more than a
// bound; writing them so that a reader never sees half a file and a failed
// write never costs the file that was there.
//
// Invariants:
// - A read opens the file first and judges what it opened: only a regular
//   file, never a FIFO, device or directory, and (with a root) only one whose
//   resolved path lies inside the resolved root. The size is checked before
//   anything is read.
// - A write goes to a fresh temporary file beside the target (created
//   exclusively, never through a link), is flushed to disk and closed with
//   every step checked, and only then takes the target's name: by rename when
//   replacing, by link when the name must still be free. On any failure the
//   temporary file is removed and the target is as it was.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <vector>

namespace platform {

enum FileResult {
    FileOk = 1,
    FileMissing = 0,      // nothing of that name
    FileNotRegular = -1,  // a directory, FIFO, device or socket
    FileTooLarge = -2,    // larger than the bound
    FileOutside = -3,     // resolves outside the root folder
    FileReadError = -4,
    FileExists = -5,      // the name is taken and must not be replaced
    FileWriteError = -6,  // a write, flush or close failed (a full disk)
};

// Short words for messages: "missing", "not a regular file", "too large", ...
const char* fileResultText(int result);

// Reads the whole regular file into out (cleared first). A null root skips
// the containment check. Files larger than maxBytes are refused unread.
int readFileBounded(const char* path, const char* root, size_t maxBytes, std::vector<uint8_t>* out);

// What readFileBounded would say, without reading: FileOk when path is a
// regular file inside root of at most maxBytes (size into *size if given).
int probeFile(const char* path, const char* root, size_t maxBytes, uint64_t* size = nullptr);

// Opens a file for streaming under readFileBounded's rules (regular, inside
// root, at most maxBytes when opened); null otherwise, the reason in *result.
// The caller closes it and stops reading at maxBytes should the file grow.
FILE* openFileBounded(const char* path, const char* root, size_t maxBytes, int* result);

// True when anything has that name, a dangling link included.
bool pathTaken(const char* path);

// True when the folder that would hold path resolves inside root and the
// name itself is not a link. A null root checks only the link.
bool writableInside(const char* path, const char* root);

// Writes bytes under path as described above. replace = false keeps an
// existing file and answers FileExists.
int writeFileAtomic(const char* path, const void* bytes, size_t size, bool replace, const char* root);

}  // namespace platform
