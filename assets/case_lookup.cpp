/*
 * Scans a folder once for a file that matches one of several wanted names apart from letter case.
 * Each entry is ranked by the position of the name it matches, and the lowest rank seen so far is
 * kept. A folder that cannot be opened gives an empty string, like a folder without a match.
 */
#include "assets/case_lookup.h"

#include <cctype>
#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

bool isRegularFile(const std::string& path) {
    std::error_code ec;
    return fs::is_regular_file(fs::path(path), ec);
}

static bool equalIgnoringCase(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    // tolower is undefined for negative values, so a char above 127 has to pass through unsigned
    // char.
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tolower((unsigned char)a[i]) != std::tolower((unsigned char)b[i])) return false;
    return true;
}

// Position of name in the list when letter case is ignored, or the list size.
static size_t rankOf(const std::string& name, const std::vector<std::string>& names) {
    for (size_t rank = 0; rank < names.size(); ++rank)
        if (equalIgnoringCase(name, names[rank])) return rank;
    return names.size();
}

std::string findFileIgnoringCase(const std::string& folder, const std::vector<std::string>& names) {
    std::error_code ec;
    fs::directory_iterator it(fs::path(folder.empty() ? std::string(".") : folder), ec);
    if (ec) return std::string();
    size_t bestRank = names.size();
    std::string best;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) break;
        std::string candidate = it->path().filename().string();
        size_t rank = rankOf(candidate, names);
        if (rank == names.size() || !isRegularFile(it->path().string())) continue;
        // Directory order is unspecified, so ties are settled by name: of "A.png" and "a.png" the
        // first wins, as capitals sort lower.
        if (rank < bestRank || (rank == bestRank && candidate < best)) {
            bestRank = rank;
            best = candidate;
        }
    }
    return best.empty() ? std::string() : folder + best;
}
