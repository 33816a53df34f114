// End to end: the real program under the display, driven only through
// quorvalctl on a ring of the test's own name.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <FreeImage.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "command/ring.h"
#include "platform/shared_ring.h"
#include "test_command_fixture.h"

extern char** environ;

namespace {

std::string readFile(const std::string& path) {
    std::ifstream f(path);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

struct Process {
    pid_t pid = -1;

    // Starts `args` with stdout and stderr into files and stdin from `input`
    // (a file name, or null for /dev/null).
    bool start(const std::vector<std::string>& args, const std::string& out, const std::string& err,
               const char* input = nullptr) {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, input ? input : "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        std::vector<char*> argv;
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        return rc == 0;
    }

    // Exit code, or -1 when it did not end within `ms` (it is then killed).
    int wait(int ms) {
        for (int waited = 0; waited <= ms; waited += 10) {
            int status = 0;
            if (waitpid(pid, &status, WNOHANG) == pid) {
                pid = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            platform::pauseMs(10);
        }
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        pid = -1;
        return -1;
    }

    ~Process() {
        if (pid > 0) wait(0);
    }
};

// Pixels of a PNG within 3 of the colour in every channel; -1 when unreadable.
// A screenshot is written at the end of the frame after the "save" command's
// drain, a moment after its answer: wait until the whole file reads.
FIBITMAP* loadScreenshot(const std::string& path) {
    FreeImage_Initialise(FALSE);
    for (int i = 0; i < 300; ++i) {
        if (FIBITMAP* image = FreeImage_Load(FIF_PNG, path.c_str(), 0)) return image;
        usleep(100 * 1000);
    }
    return nullptr;
}

int pixelsNear(const std::string& path, int r, int g, int b) {
    FIBITMAP* image = loadScreenshot(path);
    if (!image) return -1;
    int count = 0;
    for (unsigned y = 0; y < FreeImage_GetHeight(image); ++y)
        for (unsigned x = 0; x < FreeImage_GetWidth(image); ++x) {
            RGBQUAD q;
            FreeImage_GetPixelColor(image, x, y, &q);
            if (abs(q.rgbRed - r) <= 3 && abs(q.rgbGreen - g) <= 3 && abs(q.rgbBlue - b) <= 3) ++count;
        }
    FreeImage_Unload(image);
    return count;
}

struct CtlResult {
    int code;
    std::string out, err;
};

class QuorvalctlTest : public testing::Test {
protected:
    std::string dir;
    std::string ring;
    Process engine;

    void SetUp() override {
        char pattern[] = "/tmp/quorvalctl-test-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
        ring = commandtest::uniqueRingName("e2e");
        setenv("QUORVAL_RING", ring.c_str(), 1);
    }

    void TearDown() override {
        if (engine.pid > 0) engine.wait(0);
        unsetenv("QUORVAL_RING");
        std::string cmd = "rm -rf '" + dir + "'";
        (void)system(cmd.c_str());
    }

    CtlResult ctl(std::vector<std::string> args, const char* input = nullptr) {
        // A loaded CI machine can take seconds over the first frames of the
        // demo scene; wait well past that unless the test sets its own limit.
        if (args.empty() || args[0] != "--timeout") args.insert(args.begin(), {"--timeout", "30000"});
        args.insert(args.begin(), QUORVAL_BIN_DIR "/quorvalctl");
        Process p;
        std::string out = dir + "/ctl.out", err = dir + "/ctl.err";
        EXPECT_TRUE(p.start(args, out, err, input));
        int code = p.wait(45000);
        return {code, readFile(out), readFile(err)};
    }

    std::string writeScript(const char* name, const std::string& text) {
        std::string path = dir + "/" + name;
        std::ofstream(path) << text;
        return path;
    }

    // Starts a copy of the program with a Data folder of its own (screenshots
    // land there, apart from other tests and from earlier runs' screenshots)
    // and waits until its runner answers.
    bool startEngine() {
        std::string copy = "cp '" QUORVAL_BIN_DIR "/quorval' '" + dir + "/' && cp -r '" QUORVAL_BIN_DIR "/Data' '" +
                           dir + "/' && rm -f '" + dir + "'/Data/screen*.png";
        if (system(copy.c_str()) != 0) return false;
        if (!engine.start({dir + "/quorval"}, dir + "/engine.out", dir + "/engine.err")) return false;
        for (int attempt = 0; attempt < 100; ++attempt) {
            if (ctl({"--timeout", "2000", "status", "cCamPZ"}).code == 0) return true;
            int status = 0;
            if (waitpid(engine.pid, &status, WNOHANG) == engine.pid) return engine.pid = -1, false;
        }
        return false;
    }
};

}  // namespace

TEST_F(QuorvalctlTest, RefusesBadInputBeforeTouchingAnyRing) {
    struct Case {
        std::vector<std::string> args;
        const char* message;
    } cases[] = {
        {{"scene", "abcdefghijklmnopqrstuvw"}, "longer than 22 characters"},
        {{"planet", "stop"}, "unknown kind"},
        {{"99", "stop"}, "unknown kind"},
        {{"256", "stop"}, "unknown kind"},
        {{"scene"}, "expected KIND NAME"},
        {{"scene", "color", "red"}, "not a number"},
        {{"scene", "color", "1", "2", "3", "4", "5", "6"}, "expected KIND NAME"},
        {{"--resume", "scene", "stop"}, "takes no command"},
        {{"--bogus"}, "unknown option"},
        // Read as numbers, but no slot and no value: refused before posting.
        {{"delete", "cObject", "nan"}, "not a finite number"},
        {{"object", "position", "inf", "11", "22", "33"}, "not a finite number"},
        {{"object", "position", "0", "1e999"}, "not a finite number"},
        {{"status", "cObject", "-inf"}, "not a finite number"},
        // Nothing to do: the usage, not a silent read of standard input.
        {{}, "usage: quorvalctl"},
        {{"-f"}, "-f wants a value"},
        // A sleep is a script line only.
        {{"sleep", "100"}, "unknown kind 'sleep'"},
    };
    for (const Case& c : cases) {
        std::string label = c.args.empty() ? "(no arguments)" : c.args[0];
        CtlResult r = ctl(c.args, "/dev/zero");  // a read of standard input would never end
        EXPECT_EQ(r.code, 1) << label;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << label << ": " << r.err;
        EXPECT_EQ(r.out, "");
    }
    // A command's own message names it, not "argument".
    CtlResult named = ctl({"scene", "color", "red"});
    EXPECT_EQ(named.err.find("argument"), std::string::npos) << named.err;
    EXPECT_NE(named.err.find("'scene color red': 'red' is not a number"), std::string::npos) << named.err;
    // Sleep lines: whole milliseconds from 0 to an hour, nothing else.
    for (const char* line : {"sleep", "sleep 5 6", "sleep -1", "sleep x", "sleep 3600001", "sleep nan"}) {
        CtlResult r = ctl({"-f", writeScript("sleep.txt", std::string("scene stop\n") + line + "\n")});
        EXPECT_EQ(r.code, 1) << line;
        EXPECT_NE(r.err.find("sleep.txt:2: expected sleep MS"), std::string::npos) << line << ": " << r.err;
    }
    // A script with one bad line posts nothing, and says where.
    std::string script = writeScript("bad.txt", "scene stop\nscene color x\n");
    CtlResult r = ctl({"-f", script});
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.err.find("bad.txt:2"), std::string::npos) << r.err;
    script = writeScript("nan.txt", "scene stop\ndelete cObject NaN\n");
    r = ctl({"-f", script});
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.err.find("nan.txt:2: 'NaN' is not a finite number"), std::string::npos) << r.err;

