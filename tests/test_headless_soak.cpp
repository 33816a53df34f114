// The program with --headless, no display at all, for two and a half minutes
// of a turning cube: its memory stays flat and a screenshot asked for appears
// within a few seconds, as with a window. The offscreen driver's swap used to
// leave every frame's commands queued in the driver (hundreds of MB a second)
// and a screenshot waited for all of them.
#include "demo_program.h"

using namespace demotest;

namespace {

// Resident memory of a process in MB, from /proc; -1 when it is gone.
double residentMb(pid_t pid) {
    FILE* f = fopen(("/proc/" + std::to_string(pid) + "/statm").c_str(), "r");
    if (!f) return -1;
    long pages = 0, resident = 0;
    if (fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = -1;
    fclose(f);
    return resident < 0 ? -1 : double(resident) * double(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

class HeadlessSoak : public DemoProgram {
protected:
    void launchHeadless() {
        pid = fork();
        if (pid == 0) {
            unsetenv("DISPLAY");  // nothing to lean on: the offscreen driver alone
            if (!freopen("/dev/null", "w", stderr)) _exit(126);
            execl((kBin + "/quorval").c_str(), "quorval", "--headless", "--empty", "--ring", ring.c_str(),
                  static_cast<char*>(nullptr));
            _exit(127);
        }
        ASSERT_GT(pid, 0);
    }
};

}  // namespace

TEST_F(HeadlessSoak, MemoryStaysFlatAndScreenshotsComeAtOnceForMinutes) {
    launchHeadless();
    ASSERT_TRUE(waitUntilAnswering()) << "the headless program never answered on its ring";
    std::string script = "scene position 0 0 0\nscene rotation 0 0 0\nscene color 0 0 0.2\nload cube\n"
                         "object diffuse 0 0.9 0.4 0.1\nobject lighted 0 1\nobject position 0 0 0 300\n"
                         "object active 0 1\nnew cLight -1\nlight position 0 150 150 100\nlight active 0 1\n";
    std::string scriptPath = kBin + "/headless-soak-" + std::to_string(getpid()) + ".txt";
    {
        FILE* f = fopen(scriptPath.c_str(), "w");
        ASSERT_TRUE(f);
        fputs(script.c_str(), f);
        fclose(f);
    }
    int built = ctl("-f '" + scriptPath + "'");
    remove(scriptPath.c_str());
    ASSERT_EQ(built, 0);

    auto start = std::chrono::steady_clock::now();
    double settled = -1, highest = 0;
    Image previous;
    for (int round = 1; round <= 15; ++round) {
        std::this_thread::sleep_until(start + std::chrono::seconds(10 * round));
        SCOPED_TRACE(::testing::Message() << "round " << round);
        // The cube turns between frames, so every frame draws something new.
        ASSERT_EQ(ctl("object rotation 0 " + std::to_string(round * 23) + " " + std::to_string(round * 17) + " 0",
                      5000),
                  0);
        std::set<std::string> saved = screenshots();
        ASSERT_EQ(ctl("scene save", 5000), 0);
        std::vector<Image> shot = waitForScreenshots(saved, 1, 5);
        ASSERT_EQ(shot.size(), 1u) << "the frame is saved within 5 s";
        ASSERT_EQ(shot[0].width, 1200);
        // The orange cube is in the middle of the dark blue view.
        const uint8_t* middle = shot[0].at(600, 400);
        EXPECT_GT(middle[0], middle[2]) << "the cube is drawn";
        if (previous.width == shot[0].width) {
            EXPECT_NE(previous.rgb, shot[0].rgb) << "a new frame each round";
        }
        previous = std::move(shot[0]);
        for (const std::string& n : newScreenshots(saved)) remove((kData + n).c_str());

        double now = residentMb(pid);
        ASSERT_GT(now, 0) << "the program is still running";
        if (round == 3) settled = now;  // start-up and the first screenshots are behind it
        highest = std::max(highest, now);
    }
    double last = residentMb(pid);
    // Queued frames grew by hundreds of MB a second; a real leak of a
    // screenshot's or a frame's buffers shows as tens of MB over two minutes.
    EXPECT_LT(last - settled, 24.0) << "memory after 30 s: " << settled << " MB, at the end: " << last << " MB";
    EXPECT_LT(highest - settled, 40.0) << "highest: " << highest << " MB";

    EXPECT_EQ(ctl("scene stop", 5000), 0);
    EXPECT_EQ(waitForExit(20), 0);
}
