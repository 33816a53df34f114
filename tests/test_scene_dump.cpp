// The scene dump inside one process: a scene of every kind written out,
// replayed line by line through the dispatcher on a freshly started empty
// engine and written out again; and the file's safety against bad names,
// files already there, a read-only data folder and a full disk.
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <vector>

#include "command/dispatch.h"
#include "command/scene_dump.h"
#include "core/table.h"
#include "engine_fixture.h"
#include "lighting/light.h"
#include "scene/object.h"

namespace {

// quorvalctl's kind words.
int kindOf(const std::string& word) {
    // These numbers are the kinds the dispatcher takes; a wrong one would send a replayed line to
    // another command table.
    static const struct {
        const char* word;
        int kind;
    } kinds[] = {{"scene", 0},   {"object", 1},  {"texgfx", 2}, {"water", 3},   {"particle", 4}, {"flare", 5},
                 {"light", 6},   {"skybox", 7},  {"framer", 8}, {"deform", 9},  {"radio", 10},   {"bloom", 11},
                 {"blur", 12},   {"shadow", 13}, {"csg", 14},   {"fluid", 15},  {"glow", 16},    {"load", 50},
                 {"delete", 51}, {"new", 52},    {"status", 53}};
    for (const auto& k : kinds)
        if (word == k.word) return k.kind;
    // Not a valid kind, so replay can stop with the offending line before dispatching it.
    return -1;
}

// Drops empty lines and # comments and keeps the rest in order. Both the replay and the comparison
// of two dumps use it, so comment text may differ between dumps without failing the test.
std::vector<std::string> commandLines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);)
        if (!l.empty() && l[0] != '#') lines.push_back(l);
    return lines;
}

// Reads the bytes unchanged; a file that cannot be opened gives an empty string.
std::string fileText(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
}

class SceneDumpTest : public EngineTest {
protected:
    // An unrecognised command is reported but does not stop the caller, which then gets result 0.
    int run(const char* kindWord, const char* name, float v = 0, float p1 = 0, float p2 = 0, float p3 = 0,
            float p4 = 0) {
        int result = 0;
        EXPECT_EQ(dispatch(e, kindOf(kindWord), name, v, p1, p2, p3, p4, &result), CommandRecognised)
            << kindWord << " " << name;
        return result;
    }

    // Every line of a script through the dispatcher, as the runner would take them.
    void replay(const std::string& script) {
        for (const std::string& line : commandLines(script)) {
            std::istringstream words(line);
            std::string kind, name;
            words >> kind >> name;
            // Numbers missing at the end of a line stay 0, so a line may carry fewer than five.
            float v[5] = {};
            for (float& x : v) words >> x;
            int result = 0;
            // This ends only replay, not the test, so callers check HasFatalFailure afterwards.
            ASSERT_GE(kindOf(kind), 0) << line;
            ASSERT_EQ(dispatch(e, kindOf(kind), name.c_str(), v[0], v[1], v[2], v[3], v[4], &result),
                      CommandRecognised)
                << line;
        }
    }

    // Names the base SetUp outright, so a derived fixture's own preparation does not run again.
    void restartEmpty() {
        shutdownEngine();
        EngineTest::SetUp();
    }

