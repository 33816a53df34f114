// The real program as a child process, driven through quorvalctl on a ring
// of its own; screenshots it saves are read back and removed afterwards.
#pragma once
#include <gtest/gtest.h>

#include <FreeImage.h>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace demotest {


inline const std::string kBin = QUORVAL_BIN_DIR;
inline const std::string kData = kBin + "/Data/";

inline std::set<std::string> screenshots() {
    std::set<std::string> names;
    if (DIR* d = opendir(kData.c_str())) {
        while (dirent* entry = readdir(d)) {
            std::string n = entry->d_name;
            if (n.rfind("screen", 0) == 0 && n.size() > 4 && n.substr(n.size() - 4) == ".png") names.insert(n);
        }
        closedir(d);
    }
    return names;
}

// The screenshot files that appeared since `before`, oldest number first.
inline std::vector<std::string> newScreenshots(const std::set<std::string>& before) {
    std::vector<std::pair<int, std::string>> fresh;
    for (const std::string& n : screenshots())
        if (!before.count(n)) fresh.push_back({atoi(n.c_str() + 6), n});
    std::sort(fresh.begin(), fresh.end());
    std::vector<std::string> out;
    for (auto& f : fresh) out.push_back(f.second);
    return out;
}

struct Image {
    int width = 0, height = 0;
    std::vector<uint8_t> rgb;  // top row first
    const uint8_t* at(int x, int y) const { return &rgb[(size_t(y) * width + x) * 3]; }
};

inline Image loadPng(const std::string& path) {
    Image img;
    FreeImage_Initialise(FALSE);
    if (FIBITMAP* b = FreeImage_Load(FIF_PNG, path.c_str(), 0)) {
        img.width = int(FreeImage_GetWidth(b)), img.height = int(FreeImage_GetHeight(b));
        img.rgb.resize(size_t(img.width) * img.height * 3);
        for (int y = 0; y < img.height; ++y)
            for (int x = 0; x < img.width; ++x) {
                RGBQUAD q;
                FreeImage_GetPixelColor(b, unsigned(x), unsigned(img.height - 1 - y), &q);
                uint8_t* p = &img.rgb[(size_t(y) * img.width + x) * 3];
                p[0] = q.rgbRed, p[1] = q.rgbGreen, p[2] = q.rgbBlue;
            }
        FreeImage_Unload(b);
    }
    FreeImage_DeInitialise();
    return img;
}

// The `count` screenshots saved since `before`, read back, once their files are
// complete (a shot is written with the frame after its command); fewer when
// they do not appear within `seconds`.
inline std::vector<Image> waitForScreenshots(const std::set<std::string>& before, size_t count, int seconds = 30) {
    std::vector<Image> images;
    for (int i = 0; i < seconds * 10; ++i) {
        std::vector<std::string> shots = newScreenshots(before);
        if (shots.size() >= count) {
            images.clear();
            for (size_t k = 0; k < count; ++k) images.push_back(loadPng(kData + shots[k]));
            bool complete = true;
            for (const Image& img : images) complete = complete && img.width > 0;
            if (complete) return images;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    images.clear();
    return images;
}

// The programs save into one shared Data folder and a test tells its frames by
// the files that appear there, so tests that run programs take turns (ctest
// runs several test processes at once).
inline int takeDataFolderTurn() {
    int fd = open((kData + ".e2e.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd >= 0) flock(fd, LOCK_EX);
    return fd;
}

class DemoProgram : public ::testing::Test {
protected:
    int turn = takeDataFolderTurn();  // first: held while the folder is watched
    pid_t pid = -1;
    std::string ring = "quorval-e2e-" + std::to_string(getpid());
    std::set<std::string> before = screenshots();

    void TearDown() override {
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        for (const std::string& n : newScreenshots(before)) remove((kData + n).c_str());
    }

    ~DemoProgram() override {
        if (turn >= 0) close(turn);
    }

    // `errors`: a file that takes the program's standard error.
    void launch(const std::string& errors = "") {
        pid = fork();
        if (pid == 0) {
            setenv("QUORVAL_RING", ring.c_str(), 1);
            if (!errors.empty() && !freopen(errors.c_str(), "w", stderr)) _exit(126);
            execl((kBin + "/quorval").c_str(), "quorval", static_cast<char*>(nullptr));
            _exit(127);
        }
        ASSERT_GT(pid, 0);
    }

    // quorvalctl's exit code; the default wait suits a loaded machine's first frames.
    int ctl(const std::string& args, int timeoutMs = 30000) {
        std::string command = "QUORVAL_RING=" + ring + " '" + kBin + "/quorvalctl' --timeout " +
                              std::to_string(timeoutMs) + " " + args + " >/dev/null 2>&1";
        int status = system(command.c_str());
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    // The runner answers once start-up (window, scene) is done.
    // quorvalctl waits for an engine that is starting; a short limit per try
    // lets a program that died at start-up end the wait.
    bool waitUntilAnswering() {
        for (int i = 0; i < 60; ++i) {
            if (ctl("scene wantfps 1000", 2000) == 0) return true;
            int status = 0;
            if (waitpid(pid, &status, WNOHANG) == pid) {
                pid = -1;
                return false;
            }
        }
        return false;
    }

    // Exit status of the program, or -1 when it did not end in time.
    int waitForExit(int seconds) {
        for (int i = 0; i < seconds * 10; ++i) {
            int status = 0;
            if (waitpid(pid, &status, WNOHANG) == pid) {
                pid = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return -1;
    }
};

}  // namespace demotest
