#include "assets/case_lookup.h"

#include <cctype>
#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

bool staysInDataFolder(const char* name) {
    if (!name || !*name) return false;
    if (name[0] == '/' || name[0] == '\\') return false;
    // Every component split at either separator; ".." anywhere climbs out.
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

bool isRegularFile(const std::string& path) {
    std::error_code ec;
    return fs::is_regular_file(fs::path(path), ec);
}

static bool equalIgnoringCase(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tolower((unsigned char)a[i]) != std::tolower((unsigned char)b[i])) return false;
    return true;
}

std::string findFileIgnoringCase(const std::string& path) {
    if (isRegularFile(path)) return path;
    size_t slash = path.find_last_of('/');
    std::string folder = slash == std::string::npos ? std::string(".") : path.substr(0, slash + 1);
    std::string wanted = slash == std::string::npos ? path : path.substr(slash + 1);
    if (wanted.empty()) return std::string();

    std::error_code ec;
    fs::directory_iterator it(fs::path(folder), ec);
    if (ec) return std::string();
    std::string best;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) break;
        std::string candidate = it->path().filename().string();
        if (!equalIgnoringCase(candidate, wanted)) continue;
        if (!isRegularFile(it->path().string())) continue;
        if (best.empty() || candidate < best) best = candidate;
    }
    if (best.empty()) return std::string();
    return slash == std::string::npos ? best : folder + best;
}
