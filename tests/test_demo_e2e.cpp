// The real program under the display: it builds the demo scene, answers
// quorvalctl on its own ring, saves screenshots and stops with exit code 0.
#include <gtest/gtest.h>

#include <FreeImage.h>
#include <dirent.h>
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

namespace {

const std::string kBin = QUORVAL_BIN_DIR;
const std::string kData = kBin + "/Data/";

std::set<std::string> screenshots() {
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
std::vector<std::string> newScreenshots(const std::set<std::string>& before) {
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

Image loadPng(const std::string& path) {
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

class DemoProgram : public ::testing::Test {
protected:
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

    void launch() {
        pid = fork();
        if (pid == 0) {
            setenv("QUORVAL_RING", ring.c_str(), 1);
            execl((kBin + "/quorval").c_str(), "quorval", static_cast<char*>(nullptr));
            _exit(127);
        }
        ASSERT_GT(pid, 0);
    }

    int ctl(const std::string& args) {
        std::string command = "QUORVAL_RING=" + ring + " '" + kBin + "/quorvalctl' --timeout 30000 " + args + " >/dev/null 2>&1";
        int status = system(command.c_str());
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    // The runner answers once start-up (window, scene) is done.
    bool waitUntilAnswering() {
        for (int i = 0; i < 100; ++i) {
            if (ctl("scene wantfps 1000") == 0) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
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

TEST_F(DemoProgram, BoxesFallOnScreenAndStopEndsTheProgramCleanly) {
    if (!getenv("DISPLAY")) GTEST_SKIP() << "needs a display (Xvfb)";
    launch();
    ASSERT_TRUE(waitUntilAnswering()) << "the program never answered on its ring";

    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_EQ(ctl("scene save"), 0);
    std::this_thread::sleep_for(std::chrono::seconds(1));
    EXPECT_EQ(ctl("scene save"), 0);
    // Each shot is written as the frame after its command's drain finishes.
    std::vector<std::string> shots;
    Image a, b;
    for (int i = 0; i < 300 && b.width == 0; ++i) {
        shots = newScreenshots(before);
        if (shots.size() == 2) a = loadPng(kData + shots[0]), b = loadPng(kData + shots[1]);
        if (b.width == 0) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ASSERT_EQ(shots.size(), 2u);

    ASSERT_EQ(a.width, 1200);
    ASSERT_EQ(a.height, 800);
    ASSERT_EQ(b.width, a.width);
    int changed = 0, background = 0, total = a.width * a.height;
    for (int y = 0; y < a.height; ++y)
        for (int x = 0; x < a.width; ++x) {
            const uint8_t *p = a.at(x, y), *q = b.at(x, y);
            if (abs(p[0] - q[0]) + abs(p[1] - q[1]) + abs(p[2] - q[2]) > 30) ++changed;
            if (abs(q[0] - 0) <= 2 && abs(q[1] - 77) <= 2 && abs(q[2] - 128) <= 2) ++background;
        }
    EXPECT_GT(changed, total / 200) << "the boxes moved between the two shots";
    EXPECT_GT(background, total / 50) << "the scene's background colour (0, 0.3, 0.5) shows";

    EXPECT_EQ(ctl("scene stop"), 0);
    EXPECT_EQ(waitForExit(20), 0) << "stop ends the program with exit code 0";
}

}  // namespace
