// The program's command line: parsed options, and the real program started
// with them and no display at all.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "app/options.h"
#include "demo_program.h"

namespace {

// Checks the command line at two levels: parseCommandLine called in this process with its messages
// captured, and the built quorval binary forked, executed and judged by exit code, output and
// saved files. Programs that keep running are reached through quorvalctl, which finds them by a
// ring name passed in QUORVAL_RING. Those tests poll with a command until one is answered, then
// send "stop" and reap the child. Ring names and scratch paths carry a process id or a mkdtemp
// suffix, so test processes running side by side do not meet.
const std::string kBinDir = QUORVAL_BIN_DIR;

// One parseCommandLine call: its return value, the filled-in line and what it wrote to each
// stream. The arguments given here are string literals, so a pointer kept to one outlives the
// vector in parse().
struct Parsed {
    int outcome;
    CommandLine line;
    std::string out, err;
};

Parsed parse(std::vector<const char*> args) {
    // The parser gets a full argv with the program name at index 0, so parse({}) passes an argc of
    // 1.
    args.insert(args.begin(), "quorval");
    Parsed p;
    char* outText = nullptr;
    char* errText = nullptr;
    size_t outSize = 0, errSize = 0;
    FILE* out = open_memstream(&outText, &outSize);
    FILE* err = open_memstream(&errText, &errSize);
    p.outcome = parseCommandLine(int(args.size()), args.data(), &p.line, out, err);
    // open_memstream settles the buffer pointer and size only on a flush or close, so both streams
    // must be closed before the text is read.
    fclose(out);
    fclose(err);
    p.out = outText;
    p.err = errText;
    // The buffers of open_memstream are malloc'ed and belong to the caller, even after fclose.
    free(outText);
    free(errText);
    return p;
}

// Exit code of the program with `args` and no DISPLAY, what it wrote, or -1
// when it ran past `seconds` (it is killed then).
struct ProgramRun {
    // The exit status, or 128 plus the signal number when a signal ended the program. 126 and 127
    // come from the child itself, when redirecting or execv failed.
    int code;
    std::string out, err;
};

ProgramRun runProgram(const std::vector<std::string>& args, int seconds) {
    // Built before the fork, so parent and child agree on the file names. The getpid() in the ring
    // name below runs in the child and gives the child's own id.
    std::string base = "/tmp/quorval-cli-" + std::to_string(getpid());
    pid_t pid = fork();
    if (pid == 0) {
        unsetenv("DISPLAY");
        unsetenv("WAYLAND_DISPLAY");
        // Keeps the program off the per-user default ring, where a running engine may be
        // answering.
        setenv("QUORVAL_RING", ("quorval-cli-" + std::to_string(getpid())).c_str(), 1);
        // Both streams go to files rather than pipes: the parent reads nothing until the child has
        // ended, and a full pipe would block the child.
        if (!freopen((base + ".out").c_str(), "w", stdout) || !freopen((base + ".err").c_str(), "w", stderr))
            _exit(126);
        std::vector<char*> argv;
        std::string program = kBinDir + "/quorval";
        argv.push_back(const_cast<char*>(program.c_str()));
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(program.c_str(), argv.data());
        // Reached only when execv fails. _exit leaves without running the test process's exit
        // handlers or flushing its copied stdio buffers a second time.
        _exit(127);
    }
    ProgramRun r{-1, "", ""};
    // Twenty polls of 50 ms make a second, so a limit of 10 allows 200 polls.
    for (int i = 0; i < seconds * 20; ++i) {
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid) {
            // A crash stays distinct from an ordinary exit: SIGSEGV, signal 11, gives 139.
            r.code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // Still -1 means that no poll saw the child end. The blocking waitpid after the kill reaps it,
    // so nothing writes to the files while they are read.
    if (r.code == -1) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
    // Reads a whole file and deletes it; a file that cannot be opened gives "".
    auto slurp = [](const std::string& path) {
        std::string text;
        if (FILE* f = fopen(path.c_str(), "r")) {
            char buf[512];
            size_t n;
            while ((n = fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, n);
            fclose(f);
        }
        remove(path.c_str());
        return text;
    };
    r.out = slurp(base + ".out");
    r.err = slurp(base + ".err");
    return r;
}

}  // namespace

TEST(CommandLine, OptionsSetTheStartOptions) {
    // The seed is 2^32 - 1, the largest a 32-bit unsigned holds; the refused list below has the
    // value one higher.
    Parsed p = parse({"--size", "320x240", "--empty", "--ring", "/cli-ring", "--headless", "--seed", "4294967295",
                      "--data", "/tmp"});
    ASSERT_EQ(p.outcome, CommandLineRun) << p.err;
    const StartOptions& o = p.line.options;
    EXPECT_EQ(o.placement.width, 320);
    EXPECT_EQ(o.placement.height, 240);
    EXPECT_FALSE(o.builtinScene);
    EXPECT_TRUE(o.headless);
    // No option here asks for a hidden window: --headless brings it along.
    EXPECT_TRUE(o.hidden);
    ASSERT_NE(o.ringName, nullptr);
    EXPECT_STREQ(o.ringName, "/cli-ring");
    ASSERT_NE(o.dataDir, nullptr);
    // The folder was given without a final slash and comes back with one, ready for a file name to
    // be appended.
    EXPECT_STREQ(o.dataDir, "/tmp/");
    EXPECT_TRUE(o.seedGiven);
    EXPECT_EQ(o.seed, 4294967295u);

    // No options: today's program.
    Parsed d = parse({});
    ASSERT_EQ(d.outcome, CommandLineRun);
    EXPECT_EQ(d.line.options.placement.width, 1200);
    EXPECT_EQ(d.line.options.placement.height, 800);
    EXPECT_TRUE(d.line.options.builtinScene);
    EXPECT_FALSE(d.line.options.headless);
    EXPECT_EQ(d.line.options.ringName, nullptr);
    EXPECT_EQ(d.line.options.dataDir, nullptr);
    EXPECT_FALSE(d.line.options.seedGiven);
}

TEST(CommandLine, BadOptionsAreRefusedWithTheUsage) {
    // The sizes cover a missing value, a missing height, zero, a negative, one too large and
    // trailing text. The ring names hold a slash, are ".." or are empty; the --data paths are no
    // existing folder. The last row puts a good option first, so the failure has to be found at
    // the second.
    const std::vector<std::vector<const char*>> cases = {
        {"--bogus"},
        {"extra"},
        {"--size"},
        {"--size", "320"},
        {"--size", "320x"},
        {"--size", "0x240"},
        {"--size", "320x-2"},
        {"--size", "20000x240"},
        {"--size", "320x240x1"},
        {"--ring", "a/b"},
        {"--ring", ".."},
        {"--ring", ""},
        {"--data", "/no/such/folder"},
        {"--data", "/etc/hostname"},
        {"--seed", "-1"},
        {"--seed", "4294967296"},
        {"--seed", "12abc"},
        {"--empty", "--seed"},
    };
    for (const auto& c : cases) {
        Parsed p = parse(c);
        std::string shown = c[0];
        if (c.size() > 1) shown += std::string(" ") + c[1];
        EXPECT_EQ(p.outcome, CommandLineBad) << shown;
        EXPECT_NE(p.err.find("usage: quorval"), std::string::npos) << shown;
        // The usage belongs on the error stream alone; standard output stays empty for a refused
        // line.
        EXPECT_TRUE(p.out.empty()) << shown;
    }
}

TEST(CommandLine, HelpAndVersionAnswerWithoutADisplayAndBadOptionsExitTwo) {
    // A program that went on into its main loop instead of answering would hit the limit and give
    // -1.
    ProgramRun help = runProgram({"--help"}, 10);
    EXPECT_EQ(help.code, 0) << help.err;
    EXPECT_NE(help.out.find("--headless"), std::string::npos) << help.out;

    // --version comes second here, so an accepted option before it must not keep it from being
    // answered.
    ProgramRun version = runProgram({"--empty", "--version"}, 10);
    EXPECT_EQ(version.code, 0) << version.err;
    EXPECT_EQ(version.out, std::string("quorval ") + kQuorvalVersion + " (command ring format " +
                               std::to_string(kRingVersion) + ")\n");

    // A misspelt option exits with 2, while an engine that cannot start exits with 1, as the last
    // test expects.
    ProgramRun wrong = runProgram({"--sise", "320x240"}, 10);
    EXPECT_EQ(wrong.code, 2);
    EXPECT_NE(wrong.err.find("unknown option: --sise"), std::string::npos) << wrong.err;
    EXPECT_NE(wrong.err.find("usage: quorval"), std::string::npos) << wrong.err;
}

// The real program with no display at all: its own ring and data folder, an
// empty scene and the asked-for client area, until "stop".
TEST(CommandLine, HeadlessEmptySizedProgramOnItsOwnRingAndDataFolder) {
    // mkdtemp writes the final name over the X's, so this has to be a writable array and not a
    // pointer to a literal.
    char pattern[] = "/tmp/quorval-cli-data-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    std::string data = pattern;
    // "Data/." copies the folder's contents rather than the folder itself. Old screenshots are
    // removed so that the screen1.png awaited below can only come from this run.
    std::string copy = "cp -r '" + kBinDir + "/Data/.' '" + data + "/' && rm -f '" + data + "'/screen*.png";
    ASSERT_EQ(system(copy.c_str()), 0);
    std::string ring = "quorval-cli-own-" + std::to_string(getpid());

    pid_t pid = fork();
    if (pid == 0) {
        unsetenv("DISPLAY");
        unsetenv("WAYLAND_DISPLAY");
        // The environment names another ring on purpose: an answer on `ring` shows that --ring
        // wins over QUORVAL_RING.
        setenv("QUORVAL_RING", "quorval-cli-not-this-one", 1);
        execl((kBinDir + "/quorval").c_str(), "quorval", "--headless", "--empty", "--size", "320x240", "--ring",
              ring.c_str(), "--data", data.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    ASSERT_GT(pid, 0);
    // A failed assertion returns early: the program must not outlive the test.
    struct KillOnReturn {
        // Set to -1 once the child has been reaped, which turns the destructor off.
        pid_t pid;
        ~KillOnReturn() {
            // waitpid with WNOHANG answers 0 while the child still runs; if it has already ended,
            // this same call reaps it and no kill is needed.
            if (pid > 0 && waitpid(pid, nullptr, WNOHANG) == 0) {
                kill(pid, SIGKILL);
                waitpid(pid, nullptr, 0);
            }
        }
    } child{pid};
    // Runs quorvalctl on the program's ring and answers its exit code, or -1 if it did not exit
    // normally. Its standard output goes to a file that the next call overwrites, and is handed
    // back only when `out` is given.
    auto ctl = [&](const std::string& args, std::string* out = nullptr) {
        std::string path = data + "/ctl.out";
        std::string command = "QUORVAL_RING=" + ring + " '" + kBinDir + "/quorvalctl' --timeout 30000 " + args +
                              " >'" + path + "' 2>/dev/null";
        int status = system(command.c_str());
        if (out) {
            *out = "";
            if (FILE* f = fopen(path.c_str(), "r")) {
                char buf[256];
                while (fgets(buf, sizeof buf, f)) *out += buf;
                fclose(f);
            }
        }
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    };
    bool answering = false;
    // The ring does not exist until the engine has started, so early tries may fail; up to 100 are
    // made, 200 ms apart.
    for (int i = 0; i < 100 && !answering; ++i) {
        answering = ctl("--timeout 2000 scene wantfps 1000") == 0;
        if (!answering) std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    ASSERT_TRUE(answering) << "the program answers on the ring named by --ring";

    std::string out;
    ASSERT_EQ(ctl("load cube", &out), 0);
    EXPECT_EQ(out, "0\n") << "the first model takes slot 0: no built-in scene";
    ASSERT_EQ(ctl("scene save"), 0);
    bool saved = false;
    demotest::Image shot;
    // A successful "scene save" is not taken as proof that the file is there: the image is polled
    // for up to 300 times, 100 ms apart, until it loads with a width above 0.
    for (int i = 0; i < 300 && !saved; ++i) {
        shot = demotest::loadPng(data + "/screen1.png");
        saved = shot.width > 0;
        if (!saved) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ASSERT_TRUE(saved) << "the frame is saved in the --data folder";
    EXPECT_EQ(shot.width, 320);
    EXPECT_EQ(shot.height, 240);

    EXPECT_EQ(ctl("scene stop"), 0);
    int status = 0, code = -1;
    // 400 polls of 50 ms give the program 20 seconds to shut down after "stop".
    for (int i = 0; i < 400; ++i) {
        if (waitpid(pid, &status, WNOHANG) == pid) {
            code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // Once reaped, the pid may be given to an unrelated process, so the guard must no longer
    // signal it. If the program is still running, the guard stays armed and kills it on return.
    if (code != -1) child.pid = -1;
    EXPECT_EQ(code, 0) << "stop ends the program with 0";
    std::string remove = "rm -rf '" + data + "'";
    (void)system(remove.c_str());
}

// What the real program, headless on a ring of its own, says on standard
// error from its start until a "stop" sent once it answers; "" when it never
// answered.
std::string startupMessages(const std::string& data, bool demo) {
    // Numbers the calls, so one started program never shares a ring or log name with an earlier
    // one from this test process.
    static int serial = 0;
    std::string ring = "quorval-cli-data-" + std::to_string(getpid()) + "-" + std::to_string(++serial);
    // The log lies beside the data folder, not in it, so a folder meant to be empty stays empty.
    // `folder` has the final slash that the messages show.
    const std::string log = data + "-" + ring + ".err", folder = data + "/";
    pid_t pid = fork();
    if (pid == 0) {
        unsetenv("DISPLAY");
        unsetenv("WAYLAND_DISPLAY");
        if (!freopen(log.c_str(), "w", stderr)) _exit(126);
        std::vector<const char*> argv = {"quorval", "--headless", "--size", "160x120", "--ring", ring.c_str(),
                                         "--data", folder.c_str()};
        // Without --empty the program builds its demo scene, which needs more of the data files.
        if (!demo) argv.push_back("--empty");
        argv.push_back(nullptr);
        execv((kBinDir + "/quorval").c_str(), const_cast<char* const*>(argv.data()));
        _exit(127);
    }
    if (pid < 0) return "";
    auto ctl = [&](const std::string& args) {
        std::string command = "QUORVAL_RING=" + ring + " '" + kBinDir + "/quorvalctl' " + args + " >/dev/null 2>&1";
        int status = system(command.c_str());
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    };
    bool answering = false;
    for (int i = 0; i < 100 && !answering; ++i) {
        // An answer means that start-up has got as far as running commands, so "stop" is not sent
        // too early.
        answering = ctl("--timeout 2000 scene wantfps 1000") == 0;
        if (!answering) std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    // The result is ignored; the wait below decides whether the program ended or has to be killed.
    if (answering) ctl("--timeout 30000 scene stop");
    bool ended = false;
    for (int i = 0; i < 400 && !ended; ++i) {
        ended = waitpid(pid, nullptr, WNOHANG) == pid;
        if (!ended) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    if (!ended) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
    std::string text;
    // Read only after the child has been reaped, when its log is complete.
    if (FILE* f = fopen(log.c_str(), "r")) {
        char buf[512];
        size_t n;
        while ((n = fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, n);
        fclose(f);
    }
    remove(log.c_str());
    // A program that answered but wrote nothing also gives "", so the caller's check for non-empty
    // text relies on some output even with a complete data folder.
    return answering ? text : "";
}

// The lines about the data folder, in the order written.
std::vector<std::string> dataLines(const std::string& text) {
    std::vector<std::string> lines;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        // A last line without a newline runs to the end of the text. For "a\nb" the second pass
        // sets `end` to 3 and `at` to 4, past the size, which ends the loop.
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(at, end - at);
        // rfind with position 0 can match only at the start, so a line that merely contains one of
        // these phrases further on is left out.
        if (line.rfind("missing from the data folder", 0) == 0 || line.rfind("cannot use", 0) == 0)
            lines.push_back(line);
        at = end + 1;
    }
    return lines;
}

// A data folder without the demo's files says at start-up which are missing,
// one line each; a complete one says nothing about it.
TEST(CommandLine, StartUpNamesWhatTheDataFolderLacks) {
    char pattern[] = "/tmp/quorval-cli-lacks-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    // The data folder sits one level below the temporary one, so a case can delete and remake it,
    // and removing `root` at the end takes everything.
    const std::string root = pattern, data = root + "/Data";
    const std::string folder = data + "/";
    // Builds the full expected line, since the comparison below is exact: kind, name, the file
    // names tried and what is lost without them.
    auto lacking = [&](const char* what, const char* name, const char* candidates, const char* effect) {
        return "missing from the data folder " + folder + ": " + what + " \"" + name + "\" (" + candidates +
               "): " + effect;
    };
    const std::string floorLine = lacking("model", "floor", "floor.gfx, floor.3ds or floor.obj",
                                          "the demo room has no floor and no walls");
    const std::string cubeLine = lacking("model", "cube", "cube.gfx, cube.3ds or cube.obj", "the demo has no falling boxes");
    const std::string plainLine = lacking("texture", "Plain", "Plain, Plain.jpg or Plain.png",
                                          "the demo room is drawn without its texture");
    // One missing font image or glyph file is enough to lose the text, so both lines end with the
    // same effect.
    const char* noText = "no statistics text and no annotation labels";
    const std::string fontLine = lacking("font image", "font", "font, font.jpg or font.png", noText);
    const std::string glyphLine = lacking("font glyph file", "font", "font.fnt", noText);

    struct Case {
        const char* what;
        const char* prepare;  // shell, run in the data folder after it was filled from the build's
        bool full;            // start from a copy of the build's data folder, else from an empty one
        bool demo;
        std::vector<std::string> lines;
    };
    // The demo needs floor, cube and Plain besides the two font files, while --empty needs only
    // the font files: five lines against two for an empty folder.
    const Case cases[] = {
        {"empty folder, demo", "", false, true, {floorLine, cubeLine, plainLine, fontLine, glyphLine}},
        {"empty folder, --empty", "", false, false, {fontLine, glyphLine}},
        {"no cube, no glyph file", "rm cube.obj font.fnt", true, true, {cubeLine, glyphLine}},
        {"no Plain image, --empty", "rm Plain.png", true, false, {}},  // the empty scene does not need it
        {"a floor that does not read", "printf 'not a model' > floor.obj", true, true,
         {"cannot use " + folder + "floor.obj: the demo room has no floor and no walls"}},
        {"complete", "", true, true, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The folder is rebuilt from nothing, so files removed or spoilt by one case do not carry
        // over to the next.
        std::string fill = "rm -rf '" + data + "' && mkdir '" + data + "'";
        if (c.full) fill += " && cp -r '" + kBinDir + "/Data/.' '" + data + "/' && rm -f '" + data + "'/screen*.png";
        // An empty step is skipped, because a command ending in "&&" is a shell syntax error.
        if (*c.prepare) fill += std::string(" && cd '") + data + "' && " + c.prepare;
        ASSERT_EQ(system(fill.c_str()), 0) << fill;
        std::string said = startupMessages(data, c.demo);
        // Without this stop, a program that never started would pass the cases that expect no
        // lines.
        ASSERT_FALSE(said.empty()) << "the program started and answered";
        // Comparing whole vectors checks the order and also catches a line that should not be
        // there.
        EXPECT_EQ(dataLines(said), c.lines) << said;
    }
    std::string remove = "rm -rf '" + root + "'";
    (void)system(remove.c_str());
}

TEST(CommandLine, HeadlessWithoutItsDriverSaysSoAndFails) {
    // The offscreen driver finds no EGL library.
    setenv("SDL_VIDEO_EGL_DRIVER", "/nonexistent/libEGL.so.1", 1);
    ProgramRun r = runProgram({"--headless", "--empty"}, 30);
    // The variable was set in the test process for the child to inherit; it is cleared before the
    // checks so that programs started later do not get it.
    unsetenv("SDL_VIDEO_EGL_DRIVER");
    EXPECT_EQ(r.code, 1);
    // Two messages are required: the cause, from headless rendering, and the program's own
    // statement that the engine did not start.
    EXPECT_NE(r.err.find("headless rendering unavailable"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("quorval: the engine could not start"), std::string::npos) << r.err;
}
