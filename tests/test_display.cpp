// Starting without a display: the program fails at once and says why; the
// window-less driver is used only when asked for, and then renders, saves and
// shuts down.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "app/engine_life.h"
#include "app/frame.h"
#include "core/camera.h"
#include "core/engine.h"
#include "core/gl.h"
#include "interaction/screenshot.h"

namespace {

const std::string kBin = QUORVAL_BIN_DIR;

// Runs the program with DISPLAY and XDG_RUNTIME_DIR set as given (unset when
// null); its exit code and what it wrote to standard error, or -1 when it ran
// past `seconds`.
int runProgram(const char* display, const char* runtimeDir, int seconds, std::string* said) {
    std::string log = "/tmp/quorval-display-" + std::to_string(getpid()) + ".log";
    pid_t pid = fork();
    if (pid == 0) {
        if (display)
            setenv("DISPLAY", display, 1);
        else
            unsetenv("DISPLAY");
        if (runtimeDir)
            setenv("XDG_RUNTIME_DIR", runtimeDir, 1);
        else
            unsetenv("XDG_RUNTIME_DIR");
        unsetenv("WAYLAND_DISPLAY");
        unsetenv("SDL_VIDEODRIVER");
        setenv("QUORVAL_RING", ("quorval-display-" + std::to_string(getpid())).c_str(), 1);
        if (!freopen(log.c_str(), "w", stderr)) _exit(126);
        execl((kBin + "/quorval").c_str(), "quorval", static_cast<char*>(nullptr));
        _exit(127);
    }
    int code = -1;
    for (int i = 0; i < seconds * 20; ++i) {
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid) {
            code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    if (code == -1) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
    if (FILE* f = fopen(log.c_str(), "r")) {
        char line[512];
        while (fgets(line, sizeof line, f)) *said += line;
        fclose(f);
    }
    remove(log.c_str());
    return code;
}

}  // namespace

// With a desktop session's runtime folder and without one (a server, a
// container, ssh): the reason comes first, then the outcome, and nothing else,
// in particular no complaint of the Wayland library about XDG_RUNTIME_DIR.
TEST(NoDisplay, TheProgramExitsAtOnceNamingTheProblemFirstAndNothingElse) {
    std::string runtimeDir = "/tmp/quorval-display-runtime-" + std::to_string(getpid());
    mkdir(runtimeDir.c_str(), 0700);
    // A display number no X server on this machine holds (others run their own Xvfb).
    std::string dead = ":173";
    for (int n = 240; n < 300; ++n) {
        struct stat st;
        if (stat(("/tmp/.X" + std::to_string(n) + "-lock").c_str(), &st) != 0) {
            dead = ":" + std::to_string(n);
            break;
        }
    }
    const std::string notSet =
        "no display: DISPLAY is not set (start an X server such as Xvfb, or run with --headless)\n";
    const std::string silent = "no display: the X server at DISPLAY=" + dead + " does not answer\n";
    struct Case {
        const char* display;
        bool runtimeDir;
        std::string message;
    } cases[] = {
        {nullptr, false, notSet},
        {nullptr, true, notSet},
        {dead.c_str(), false, silent},
        {dead.c_str(), true, silent},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "DISPLAY " << (c.display ? c.display : "unset") << ", XDG_RUNTIME_DIR "
                                        << (c.runtimeDir ? "set" : "unset"));
        std::string said;
        auto start = std::chrono::steady_clock::now();
        int code = runProgram(c.display, c.runtimeDir ? runtimeDir.c_str() : nullptr, 5, &said);
        double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        EXPECT_NE(code, -1) << "still running after 5 s";
        EXPECT_EQ(code, 1);
        EXPECT_LT(seconds, 5.0);
        EXPECT_EQ(said, c.message + "quorval: the engine could not start\n");
    }
    rmdir(runtimeDir.c_str());
}

TEST(NoDisplay, AskedForTheWindowlessDriverTheEngineRendersSavesAndShutsDown) {
    std::string display = getenv("DISPLAY") ? getenv("DISPLAY") : "";
    unsetenv("DISPLAY");
    StartOptions o;
    o.placement = {0, 0, 60, 80};
    o.hidden = true;
    o.builtinScene = true;  // the demo, with its textures and 256 boxes
    o.headless = true;
    bool started = startEngine(o);
    if (!display.empty()) setenv("DISPLAY", display.c_str(), 1);
    ASSERT_TRUE(started) << "the offscreen video driver starts without a display";
    cEngine* e = gEngine;

    setClearColor(e, 0, 1, 0, 1);
    for (int i = 0; i < 30; ++i) runFrame(e);
    glFinish();
    unsigned char p[4] = {};
    glReadPixels(1, 1, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, p);
    EXPECT_GT(int(p[0]) + p[1] + p[2], 0) << "frames are drawn";

    char path[kPathSize];
    ASSERT_TRUE(nextScreenshotPath(e, path, sizeof path));
    EXPECT_EQ(saveScreenshot(e), 1);
    runFrame(e);
    flushScreenshots(e);
    FILE* f = fopen(path, "rb");
    EXPECT_NE(f, nullptr) << "the screenshot " << path << " was written";
    if (f) fclose(f);
    remove(path);

    auto start = std::chrono::steady_clock::now();
    shutdownEngine();
    EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 5.0);
    EXPECT_EQ(gEngine, nullptr);
}