    setenv("QUORVAL_RING", "../etc", 1);
    EXPECT_EQ(ctl({"scene", "stop"}).code, 1);
}

TEST_F(QuorvalctlTest, NoEngineIsReportedClearly) {
    CtlResult r = ctl({"--no-wait", "scene", "stop"});
    EXPECT_EQ(r.code, 2);
    EXPECT_NE(r.err.find("no engine running (no command ring"), std::string::npos) << r.err;
    EXPECT_EQ(ctl({"--no-wait", "--resume"}).code, 2);
    // Without --no-wait an engine is waited for up to the timeout first.
    r = ctl({"--timeout", "800", "scene", "stop"});
    EXPECT_EQ(r.code, 2);
    EXPECT_NE(r.err.find("waited 800 ms for one to start"), std::string::npos) << r.err;
}

// The README's order: the engine started in the background and a script at
// once. Here the script even comes first, and once more on the ring a killed
// engine left behind: the next engine on the name replaces it.
TEST_F(QuorvalctlTest, AnEngineThatIsStillStartingIsWaitedFor) {
    std::string script = writeScript("early.txt", "scene position 5 0 0\nstatus cCamPX\n");
    for (int round = 0; round < 2; ++round) {
        Process early;
        ASSERT_TRUE(early.start({QUORVAL_BIN_DIR "/quorvalctl", "-f", script}, dir + "/early.out", dir + "/early.err"));
        platform::pauseMs(1500);
        int status = 0;
        EXPECT_EQ(waitpid(early.pid, &status, WNOHANG), 0) << "still waiting: " << readFile(dir + "/early.err");
        ASSERT_TRUE(startEngine()) << readFile(dir + "/engine.err");
        EXPECT_EQ(early.wait(60000), 0) << readFile(dir + "/early.err");
        EXPECT_EQ(readFile(dir + "/early.out"), "0\n-5\n");
        kill(engine.pid, SIGKILL);
        engine.wait(5000);
        EXPECT_NE(ctl({"--no-wait", "status", "cCamPX"}).err.find("left by a stopped engine"), std::string::npos);
    }
}