    // A scene with something of every kind, and gaps in the tables.
    void buildEveryKind() {
        // The expected numbers are pinned because later commands name textures 2 and 3 directly.
        ASSERT_EQ(run("load", "Glare"), 2);
        ASSERT_EQ(run("load", "particle"), 3);
        // Slots 0 to 2 get cubes and slot 3 the grid.
        for (int k = 0; k < 4; ++k) ASSERT_EQ(run("load", k == 3 ? "grid" : "cube"), k);
        run("delete", "cObject", 1);  // a gap the replay must keep
        run("object", "scale", 0, 1.5f);
        run("object", "position", 0, 10, 20, 300);
        run("object", "rotation", 0, 5, 25, 35);
        run("object", "diffuse", 0, 0.9f, 0.4f, 0.1f);
        run("object", "shininess", 0, 12, 0, 0);
        run("object", "lighted", 0, 1);
        // Puts texture 3, "particle", on mesh 0, part 0, which the round-trip test later looks up
        // by name.
        run("object", "mattex", 0, 0, 0, 3);
        run("object", "tmode", 0, -1, 2);
        run("object", "active", 0, 1);
        run("object", "position", 2, -100, 0, 400);
        run("object", "blend", 2, 0.5f);
        run("object", "active", 2, 1);
        run("object", "active", 3, 1);
        ASSERT_EQ(run("new", "cLight", -1), 0);
        // Tied to object 2; the link has to survive the replay along with the slot.
        ASSERT_EQ(run("new", "cLight", 2), 1);
        // Leaves light 1 without a light 0, so a replay that simply filled the first free slot
        // would put it in the wrong place.
        run("delete", "cLight", 0);
        run("light", "diffuse", 1, 0.8f, 0.7f, 0.6f);
        run("light", "position", 1, 0, 100, 50);
        run("light", "cutoff", 1, 45);
        run("light", "active", 1, 1);
        run("new", "cShadow", 0, -1);
        run("shadow", "color", 0, 0.1f, 0.2f, 0.3f, 0.5f);
        run("shadow", "setlen", 0, 40);
        run("new", "cCSG", 0, 2);
        run("csg", "opmode", 0, 0);
        run("new", "cParticle", -1);
        run("particle", "total", 0, 120);
        // Textures 2 and 3 are also used by the flare and texgfx commands below, so their
        // references must follow when the replay renumbers textures.
        run("particle", "texture", 0, 3);
        run("particle", "volume", 0, 2, 3, 4);
        run("particle", "position", 0, 1, 2, 3);
        run("particle", "space", 0, 0);
        run("particle", "active", 0, 1);
        run("new", "cParticle", 2);
        run("particle", "add", 1, 2, 0, 5);
        run("particle", "offset", 1, 0, 1, 2, 3);
        run("new", "cWater", 3);
        run("water", "wave", 0, 1, 12, 0.05f);
        run("water", "coord", 0, 3, 4);
        run("new", "cFluide", 3);
        run("fluid", "addimpulse", 0, 4, 5, 20, 3);
        run("fluid", "waveweight", 0, 0.001f);
        run("new", "cFlare", -1);
        run("flare", "texture", 0, 2);
        run("flare", "lens", 0, 0.5f, 0.7f, 8, 1);
        run("flare", "position", 0, 5, 6, 7);
        run("flare", "speed", 0, 20);
        run("new", "cTexgfx", 0);
        run("texgfx", "addtex", 0, 2);
        run("texgfx", "addtex", 0, 3);
        run("texgfx", "change", 0, 100);
        run("texgfx", "target", 0, 1003);
        run("new", "cSkybox");
        run("skybox", "sky");
        run("skybox", "rotation", 0, 45, 0);
        run("skybox", "active", 1);
        run("new", "cFramer", 0);
        run("framer", "total", 0, 3, 20);
        run("framer", "position", 0, 1, 10, 20, 30);
        run("framer", "rotation", 0, 2, 0, 90, 0);
        run("framer", "loop", 0, 1);
        run("framer", "start", 0);
        run("framer", "active", 0, 0);  // held still: the dumps are compared as they stand
        run("new", "cDeform", 2);
        run("deform", "spin", 0, 1, 2, 3);
        run("deform", "scale", 0, 1, 1, 1, 0.01f);
        run("new", "cBlur");
        run("blur", "color", 0, 0.6f, 0.6f, 0.6f, 1);
        run("new", "cGlow");
        run("glow", "settings", 0, 256, 6, 3);
        run("new", "cBloom");
        run("bloom", "fullscreen", 0, 1);
        run("new", "cRad");
        run("radio", "lmsize", 128);
        // Scene commands have no slot, so the first number here is already a value.
        run("scene", "color", 0.1f, 0.2f, 0.3f);
        run("scene", "position", 10, 20, 30);
        run("scene", "fov", 50);
        run("scene", "speed", 5, 2);
    }
};

