#include "core/data_folder.h"

#include <cstdio>

#include "core/engine.h"

bool staysInDataFolder(const char* name) {
    if (!name || !*name) return false;
    if (name[0] == '/' || name[0] == '\\') return false;
    const char* start = name;
    for (const char* p = name;; ++p) {
        if (*p == '/' || *p == '\\' || *p == 0) {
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
    return n > 0 && size_t(n) < size;
}