// A sleep starts once the commands before it are answered: with the engine
// held for a second, the script takes that second and the sleep after it.
TEST_F(QuorvalctlTest, SleepLinesPauseAfterTheAnswersBeforeThem) {
    ASSERT_TRUE(startEngine()) << readFile(dir + "/engine.err");
    std::string script = writeScript("sleep.txt", "scene position 9 0 0\nsleep 700\nstatus cCamPX\n");
    auto start = std::chrono::steady_clock::now();
    CtlResult r = ctl({"-f", script});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, "0\n-9\n") << "a sleep answers nothing";
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(700));

    kill(engine.pid, SIGSTOP);
    start = std::chrono::steady_clock::now();
    Process p;
    ASSERT_TRUE(p.start({QUORVAL_BIN_DIR "/quorvalctl", "-f", script}, dir + "/held.out", dir + "/held.err"));
    platform::pauseMs(1000);
    kill(engine.pid, SIGCONT);
    EXPECT_EQ(p.wait(30000), 0) << readFile(dir + "/held.err");
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1700));
    EXPECT_EQ(readFile(dir + "/held.out"), "0\n-9\n");

    EXPECT_EQ(ctl({"scene", "stop"}).code, 0);
    EXPECT_EQ(engine.wait(20000), 0);
}

TEST_F(QuorvalctlTest, DrivesTheRealProgramToItsEnd) {
    ASSERT_TRUE(startEngine()) << readFile(dir + "/engine.err");

    // One step per command: arguments, exit code, printed results.
    struct Step {
        std::vector<std::string> args;
        int code;
        const char* out;
    } steps[] = {
        {{"scene", "color", "0.2", "0.4", "0.6"}, 0, "0\n"},
        {{"0", "position", "-7", "0", "0"}, 0, "0\n"},
        {{"status", "cCamPX"}, 0, "7\n"},
        {{"99x", "stop"}, 1, ""},
        {{"scene", "no-such-command"}, 4, ""},
        {{"scene", "color", "1", "1", "1"}, 4, ""},  // stopped until resumed
        {{"--resume"}, 0, ""},
        {{"status", "cCamPX"}, 0, "7\n"},
        {{"scene", "save"}, 0, "0\n"},
    };
    for (const Step& s : steps) {
        CtlResult r = ctl(s.args);
        EXPECT_EQ(r.code, s.code) << s.args[0] << " " << s.args[1] << ": " << r.err;
        EXPECT_EQ(r.out, s.out) << s.args[0] << " " << s.args[1];
    }
    EXPECT_NE(readFile(dir + "/engine.out").find("script error\nunrecognized command: <no-such-command>\n"),
              std::string::npos);
    // The saved frame shows the background colour that was set.
    EXPECT_GT(pixelsNear(dir + "/Data/screen1.png", 51, 102, 153), 1000);

    // A script from a file and from standard input: one result per command.
    std::string script =
        writeScript("a.txt", "# set the view up\nscene position 1 2 3\n\n  status cCamPY  # y is stored negated\n"
                             "object \"\" 4\nstatus cCamPZ\n");
    CtlResult r = ctl({"-f", script});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, "0\n-2\n0\n3\n");
    for (const char* stdinWord : {"-", "-f -"}) {
        std::vector<std::string> args = {"-"};
        if (std::string(stdinWord) == "-f -") args = {"-f", "-"};
        r = ctl(args, script.c_str());
        EXPECT_EQ(r.code, 0) << stdinWord << ": " << r.err;
        EXPECT_EQ(r.out, "0\n-2\n0\n3\n") << stdinWord;
    }

    // A script stops at its unrecognised line; what ran before is printed.
    std::string stops = writeScript("b.txt", "scene position 4 0 0\nscene bogus2\nscene position 5 0 0\n");
    r = ctl({"-f", stops});
    EXPECT_EQ(r.code, 4);
    EXPECT_EQ(r.out, "0\n");
    EXPECT_NE(r.err.find("<bogus2>"), std::string::npos) << r.err;
    EXPECT_EQ(ctl({"--resume"}).code, 0);
    EXPECT_EQ(ctl({"status", "cCamPX"}).out, "-4\n");

    r = ctl({"scene", "stop"});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, "0\n");
    EXPECT_EQ(engine.wait(20000), 0);

    r = ctl({"--no-wait", "scene", "stop"});
    EXPECT_EQ(r.code, 2);
    EXPECT_NE(r.err.find("no engine running"), std::string::npos) << r.err;
}

