// Every showcase, built on the real program, dumped with quorvalctl --dump,
// replayed on a second program started with --empty and dumped again: the
// replay's frame must match the original's wherever the original stood
// still, and the second dump must say what the first said.
#include <filesystem>
#include <fstream>
#include <sstream>

#include "demo_program.h"

using namespace demotest;

namespace {

const std::string kExamples = std::string(QUORVAL_SOURCE_DIR) + "/tools/examples/";

std::string readText(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The script's commands without its comments: what a replay does. Comments
// name what was left out, which a replay has already lost.
std::vector<std::string> commandLines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);)
        if (!l.empty() && l[0] != '#') lines.push_back(l);
    return lines;
}

int countSaves(const std::string& script) {
    int n = 0;
    for (const std::string& l : commandLines(readText(script))) n += l.rfind("scene save", 0) == 0 ? 1 : 0;
    return n;
}

int difference(const uint8_t* p, const uint8_t* q) {
    return std::max({abs(p[0] - q[0]), abs(p[1] - q[1]), abs(p[2] - q[2])});
}

// Where the original moved across its frames around the dump, grown by a
// few pixels: the replay stands where the original was at the dump, which
// lies between them, and the edges of moving things move too.
std::vector<uint8_t> motionMask(const std::vector<Image>& frames, int grow) {
    const Image& a = frames[0];
    std::vector<uint8_t> moved(size_t(a.width) * a.height, 0), mask(moved.size(), 0);
    for (size_t f = 1; f < frames.size(); ++f)
        for (int y = 0; y < a.height; ++y)
            for (int x = 0; x < a.width; ++x)
                moved[size_t(y) * a.width + x] |= difference(frames[f - 1].at(x, y), frames[f].at(x, y)) > 0;
    for (int y = 0; y < a.height; ++y)
        for (int x = 0; x < a.width; ++x) {
            if (!moved[size_t(y) * a.width + x]) continue;
            for (int dy = -grow; dy <= grow; ++dy)
                for (int dx = -grow; dx <= grow; ++dx) {
                    int u = x + dx, v = y + dy;
                    if (u >= 0 && v >= 0 && u < a.width && v < a.height) mask[size_t(v) * a.width + u] = 1;
                }
        }
    return mask;
}

struct Showcase {
    const char* script;
    bool demo;          // runs on the demo room (else on an empty engine)
    int playMs;         // how long the original plays before it is dumped
    int replayMs;       // how long the replay plays before its frame
    const char* hold;   // commands (';' between) that stop its animations before the dump
    // What it shows depends on state no command can give back (textures
    // rendered from the scene into itself, coordinates scrolled so far):
    // only the dumps are compared.
    bool lostState;
    // The script itself writes the dump into the data folder under this
    // name; it runs at the moment of the dump (else: quorvalctl --dump).
    const char* writes = nullptr;
    const char* first = nullptr;  // a showcase that sets the scene up for this one
};

std::ostream& operator<<(std::ostream& os, const Showcase& s) { return os << s.script; }

// A program of this test's own, on its own ring, with options.
class Program {
public:
    pid_t pid = -1;
    std::string ring;
    std::string cwd;  // the program's working folder; empty: this process's

    explicit Program(std::string ringName) : ring(std::move(ringName)) {}
    ~Program() { stop(); }

