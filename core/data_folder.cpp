/*
 * Builds asset paths and reads files below the data folder. dataPath checks the name as text
 * before it forms a path; readDataFile takes a finished path and leaves confinement to the
 * platform reader.
 */
#include "core/data_folder.h"

#include <cstdio>

#include "core/engine.h"
#include "platform/files.h"

bool staysInDataFolder(const char* name) {
    if (!name || !*name) return false;
    if (name[0] == '/' || name[0] == '\\') return false;
    const char* start = name;
    for (const char* p = name;; ++p) {
        if (*p == '/' || *p == '\\' || *p == 0) {
            // Only a component of exactly two dots is refused: "a/../b" fails, "a..b" passes.
            if (p - start == 2 && start[0] == '.' && start[1] == '.') return false;
            if (*p == 0) break;
            start = p + 1;
        }
    }
    return true;
}

bool dataPath(const cEngine* e, const char* name, const char* extension, char* out, size_t size) {
    if (!staysInDataFolder(name)) return false;
    int n = snprintf(out, size, "%s%s.%s", e->dataDir, name, extension);
    // snprintf returns the length it needed, so a value of size or more means the path was cut.
    return n > 0 && size_t(n) < size;
}

const char* dataRoot(const cEngine* e) { return e ? e->dataDir : nullptr; }

int readDataFile(const cEngine* e, const char* path, size_t maxBytes, std::vector<uint8_t>* out) {
    int result = platform::readFileBounded(path, dataRoot(e), maxBytes, out);
    if (result != platform::FileOk && result != platform::FileMissing)
        debugMessage("%s: refused (%s)", path ? path : "", platform::fileResultText(result));
    return result;
}
