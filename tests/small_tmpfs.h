// A file system of a few kilobytes of its own, for tests of what a full disk
// does to a write. Mounting needs root (or CAP_SYS_ADMIN): without it
// `mounted` is false and `why` says so, and the test skips.
#pragma once
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

struct SmallTmpfs {
    std::string dir;  // ends with '/'
    bool mounted = false;
    std::string why;

    // kilobytes of room; inodes 0 leaves the default count.
    SmallTmpfs(const std::string& name, int kilobytes, int inodes = 0) {
        std::string path = testing::TempDir() + "quorval_tmpfs_" + name + "_" + std::to_string(getpid());
        mkdir(path.c_str(), 0755);
        std::string options = "size=" + std::to_string(kilobytes) + "k,mode=0755";
        if (inodes > 0) options += ",nr_inodes=" + std::to_string(inodes);
        mounted = mount("tmpfs", path.c_str(), "tmpfs", 0, options.c_str()) == 0;
        if (!mounted) why = std::string("no tmpfs could be mounted here: ") + strerror(errno);
        dir = path + "/";
    }
    ~SmallTmpfs() {
        std::string path = dir.substr(0, dir.size() - 1);
        if (mounted) umount2(path.c_str(), MNT_DETACH);
        rmdir(path.c_str());
    }
    SmallTmpfs(const SmallTmpfs&) = delete;
    SmallTmpfs& operator=(const SmallTmpfs&) = delete;

    // Takes every block still free with one file; true when the disk is full.
    bool fill() const {
        FILE* f = fopen((dir + "filler").c_str(), "wb");
        if (!f) return errno == ENOSPC;
        setvbuf(f, nullptr, _IONBF, 0);
        char block[1024] = {};
        while (fwrite(block, 1, sizeof block, f) == sizeof block) {
        }
        while (fwrite(block, 1, 1, f) == 1) {
        }
        fclose(f);
        return true;
    }
};