TEST_F(QuorvalctlTest, LongScriptsArePipelinedAnsweredInOrderAndStopAtTheirFirstUnknownLine) {
    ASSERT_TRUE(startEngine()) << readFile(dir + "/engine.err");
    // Each query reads back the position just set: results out of order or
    // lost show as a wrong pair. Longer than the ring, so slots are reused.
    std::string text = "scene cleanup\n", expected = "0\n";
    for (int k = 1; k <= 150; ++k) {
        text += "scene position " + std::to_string(k) + " 0 0\nstatus cCamPX\n";
        expected += "0\n" + std::to_string(-k) + "\n";
    }
    CtlResult r = ctl({"-f", writeScript("long.txt", text)});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, expected);

    // Stopped at line 121 of 250: the 120 results before it, nothing after it
    // runs, neither now nor after --resume.
    text.clear();
    expected.clear();
    for (int k = 1; k <= 250; ++k) {
        if (k == 121)
            text += "scene bogus121\n";
        else
            text += "scene position " + std::to_string(k) + " 0 0\n";
        if (k < 121) expected += "0\n";
    }
    r = ctl({"-f", writeScript("stops.txt", text)});
    EXPECT_EQ(r.code, 4) << r.err;
    EXPECT_EQ(r.out, expected);
    EXPECT_NE(r.err.find("<bogus121>"), std::string::npos) << r.err;
    EXPECT_EQ(ctl({"status", "cCamPX"}).code, 4);  // stopped until resumed
    EXPECT_EQ(ctl({"--resume"}).code, 0);
    EXPECT_EQ(ctl({"status", "cCamPX"}).out, "-120\n");

    EXPECT_EQ(ctl({"scene", "stop"}).code, 0);
    EXPECT_EQ(engine.wait(20000), 0);
}