    bool start(const std::vector<std::string>& options) {
        pid = fork();
        if (pid == 0) {
            std::vector<std::string> args = {"quorval", "--ring", ring, "--size", "320x240", "--seed", "4242"};
            args.insert(args.end(), options.begin(), options.end());
            std::vector<char*> argv;
            for (std::string& a : args) argv.push_back(a.data());
            argv.push_back(nullptr);
            if (!freopen("/dev/null", "w", stdout) || !freopen("/dev/null", "w", stderr)) _exit(126);
            if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(126);
            execv((kBin + "/quorval").c_str(), argv.data());
            _exit(127);
        }
        if (pid <= 0) return false;
        for (int i = 0; i < 150; ++i) {
            if (ctl("scene wantfps 1000") == 0) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
        return false;
    }

    int ctl(const std::string& args, int timeoutMs = 30000) const {
        std::string command = "QUORVAL_RING=" + ring + " '" + kBin + "/quorvalctl' --timeout " +
                              std::to_string(timeoutMs) + " " + args + " >/dev/null 2>&1";
        int status = system(command.c_str());
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    void stop() {
        if (pid <= 0) return;
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        pid = -1;
    }
};

// What the bake showcase writes into the data folder (lightmaps and both
// rewritten models): removed again, or every later load would get them.
void removeBakedFiles() {
    for (const char* model : {"bakeroom", "bakebox"}) {
        remove((kData + model + ".gfx").c_str());
        for (int mesh = 0; mesh < 5; ++mesh)
            remove((kData + model + "_" + std::to_string(mesh) + "0_lite.png").c_str());
    }
}

class SceneDumpRoundTrip : public DemoProgram, public ::testing::WithParamInterface<Showcase> {
protected:
    std::string dumpA = kData + "../dump-a-" + std::to_string(getpid()) + ".txt";
    std::string dumpB = kData + "../dump-b-" + std::to_string(getpid()) + ".txt";

    void SetUp() override { removeBakedFiles(); }

    void TearDown() override {
        DemoProgram::TearDown();
        remove(dumpA.c_str());
        remove(dumpB.c_str());
        removeBakedFiles();
    }

    // Saves one frame and reads it back.
    Image frame(const Program& p) {
        std::set<std::string> seen = screenshots();
        if (p.ctl("scene save") != 0) return {};
        std::vector<Image> shot = waitForScreenshots(seen, 1);
        return shot.empty() ? Image{} : shot[0];
    }
};

TEST_P(SceneDumpRoundTrip, TheReplayLooksAndDumpsLikeTheOriginal) {
    if (!getenv("DISPLAY")) GTEST_SKIP() << "needs a display (Xvfb)";
    const Showcase& s = GetParam();
    const std::string script = kExamples + s.script;

    Program original(ring + "-a");
    ASSERT_TRUE(original.start(s.demo ? std::vector<std::string>{} : std::vector<std::string>{"--empty"}));
    std::set<std::string> seen = screenshots();
    if (s.writes) dumpA = kData + s.writes;
    if (s.first) {
        ASSERT_EQ(original.ctl("-f '" + kExamples + s.first + "'"), 0);
    }
    if (!s.writes) {
        ASSERT_EQ(original.ctl("-f '" + script + "'"), 0);
    }
    // The scripts' own frames first, so they are not taken for ours.
    int saves = countSaves(script) + (s.first ? countSaves(kExamples + s.first) : 0);
    if (saves > 0) {
        ASSERT_EQ(waitForScreenshots(seen, size_t(saves)).size(), size_t(saves));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(s.playMs));
    std::string hold = s.hold;
    for (size_t at = 0; !hold.empty(); at = 0) {
        size_t end = hold.find(';');
        ASSERT_EQ(original.ctl(hold.substr(at, end)), 0) << hold.substr(at, end);
        hold = end == std::string::npos ? "" : hold.substr(end + 1);
    }
    // Three frames before the dump and three after it.
    std::vector<Image> frames;
    for (int k = 0; k < 6; ++k) {
        if (k == 3) {
            ASSERT_EQ(original.ctl(s.writes ? "-f '" + script + "'" : "--dump '" + dumpA + "'"), 0);
        }
        frames.push_back(frame(original));
        ASSERT_GT(frames.back().width, 0);
    }
    const Image& after = frames[3];
    original.stop();

    Program replay(ring + "-b");
    ASSERT_TRUE(replay.start({"--empty"}));
    ASSERT_EQ(replay.ctl("-f '" + dumpA + "'"), 0) << "the dump replays without an unknown command";
    std::this_thread::sleep_for(std::chrono::milliseconds(s.replayMs));
    Image copy = frame(replay);
    ASSERT_EQ(replay.ctl("--dump '" + dumpB + "'"), 0);
    replay.stop();
    ASSERT_EQ(copy.width, after.width);
    ASSERT_EQ(copy.height, after.height);

    EXPECT_EQ(commandLines(readText(dumpB)), commandLines(readText(dumpA))) << "a dump of the replay";

    if (s.lostState) return;
    std::vector<uint8_t> moving = motionMask(frames, 6);
    int still = 0, differing = 0;
    for (int y = 0; y < copy.height; ++y)
        for (int x = 0; x < copy.width; ++x) {
            if (moving[size_t(y) * copy.width + x]) continue;
            ++still;
            differing += difference(copy.at(x, y), after.at(x, y)) > 0;
        }
    // Where it all moves there is nothing to compare. The fly-through holds
    // its camera wherever the path had it, looking down on boxes that bounce
    // for good: from some points on the path a tenth of the frame or less
    // stands still.
    EXPECT_GT(still, copy.width * copy.height / 20) << "too little of the original stood still";
    // The demo's boxes bounce for good (no damping), so at the moment of the
    // dump one can be where no frame had it, and trails and shadows follow
    // them; an animation held before the dump has summed its steps in floats
    // that a replay sums once. A little grace there; none for a still scene.
    bool moved = std::count(moving.begin(), moving.end(), 1) > 0 || s.hold[0];
    EXPECT_LE(differing, moved ? still / 50 : 0) << "pixels that stood still in the original but differ in the replay";
}

// quorvalctl finds the dump in the engine's own data folder, also when the
// engine was given it relative to a working folder quorvalctl does not share.
TEST_F(DemoProgram, QuorvalctlFetchesTheDumpFromARelativeDataFolder) {
    if (!getenv("DISPLAY")) GTEST_SKIP() << "needs a display (Xvfb)";
    Program p(ring + "-rel");
    p.cwd = kBin;
    ASSERT_TRUE(p.start({"--empty", "--data", "Data"}));
    ASSERT_EQ(p.ctl("load cube"), 0);
    auto fetchFiles = [] {
        std::set<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(kData))
            if (entry.path().filename().string().rfind("qdump-", 0) == 0) names.insert(entry.path().string());
        return names;
    };
    const std::set<std::string> earlier = fetchFiles();
    std::string out = kData + "../dump-rel-" + std::to_string(getpid()) + ".txt";
    std::string command = "cd / && QUORVAL_RING=" + p.ring + " '" + kBin + "/quorvalctl' --dump '" + out + "'";
    EXPECT_EQ(system(command.c_str()), 0);
    std::vector<std::string> lines = commandLines(readText(out));
    EXPECT_NE(std::find(lines.begin(), lines.end(), "load cube"), lines.end());
    EXPECT_EQ(fetchFiles(), earlier) << "the fetched file is removed";
    remove(out.c_str());
}

// Demo-room showcases play until their boxes have mostly come to rest, so
// what still moves is small.
INSTANTIATE_TEST_SUITE_P(Showcases, SceneDumpRoundTrip,
                         ::testing::Values(// Bakes the room of bake_room.txt; the replay loads the baked models and
                                           // their light maps back from the files the bake wrote, uploaded anew.
                                           Showcase{"bake.txt", false, 500, 500, "", true, nullptr, "bake_room.txt"},
                                           Showcase{"bake_room.txt", false, 500, 500, "", false},
                                           Showcase{"bloom_glow.txt", false, 500, 500, "", false},
                                           // The trails are the frames the original drew before, behind
                                           // boxes that never stop bouncing; the replay's boxes stand.
                                           Showcase{"blur.txt", true, 4000, 3000, "", true},
                                           Showcase{"csg.txt", false, 500, 500, "", false},
                                           Showcase{"deform.txt", false, 500, 500,
                                                    "deform active 0 0;deform active 1 0;deform active 2 0", false},
                                           Showcase{"demo_seed.txt", true, 4000, 500, "", false},
                                           // The wash follows the glare's visibility, which the bouncing boxes
                                           // change in every frame: the whole frame moves.
                                           Showcase{"flares.txt", true, 4000, 3000, "", true},
                                           Showcase{"fluid.txt", false, 500, 500, "", false},
                                           // Held wherever its path had it, the camera looks down on boxes
                                           // that bounce for good: too little stands still to compare frames.
                                           Showcase{"flythrough.txt", true, 4000, 500, "framer active 0 0;framer active 1 0",
                                                    true},
                                           // Renders the room onto the floors' light maps, which the room shows.
                                           Showcase{"monitor.txt", true, 4000, 500, "", true},
                                           // glTF and OBJ with its material library: the replay loads them by name.
                                           Showcase{"models.txt", false, 500, 500, "", false},
                                           Showcase{"object_light_screenshot.txt", false, 500, 500, "", false},
                                           Showcase{"particles.txt", false, 500, 500, "", false},
                                           // Ends in a fade that covers the whole frame while it runs.
                                           Showcase{"quorvalctl_tour.txt", false, 3000, 500, "", false},
                                           Showcase{"reflection.txt", true, 4000, 500, "", false},
                                           // Its panel's coordinates scrolled for seconds; the replay's start afresh.
                                           // The worked example: the demo room dumped once its boxes lie
                                           // mostly still.
                                           Showcase{"scene_dump.txt", true, 6000, 500, "", false, "room.txt"},
                                           Showcase{"scrolling.txt", true, 4000, 500, "texgfx active 0 0", true},
                                           Showcase{"shadows.txt", true, 4000, 500, "", false},
                                           Showcase{"skybox.txt", true, 4000, 500, "", false},
                                           Showcase{"water.txt", false, 500, 500, "", false}),
                         [](const ::testing::TestParamInfo<Showcase>& info) {
                             std::string n = info.param.script;
                             return n.substr(0, n.find('.'));
                         });

}  // namespace