TEST_F(SceneDumpTest, EveryKindComesBackInItsSlotsAndDumpsTheSameAgain) {
    buildEveryKind();
    // A failed assertion inside the helper returns only from the helper; going on would dump half
    // a scene.
    if (HasFatalFailure()) return;
    // Both dumps are taken after three frames, so whatever frames change has advanced equally in
    // each.
    drawFrames(3);
    std::string first = sceneScript(e);

    restartEmpty();
    replay(first);
    if (HasFatalFailure()) return;
    drawFrames(3);

    // The gaps stayed gaps and the rest landed where they were.
    EXPECT_EQ(e->objects[1], nullptr);
    // Checked before the pointer is used, so a lost object fails the test instead of crashing it.
    ASSERT_NE(e->objects[2], nullptr);
    EXPECT_STREQ(e->objects[2]->name, "cube");
    ASSERT_NE(e->objects[3], nullptr);
    EXPECT_STREQ(e->objects[3]->name, "grid");
    EXPECT_EQ(e->lights[0], nullptr);
    ASSERT_NE(e->lights[1], nullptr);
    EXPECT_EQ(e->lights[1]->object, 2);
    // Renumbered textures still name the same images.
    ASSERT_NE(e->objects[0], nullptr);
    // Compared by name, because the texture's number may differ after the replay.
    EXPECT_STREQ(e->textures[e->objects[0]->meshes[0].parts[0].baseTexture].name, "particle");
    EXPECT_FLOAT_EQ(e->objects[0]->appliedScale[0], 1.5f);
    EXPECT_EQ(e->objects[0]->meshes[0].parts[0].shininess[0], 12.0f);

    std::vector<std::string> again = commandLines(sceneScript(e)), before = commandLines(first);
    // The loop below indexes both lists by the first one's length, so unequal lengths must stop
    // here.
    ASSERT_EQ(again.size(), before.size());
    for (size_t k = 0; k < before.size(); ++k) EXPECT_EQ(again[k], before[k]);
}

TEST_F(SceneDumpTest, OnlyDumpCommandsAreTakenForDumps) {
    // The word must stand at the start and be followed by a colon or a space. "dump:" counts as a
    // dump with an empty name, which is a different answer from null.
    const struct {
        const char* command;
        const char* name;  // null: not a dump
    } cases[] = {{"dump:room", "room"}, {"dump room", "room"}, {"dump", nullptr},
                 {"dumpster", nullptr}, {"xdump:room", nullptr}, {"dump:", ""}};
    for (const auto& c : cases) {
        const char* name = dumpCommandName(c.command);
        if (!c.name)
            EXPECT_EQ(name, nullptr) << c.command;
        else
            EXPECT_STREQ(name, c.name) << c.command;
    }
}

class DumpFileTest : public SceneDumpTest {
protected:
    std::string top, data;
    char realData[kPathSize] = {};

    void SetUp() override {
        SceneDumpTest::SetUp();
        if (HasFatalFailure()) return;
        // mkdtemp writes the final name into this buffer, so it has to be a writable array.
        char pattern[] = "/tmp/quorval-dump-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        top = pattern;
        // The data folder sits one level down, so a name with "../" would land in top, where a
        // test can look for it.
        data = top + "/Data/";
        ASSERT_EQ(mkdir(data.c_str(), 0755), 0);
        snprintf(realData, sizeof realData, "%s", e->dataDir);
        // Models come from the real data folder; dumps go to ours.
        for (int k = 0; k < 40; ++k) run("load", "cube");
        // Switched only after the cubes are loaded, since the new folder holds no models.
        snprintf(e->dataDir, sizeof e->dataDir, "%s", data.c_str());
    }

    void TearDown() override {
        // Put back before the base TearDown, so the engine shuts down with its own folder.
        snprintf(e->dataDir, sizeof e->dataDir, "%s", realData);
        // Usually nothing is mounted and the failure is ignored. If a test stopped with its disk
        // still mounted, this must come before the rm, which could not remove the folder
        // otherwise.
        umount(data.c_str());
        std::string command = "rm -rf '" + top + "'";
        EXPECT_EQ(system(command.c_str()), 0);
        SceneDumpTest::TearDown();
    }

    // The replace flag travels as v: 0 keeps an existing file, 1 allows it to be overwritten. The
    // answer is 1 when the dump was written and 0 when it was refused.
    int dump(const std::string& name, float replace = 0) { return run("scene", ("dump:" + name).c_str(), replace); }

