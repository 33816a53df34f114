/*
 * Reads another process's program path, working folder and arguments from Linux's /proc, as they
 * stand at the moment of the call. A process that has ended or whose entries cannot be read gives
 * an empty result, not an error.
 */
#include "platform/process_info.h"

#include <unistd.h>

#include <cstdio>

namespace platform {

namespace {

std::string procLink(int pid, const char* entry) {
    if (pid <= 0) return "";
    char link[64];
    snprintf(link, sizeof link, "/proc/%d/%s", pid, entry);
    char target[4096];
    ssize_t n = readlink(link, target, sizeof target - 1);
    // readlink cuts long targets silently, so a result filling all 4095 bytes is taken as cut and
    // refused.
    if (n <= 0 || n >= ssize_t(sizeof target - 1)) return "";
    return std::string(target, size_t(n));
}

std::string withSlash(std::string folder) {
    if (!folder.empty() && folder.back() != '/') folder += '/';
    return folder;
}

}  // namespace

std::string processProgramFolder(int pid) {
    std::string exe = procLink(pid, "exe");
    size_t slash = exe.rfind('/');
    // Keeps the slash: "/opt/app/run" gives "/opt/app/".
    return slash == std::string::npos ? "" : exe.substr(0, slash + 1);
}

std::string processWorkingFolder(int pid) { return withSlash(procLink(pid, "cwd")); }

std::vector<std::string> processArguments(int pid) {
    std::vector<std::string> args;
    if (pid <= 0) return args;
    char path[64];
    snprintf(path, sizeof path, "/proc/%d/cmdline", pid);
    FILE* f = fopen(path, "rb");
    if (!f) return args;
    std::string all;
    char buffer[4096];
    size_t n;
    // A command line is bounded by the system; stop well past any real one.
    while ((n = fread(buffer, 1, sizeof buffer, f)) > 0 && all.size() < (1u << 20)) all.append(buffer, n);
    fclose(f);
    size_t start = 0;
    // Each argument ends in a zero byte: "run\0-x\0" gives "run" and "-x". Empty arguments are
    // kept.
    for (size_t i = 0; i < all.size(); ++i)
        if (all[i] == 0) {
            args.push_back(all.substr(start, i - start));
            start = i + 1;
        }
    return args;
}

bool removeFile(const char* path) { return path && unlink(path) == 0; }

}  // namespace platform