TEST_F(QuorvalctlTest, TimedOutCommandIsReportedAsStillQueued) {
    ASSERT_TRUE(startEngine()) << readFile(dir + "/engine.err");
    ASSERT_EQ(ctl({"scene", "cleanup"}).out, "0\n");

    // The engine cannot answer while it is held.
    kill(engine.pid, SIGSTOP);
    CtlResult r = ctl({"--timeout", "300", "load", "cube"});
    kill(engine.pid, SIGCONT);
    EXPECT_EQ(r.code, 3);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("still queued and will run"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("do not post it again"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.rfind("quorvalctl: 'load cube': no answer within 300 ms", 0), 0u) << "names the command: " << r.err;
    // It did run: the next load gets the next slot.
    EXPECT_EQ(ctl({"load", "cube"}).out, "1\n");

    // Without --timeout, an engine busy for longer than a few seconds is
    // waited for.
    kill(engine.pid, SIGSTOP);
    Process p;
    ASSERT_TRUE(p.start({QUORVAL_BIN_DIR "/quorvalctl", "load", "cube"}, dir + "/wait.out",
                        dir + "/wait.err"));
    platform::pauseMs(6500);
    kill(engine.pid, SIGCONT);
    EXPECT_EQ(p.wait(30000), 0) << readFile(dir + "/wait.err");
    EXPECT_EQ(readFile(dir + "/wait.out"), "2\n");

    EXPECT_EQ(ctl({"scene", "stop"}).code, 0);
    EXPECT_EQ(engine.wait(20000), 0);
}

TEST_F(QuorvalctlTest, EngineKilledMidSessionIsNoEngineAndItsRingIsReplaced) {
    ASSERT_TRUE(startEngine()) << readFile(dir + "/engine.err");
    kill(engine.pid, SIGKILL);
    engine.wait(5000);
    CtlResult r = ctl({"--no-wait", "status", "cCamPX"});
    EXPECT_EQ(r.code, 2);
    EXPECT_NE(r.err.find("stopped engine"), std::string::npos) << r.err;

    // The next engine on the same name takes the ring over.
    ASSERT_TRUE(startEngine()) << readFile(dir + "/engine.err");
    EXPECT_EQ(ctl({"scene", "stop"}).code, 0);
    EXPECT_EQ(engine.wait(20000), 0);
}

namespace {

int lineCount(const std::string& path) {
    std::string text = readFile(path);
    return int(std::count(text.begin(), text.end(), '\n'));
}

std::string repeated(const std::string& line, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += line;
    return out;
}

}  // namespace

// A producer that stops (SIGSTOP) or dies in the middle of a long script
// holds at most its share of the ring: three others beside it run whole
// scripts, and the stopped one, continued, gets every answer it was owed.
TEST_F(QuorvalctlTest, AStoppedOrKilledProducerDoesNotStopTheOthers) {
    ASSERT_TRUE(startEngine()) << readFile(dir + "/engine.err");
    ASSERT_EQ(ctl({"scene", "position", "7", "0", "0"}).code, 0);
    const std::string ctlPath = QUORVAL_BIN_DIR "/quorvalctl";
    std::string slow = writeScript("slow.txt", repeated("status cCamPX\n", 3000));
    std::string quick = writeScript("quick.txt", repeated("status cCamPX\n", 300));
    RingProducer watcher;
    ASSERT_EQ(openProducer(("/" + ring).c_str(), &watcher), ProducerOk);

    // Three live producers at once; every one must finish its script.
    auto threeLive = [&](const char* round) {
        Process live[3];
        for (int i = 0; i < 3; ++i) {
            std::string base = dir + "/" + round + std::to_string(i);
            ASSERT_TRUE(live[i].start({ctlPath, "--timeout", "20000", "-f", quick}, base + ".out", base + ".err"));
        }
        for (int i = 0; i < 3; ++i) {
            std::string base = dir + "/" + round + std::to_string(i);
            EXPECT_EQ(live[i].wait(60000), 0) << round << i << ": " << readFile(base + ".err");
            EXPECT_TRUE(readFile(base + ".out") == repeated("-7\n", 300)) << round << i << ": " << lineCount(base + ".out") << " lines";
        }
    };
    auto startedAnswering = [&](const std::string& out) {
        for (int i = 0; i < 1000 && lineCount(out) < 50; ++i) platform::pauseMs(10);
        return lineCount(out) >= 50;
    };

    Process stuck;
    ASSERT_TRUE(stuck.start({ctlPath, "--timeout", "120000", "-f", slow}, dir + "/stuck.out", dir + "/stuck.err"));
    ASSERT_TRUE(startedAnswering(dir + "/stuck.out")) << readFile(dir + "/stuck.err");
    // Stopped while it waits for answers, not inside the posting lock: the
    // lock is taken here around the stop.
    ASSERT_TRUE(platform::lockSharedMemory(&watcher.memory));
    kill(stuck.pid, SIGSTOP);
    platform::unlockSharedMemory(&watcher.memory);
    platform::pauseMs(200);
    int held = 0;
    for (const SlotClaim& c : watcher.queue->claims) held += c.pid == stuck.pid ? 1 : 0;
    EXPECT_GT(held, 0) << "the stopped producer still holds slots";
    EXPECT_LE(held, kClaimsPerProducer);
    threeLive("beside-stopped");
    kill(stuck.pid, SIGCONT);
    EXPECT_EQ(stuck.wait(120000), 0) << readFile(dir + "/stuck.err");
    EXPECT_TRUE(readFile(dir + "/stuck.out") == repeated("-7\n", 3000))
        << "no answer lost or taken by another: " << lineCount(dir + "/stuck.out") << " lines";

    Process killed;
    ASSERT_TRUE(killed.start({ctlPath, "--timeout", "60000", "-f", slow}, dir + "/killed.out", dir + "/killed.err"));
    ASSERT_TRUE(startedAnswering(dir + "/killed.out"));
    kill(killed.pid, SIGKILL);
    EXPECT_EQ(killed.wait(5000), 128 + SIGKILL);
    threeLive("beside-killed");

    EXPECT_EQ(ctl({"scene", "stop"}).code, 0);
    EXPECT_EQ(engine.wait(20000), 0);
}

namespace {

// Expected output of an example script: one result per command (a sleep line
// is none), 0 unless a "# -> N" line right above the command says otherwise.
std::string expectedResults(const std::string& script) {
    std::istringstream in(readFile(script));
    std::string line, out, pending = "0";
    while (std::getline(in, line)) {
        size_t start = line.find_first_not_of(" \t");
        if (start == std::string::npos) continue;
        if (line.compare(start, 5, "# -> ") == 0) {
            pending = line.substr(start + 5);
        } else if (line[start] != '#' && line.compare(start, 6, "sleep ") != 0) {  // a sleep answers nothing
            out += pending + "\n";
            pending = "0";
        }
    }
    return out;
}

// The colour at the centre of a PNG, or -1s when unreadable.
std::vector<int> centreColour(const std::string& path) {
    FIBITMAP* image = loadScreenshot(path);
    if (!image) return {-1, -1, -1};
    RGBQUAD q;
    FreeImage_GetPixelColor(image, FreeImage_GetWidth(image) / 2, FreeImage_GetHeight(image) / 2, &q);
    FreeImage_Unload(image);
    return {q.rgbRed, q.rgbGreen, q.rgbBlue};
}

}  // namespace

TEST_F(QuorvalctlTest, ExampleScriptsRunAgainstTheRealProgram) {
    ASSERT_TRUE(startEngine()) << readFile(dir + "/engine.err");
    const std::string examples = QUORVAL_SOURCE_DIR "/tools/examples/";

    std::string script = examples + "object_light_screenshot.txt";
    CtlResult r = ctl({"-f", script});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, expectedResults(script));
    // The script's own save and this one both show the lit cube.
    EXPECT_EQ(ctl({"scene", "save"}).code, 0);
    std::vector<int> first = centreColour(dir + "/Data/screen1.png");
    EXPECT_GT(first[0], 100) << "the frame finished after the script's drain";
    std::vector<int> c = centreColour(dir + "/Data/screen2.png");
    EXPECT_GT(c[0], 100) << "an orange cube in the middle of the view";
    EXPECT_GT(c[0], c[1]);
    EXPECT_GT(c[1], c[2]);

    r = ctl({"-f", examples + "quorvalctl_tour.txt"});
    EXPECT_EQ(r.code, 0) << r.err;

    EXPECT_EQ(ctl({"scene", "stop"}).code, 0);
    EXPECT_EQ(engine.wait(20000), 0);
}