    // The data folder's entries besides those given.
    std::vector<std::string> entries() {
        std::vector<std::string> names;
        // The -A option lists names that begin with a dot as well, so a hidden leftover would be
        // noticed.
        std::string command = "ls -A '" + data + "'";
        if (FILE* p = popen(command.c_str(), "r")) {
            char line[512];
            while (fgets(line, sizeof line, p)) names.push_back(std::string(line, strcspn(line, "\n")));
            pclose(p);
        }
        return names;
    }
};

TEST_F(DumpFileTest, NamesOutsideTheDataFolderOrTooLongAreRefusedWithNothingWritten) {
    // As long as the whole path buffer, so it cannot fit once the folder and the ending are added.
    const std::string tooLong(kPathSize, 'a');
    const std::string cases[] = {"",        "../escape", "/tmp/abs", "sub/room", ".hidden", "a b",
                                 "tab\there", "semi;colon", tooLong};
    for (const std::string& name : cases) {
        int result = 0;
        std::string command = "dump:" + name;
        // Sent with replacement allowed, so a refusal can only be due to the name.
        ASSERT_EQ(dispatch(e, KindScene, command.c_str(), 1, 0, 0, 0, 0, &result), CommandRecognised) << name;
        EXPECT_EQ(result, 0) << "'" << name << "'";
    }
    EXPECT_TRUE(entries().empty());
    // Where "../escape" would have ended up, outside the folder that entries() lists.
    EXPECT_FALSE(std::ifstream(top + "/escape.txt").good());
    // Shows that the folder accepts files, so the refusals above were not caused by the folder.
    EXPECT_EQ(dump("room"), 1) << "a plain name is written";
    EXPECT_EQ(entries(), std::vector<std::string>{"room.txt"});
}

TEST_F(DumpFileTest, AnEarlierFileIsReplacedOnlyWhenAskedFor) {
    std::ofstream(data + "room.txt") << "earlier\n";
    EXPECT_EQ(dump("room"), 0);
    EXPECT_EQ(fileText(data + "room.txt"), "earlier\n");
    EXPECT_EQ(dump("room", 1), 1);
    // The file holds exactly the text sceneScript gives, with nothing added around it.
    EXPECT_EQ(fileText(data + "room.txt"), sceneScript(e));
    EXPECT_EQ(entries(), std::vector<std::string>{"room.txt"}) << "no temporary file stays";
}

// Where the disk refuses, the answer is 0 and the earlier file stays whole.
TEST_F(DumpFileTest, AReadOnlyOrFullDataFolderAnswersZeroAndKeepsTheEarlierFile) {
    struct Case {
        const char* what;
        const char* options;
        bool readOnly;
    };
    const Case cases[] = {{"read-only", "size=1m", true}, {"full", "size=16k", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Mounting needs privileges a normal test run may lack, so the test is skipped then. The
        // empty disk covers the folder until it is unmounted.
        if (mount("tmpfs", data.c_str(), "tmpfs", 0, c.options) != 0) GTEST_SKIP() << "cannot mount a tmpfs here";
        // Written while the disk still accepts files; the remount below makes it read-only only
        // afterwards.
        std::ofstream(data + "room.txt") << "earlier\n";
        if (c.readOnly)
            ASSERT_EQ(mount("tmpfs", data.c_str(), "tmpfs", MS_REMOUNT | MS_RDONLY, c.options), 0);
        else
            ASSERT_GT(sceneScript(e).size(), size_t(16 * 1024)) << "the scene must not fit the small disk";
        // Replacement is allowed, so the 0 has to come from the disk and not from the existing
        // file.
        EXPECT_EQ(dump("room", 1), 0);
        EXPECT_EQ(dump("other", 0), 0);
        EXPECT_EQ(fileText(data + "room.txt"), "earlier\n");
        // A failed dump leaves neither a partial "other" nor a temporary file.
        EXPECT_EQ(entries(), std::vector<std::string>{"room.txt"});
        // Each case needs its own fresh disk, so a failed unmount stops the test before the next
        // one is stacked on top.
        ASSERT_EQ(umount(data.c_str()), 0);
    }
}

}  // namespace
