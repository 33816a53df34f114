/*
 * Loads small ARB and GLSL programs from a temporary data folder and checks what they do to the
 * objects that use them. A typical test writes the program text, loads it to get a program number,
 * attaches that number to a quad with an object command, draws, and compares pixels near the
 * centre with the expected colour. GL state, captured stderr and the engine's own fields serve
 * where a pixel cannot tell. Light 0 matters because its object-space position is passed to an
 * object's vertex program as local parameter 0. The last test checks file names alone and needs no
 * engine.
 */
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "core/gl.h"
#include "engine_fixture.h"
#include "lighting/light.h"
#include "core/data_folder.h"
#include "lighting/programs.h"
#include "platform/platform.h"
#include "scene/object_commands.h"
#include "test_object_draw_scene.h"

namespace fs = std::filesystem;

namespace {

const float kRed[4] = {1, 0, 0, 1};

const char* const kGreenFragment = "!!ARBfp1.0\nMOV result.color, {0, 1, 0, 1};\nEND\n";
// Paints the object with local parameter 0, so a pixel shows the parameter's value. Colours are
// clamped to 0..1: (0.5, 0, 0) appears as (128, 0, 0), and negative parts appear as 0.
const char* const kParameterColour =
    "!!ARBvp1.0\nOPTION ARB_position_invariant;\nMOV result.color, program.local[0];\nEND\n";

class ProgramTest : public EngineTest {
protected:
    // The engine's data folder is the "data" folder below this one. The level above it lets a test
    // place files just outside the data folder.
    fs::path dataDir;

    void SetUp() override {
        EngineTest::SetUp();
        if (HasFatalFailure()) return;
        // The tick count and the test's name together keep the folders of different tests and runs
        // apart.
        dataDir = fs::temp_directory_path() /
                  ("quorval-programs-" + std::to_string(platform::tickCount()) + "-" +
                   ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(dataDir / "data");
        snprintf(e->dataDir, kPathSize, "%s/", (dataDir / "data").c_str());
    }

    void TearDown() override {
        // The engine is shut down before its data folder is removed. The error code overload keeps
        // a failed removal from throwing out of TearDown.
        EngineTest::TearDown();
        std::error_code ignored;
        fs::remove_all(dataDir, ignored);
    }

    void write(const std::string& relative, const std::string& text) {
        std::ofstream(dataDir / "data" / relative, std::ios::binary) << text;
    }

    // Checks only that the keyword is known. A program that is refused still counts as a
    // recognised command, so callers look at the object's fields to see whether it was attached.
    int objectCmd(cObject* o, const char* name, float p1) {
        CommandArgs a;
        a.name = name;
        a.p1 = p1;
        int result = 0;
        EXPECT_EQ(objectCommand(o, a, &result), CommandRecognised);
        return result;
    }

    // Light 0 at a scene position (switched off: programs read its position only).
    void placeLight0(float x, float y, float z) {
        ASSERT_EQ(createLight(e), 0);
        // setPosition takes z with the opposite sign, so a light meant for scene z = -5 is passed
        // as 5.
        e->lights[0]->setPosition(x, y, -z);
    }

    std::vector<float> localParameter0(GLenum target, int program) {
        auto get = reinterpret_cast<PFNGLGETPROGRAMLOCALPARAMETERFVARBPROC>(
            platform::getProcAddress("glGetProgramLocalParameterfvARB"));
        // Starts at -1 so that a query that writes nothing cannot pass for a parameter of zeros.
        std::vector<float> v(4, -1.0f);
        // The query reads whichever program is bound to the target, so the program is bound first.
        // It stays bound afterwards.
        ext.glBindProgramARB(target, GLuint(program));
        get(target, 0, v.data());
        return v;
    }
};

// Counts the newlines plus one, so the last line counts even without a newline at its end: "a\nb"
// has 2 lines.
int lineCount(const char* text) { return 1 + int(std::count(text, text + strlen(text), '\n')); }

TEST_F(ProgramTest, BuiltinProgramsCompileOnThisGl) {
    ASSERT_EQ(e->shaderPrograms, 1);
    EXPECT_GT(e->dot3Program, 0);
    EXPECT_GT(e->specularProgram, 0);
    EXPECT_GT(e->embossProgram, 0);
    EXPECT_NE(e->dot3Program, e->specularProgram);
    EXPECT_NE(e->specularProgram, e->embossProgram);
    EXPECT_EQ(e->normalMaps, 1);
    EXPECT_EQ(e->programEffect, 1);
    EXPECT_EQ(lineCount(kDot3ProgramText), 47);
    EXPECT_EQ(lineCount(kSpecularProgramText), 54);
    EXPECT_EQ(lineCount(kEmbossProgramText), 18);
    EXPECT_EQ(std::string(kEmbossProgramText).substr(std::string(kEmbossProgramText).size() - 4), "\nEND");
}

TEST_F(ProgramTest, WithoutProgramsTheBumpPassesLoseTheirSwitches) {
    // buildBuiltinPrograms overwrites these three fields with -1 below. They are kept here and put
    // back at the end, so teardown finds the engine as it was set up.
    int32_t saved[3] = {e->dot3Program, e->specularProgram, e->embossProgram};
    e->shaderPrograms = 0;
    buildBuiltinPrograms(e);
    EXPECT_EQ(e->dot3Program, -1);
    EXPECT_EQ(e->specularProgram, -1);
    EXPECT_EQ(e->embossProgram, -1);
    EXPECT_EQ(e->normalMaps, 0);
    EXPECT_EQ(e->programEffect, 1);  // the emboss pass computes its offsets itself
    // Both texts are valid, so the -1 from the loaders comes from the switch and not from the
    // files.
    write("p.vp", kParameterColour);
    write("g.frag", "void main() { gl_FragColor = vec4(1.0); }\n");
    EXPECT_EQ(loadArbProgram(e, "p"), -1);
    EXPECT_EQ(loadGlslProgram(e, "g"), -1);
    e->shaderPrograms = 1;
    e->dot3Program = saved[0], e->specularProgram = saved[1], e->embossProgram = saved[2];
}

TEST_F(ProgramTest, FragmentHeaderDecidesTheTargetWhateverTheExtension) {
    write("green.vp", kGreenFragment);
    int program = loadArbProgram(e, "green");
    ASSERT_GT(program, 0);
    cObject* o = testscene::addQuad(e, 0, 0, -5, 2, kRed);
    objectCmd(o, "fprog", float(program));
    ASSERT_EQ(o->fragmentProgram, program);
    drawFrames();
    // The quad itself is red, so green at the centre shows that the text in the .vp file ran as a
    // fragment program.
    EXPECT_TRUE(near(centre(), Rgb{0, 255, 0})) << centre();
    EXPECT_FALSE(glIsEnabled(GL_FRAGMENT_PROGRAM_ARB));  // only around the object

    // The "vp" file wins over an "fp" file of the same name.
    write("both.vp", kParameterColour);
    write("both.fp", kGreenFragment);
    int vertex = loadArbProgram(e, "both");
    ASSERT_GT(vertex, 0);
    setLocalParameter(e, true, vertex, 1, 2, 3, 4);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST_F(ProgramTest, ObjectProgramsSeeLight0InObjectSpace) {
    write("colour.vp", kParameterColour);
    int program = loadArbProgram(e, "colour");
    ASSERT_GT(program, 0);
    cObject* o = testscene::addQuad(e, 0, 0, -5, 2, kRed);
    objectCmd(o, "vprog", float(program));
    ASSERT_EQ(o->vertexProgram, program);

    drawFrames();  // no light 0: parameter (0, 0, 0, 0)
    EXPECT_TRUE(near(centre(), Rgb{0, 0, 0})) << centre();

    placeLight0(0, 0.5f, -5);  // just above the object
    drawFrames();
    // The light minus the object's position is (0, 0.5, -5) - (0, 0, -5) = (0, 0.5, 0), and 0.5 *
    // 255 rounds to 128 in green.
    EXPECT_TRUE(near(centre(), Rgb{0, 128, 0})) << centre();

    o->rotation[2] = 90;  // turned a quarter: "above" is the object's +x
    // The new angle takes effect only once the placement is recomputed. Turning (0, 0.5, 0) back
    // by 90 degrees about z gives (0.5, 0, 0), so the colour moves from green to red.
    updatePlacement(o);
    drawFrames();
    EXPECT_TRUE(near(centre(), Rgb{128, 0, 0})) << centre();
    EXPECT_FALSE(glIsEnabled(GL_VERTEX_PROGRAM_ARB));
}

TEST_F(ProgramTest, LocalParameterReachesTheProgramUntilAnObjectOverwritesIt) {
    write("colour.vp", kParameterColour);
    int program = loadArbProgram(e, "colour");
    ASSERT_GT(program, 0);
    setLocalParameter(e, true, program, 1, 2, 3, 4);
    EXPECT_EQ(localParameter0(GL_VERTEX_PROGRAM_ARB, program), std::vector<float>({1, 2, 3, 4}));

    placeLight0(0, 0, -2);
    cObject* o = testscene::addQuad(e, 0, 0, -5, 2, kRed);
    objectCmd(o, "vprog", float(program));
    drawFrames();
    // Drawing replaced the values 1, 2, 3, 4 with the light's place relative to the object: z is
    // -2 - (-5) = 3, and the fourth component is 0.
    EXPECT_EQ(localParameter0(GL_VERTEX_PROGRAM_ARB, program), std::vector<float>({0, 0, 3, 0}));

    // Names that are no program are never bound (binding would create one).
    setLocalParameter(e, true, 4242, 1, 2, 3, 4);
    auto isProgram = reinterpret_cast<PFNGLISPROGRAMARBPROC>(platform::getProcAddress("glIsProgramARB"));
    EXPECT_FALSE(isProgram(4242));
    setLocalParameter(e, true, -1, 1, 2, 3, 4);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

// A program two objects share stays until the last of them is deleted; a
// program loaded in between gets a name of its own, never the shared one.
TEST_F(ProgramTest, ASharedProgramStaysUntilItsLastObjectIsDeleted) {
    write("green.fp", kGreenFragment);
    write("blue.fp", "!!ARBfp1.0\nMOV result.color, {0, 0, 1, 1};\nEND\n");
    int program = loadArbProgram(e, "green");
    ASSERT_GT(program, 0);
    cObject* first = testscene::addQuad(e, -1.5f, 0, -5, 1, kRed);
    cObject* second = testscene::addQuad(e, 1.5f, 0, -5, 1, kRed);
    objectCmd(first, "fprog", float(program));
    objectCmd(second, "fprog", float(program));
    drawFrames();
    const int cx = e->width / 2, cy = e->height / 2;
    EXPECT_TRUE(near(pixel(cx + 25, cy), Rgb{0, 255, 0})) << pixel(cx + 25, cy);

    // Slot 0 is the left quad. The pixel at cx + 25 belongs to the right one in slot 1, which
    // still uses the program.
    deleteObject(e, 0);
    (void)first;
    // Loaded right after the deletion on purpose: had the shared program been freed, GL could hand
    // out its name again and the surviving quad would turn blue.
    int other = loadArbProgram(e, "blue");
    EXPECT_GT(other, 0);
    EXPECT_NE(other, program);
    drawFrames();
    EXPECT_TRUE(near(pixel(cx + 25, cy), Rgb{0, 255, 0})) << "the survivor still draws green: " << pixel(cx + 25, cy);
    EXPECT_TRUE(isArbProgram(e, program, false));

    deleteObject(e, 1);
    EXPECT_FALSE(isArbProgram(e, program, false)) << "gone with its last object";
    EXPECT_TRUE(isArbProgram(e, other, false)) << "a program no object holds stays loaded";
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST_F(ProgramTest, RejectedArbTextYieldsMinusOneLeavesNoProgramAndSaysWhy) {
    auto isProgram = reinterpret_cast<PFNGLISPROGRAMARBPROC>(platform::getProcAddress("glIsProgramARB"));
    write("good.vp", kParameterColour);
    int before = loadArbProgram(e, "good");
    ASSERT_GT(before, 0);
    write("bad.vp", "!!ARBvp1.0\nNOT AN INSTRUCTION;\nEND\n");
    ::testing::internal::CaptureStderr();
    int program = loadArbProgram(e, "bad");
    std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(program, -1);
    EXPECT_NE(log.find("ARB program rejected"), std::string::npos) << log;
    // The rejected program is taken to have had the name that follows the one of "good", which was
    // loaded just before it.
    EXPECT_FALSE(isProgram(GLuint(before + 1))) << "the rejected program's name was given back";
    EXPECT_FALSE(glIsEnabled(GL_VERTEX_PROGRAM_ARB));
    EXPECT_FALSE(glIsEnabled(GL_FRAGMENT_PROGRAM_ARB));
}

// Every combination of keyword and program kind, as a viewer sees the object:
// a program of the wrong kind (or one the driver refused) is not attached and
// the object keeps drawing in its own colour.
TEST_F(ProgramTest, ObjectTakesOnlyAProgramOfTheKindItNames) {
    write("green.fp", kGreenFragment);
    write("colour.vp", kParameterColour);
    write("bad.fp", "!!ARBfp1.0\nMOV result.color, nothing;\nEND\n");
    const int fragment = loadArbProgram(e, "green");
    const int vertex = loadArbProgram(e, "colour");
    ::testing::internal::CaptureStderr();
    // A refused program is reported on stderr. The capture keeps that expected message out of the
    // test output.
    const int rejected = loadArbProgram(e, "bad");
    ::testing::internal::GetCapturedStderr();
    ASSERT_GT(fragment, 0);
    ASSERT_GT(vertex, 0);
    ASSERT_EQ(rejected, -1);
    placeLight0(0.5f, 0, -5);  // the vertex program paints light 0's object-space position: red

    // One attempt to attach a program: attached tells whether the object's slot must hold it
    // afterwards, and seen is the colour at the centre, which stays the quad's own blue when
    // nothing was attached.
    struct Case {
        const char* keyword;
        const char* what;
        int program;
        bool attached;
        Rgb seen;
    };
    const Rgb kBlue{0, 0, 255};
    const Case cases[] = {
        {"vprog", "vertex program", vertex, true, Rgb{128, 0, 0}},
        {"vprog", "fragment program", fragment, false, kBlue},
        {"vprog", "rejected program", rejected, false, kBlue},
        {"vprog", "built-in vertex program", e->embossProgram, true, kBlue},  // passes the colour through
        {"shader", "fragment program", fragment, false, kBlue},
        {"fprog", "fragment program", fragment, true, Rgb{0, 255, 0}},
        {"fprog", "vertex program", vertex, false, kBlue},
        {"fprog", "rejected program", rejected, false, kBlue},
        {"fprog", "built-in vertex program", e->dot3Program, false, kBlue},
    };
    const float blue[4] = {0, 0, 1, 1};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.keyword) + " with a " + c.what);
        cObject* o = testscene::addQuad(e, 0, 0, -5, 2, blue);
        objectCmd(o, c.keyword, float(c.program));
        // Only "fprog" fills the fragment slot; "vprog" and "shader" are checked against the
        // vertex slot. The slot that was not named must stay at -1.
        bool fragmentSlot = strcmp(c.keyword, "fprog") == 0;
        int held = fragmentSlot ? o->fragmentProgram : o->vertexProgram;
        EXPECT_EQ(held, c.attached ? c.program : -1);
        EXPECT_EQ(fragmentSlot ? o->vertexProgram : o->fragmentProgram, -1);
        drawFrames();
        EXPECT_TRUE(near(centre(), c.seen, 4)) << centre();
        o->vertexProgram = o->fragmentProgram = -1;  // keep the loaded programs for the next case
        deleteObject(e, 0);
    }
}

// The built-in programs serve every bump-mapped object: deleting an object
// that used one leaves it, while a loaded program goes with its object.
TEST_F(ProgramTest, DeletingAnObjectKeepsTheBuiltinProgramsItUsed) {
    auto isProgram = reinterpret_cast<PFNGLISPROGRAMARBPROC>(platform::getProcAddress("glIsProgramARB"));
    write("colour.vp", kParameterColour);
    int loaded = loadArbProgram(e, "colour");
    ASSERT_GT(loaded, 0);
    const int builtins[] = {e->dot3Program, e->specularProgram, e->embossProgram};
    for (int program : builtins) {
        cObject* o = testscene::addQuad(e, 0, 0, -5, 1, kRed);
        objectCmd(o, "vprog", float(program));
        ASSERT_EQ(o->vertexProgram, program);
        deleteObject(e, 0);
        EXPECT_TRUE(isProgram(GLuint(program))) << program;
    }
    // The counterpart to the loop: this program was loaded from a file and has no other object, so
    // it must disappear together with the quad.
    cObject* o = testscene::addQuad(e, 0, 0, -5, 1, kRed);
    objectCmd(o, "vprog", float(loaded));
    deleteObject(e, 0);
    EXPECT_FALSE(isProgram(GLuint(loaded)));

    // A normal-mapped quad still shows its relief afterwards.
    testscene::addTexture(e, 206, 2, 1, {51, 128, 230, 204, 128, 230});  // leans left | right
    const float white[4] = {1, 1, 1, 1};
    cObject* bumpy = testscene::addQuad(e, 0, 0, -5, 2, white);
    bumpy->meshes[0].parts[0].normalMap = 206;
    bumpy->tangentSpace = 1;
    ASSERT_EQ(createLight(e), 0);
    // Without ambient light, a difference between the two halves comes from the direction of their
    // normals.
    e->lights[0]->setAmbient(0, 0, 0);
    e->lights[0]->setPosition(-20, 0, 4);
    e->lights[0]->setActive(true);
    drawFrames();
    const int cx = e->width / 2, cy = e->height / 2;
    Rgb left = pixel(cx - 26, cy), right = pixel(cx + 26, cy);
    // The light is far to the left, so the half whose normals lean left faces it and must be
    // clearly brighter than the other.
    EXPECT_GT(left.r + left.g + left.b, right.r + right.g + right.b + 150) << left << " vs " << right;
}

TEST_F(ProgramTest, GlslProgramColoursTheObjectThatUsesIt) {
    write("magenta.vert", "void main() { gl_Position = ftransform(); }\n");
    write("magenta.frag", "void main() { gl_FragColor = vec4(1.0, 0.0, 1.0, 1.0); }\n");
    int program = loadGlslProgram(e, "magenta");
    ASSERT_GT(program, 0);
    // Preset to -1 so that a query that fails is not mistaken for program 0, the fixed pipeline.
    GLint current = -1;
    glGetIntegerv(GL_CURRENT_PROGRAM, &current);
    EXPECT_EQ(current, 0) << "loading leaves the fixed pipeline current";

    // Drawn before the shaded one: loading must not have recoloured it.
    cObject* plain = testscene::addQuad(e, -1.5f, 0, -5, 1, kRed);
    cObject* shaded = testscene::addQuad(e, 1.5f, 0, -5, 1, kRed);
    objectCmd(shaded, "glsl", float(program));
    ASSERT_EQ(shaded->glslProgram, program);
    drawFrames();
    const int cx = e->width / 2, cy = e->height / 2;
    EXPECT_TRUE(near(pixel(cx + 25, cy), Rgb{255, 0, 255})) << pixel(cx + 25, cy);
    // The left quad must stay red: the program applies only while the object that holds it is
    // drawn.
    EXPECT_TRUE(near(pixel(cx - 25, cy), Rgb{255, 0, 0})) << pixel(cx - 25, cy);
    glGetIntegerv(GL_CURRENT_PROGRAM, &current);
    EXPECT_EQ(current, 0);
    (void)plain;

    // A fragment stage alone links with the fixed vertex stage.
    write("blue.frag", "void main() { gl_FragColor = vec4(0.0, 0.0, 1.0, 1.0); }\n");
    int fragmentOnly = loadGlslProgram(e, "blue");
    ASSERT_GT(fragmentOnly, 0);
    objectCmd(shaded, "glsl", float(fragmentOnly));
    drawFrames();
    EXPECT_TRUE(near(pixel(cx + 25, cy), Rgb{0, 0, 255})) << pixel(cx + 25, cy);
}

TEST_F(ProgramTest, GlslCompileAndLinkFailuresAreReportedWithTheLog) {
    write("broken.frag", "void main() { gl_FragColor = vec4(1.0) }\n");  // missing semicolon
    ::testing::internal::CaptureStderr();
    int program = loadGlslProgram(e, "broken");
    std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(program, -1) << "a program the driver rejects is no program";
    EXPECT_NE(log.find("GLSL compile failed"), std::string::npos) << log;
    EXPECT_NE(log.find("broken.frag"), std::string::npos) << log;
    // The link is still tried after the compile error, so the log holds both messages, and the
    // name of the broken file shows which stage to mend.
    EXPECT_NE(log.find("GLSL link failed"), std::string::npos) << log;
    useGlslProgram(e, 0);
}

TEST_F(ProgramTest, NamesOutsideTheDataFolderOrWithoutAProgramGiveMinusOne) {
    // These two files really exist one level above the data folder, so "../outside" fails because
    // of its path and not because nothing is there.
    std::ofstream(dataDir / "outside.vp") << kParameterColour;
    std::ofstream(dataDir / "outside.frag") << "void main() { gl_FragColor = vec4(1.0); }\n";
    // The file can be read but has no program header, so neither kind of ARB program can be made
    // from it.
    write("plain.vp", "just some text\n");
    fs::create_directories(dataDir / "data" / "sub");
    write("sub/inner.vp", kParameterColour);
    const char* const refused[] = {"../outside", "sub/../../outside", "/etc/passwd", "", "missing", "plain",
                                   "..\\outside"};
    for (const char* name : refused) {
        SCOPED_TRACE(name);
        EXPECT_EQ(loadArbProgram(e, name), -1);
        EXPECT_EQ(loadGlslProgram(e, name), -1);
    }
    EXPECT_GT(loadArbProgram(e, "sub/inner"), 0);  // sub-folders of the data folder are fine
    // 400 characters are more than common file systems allow for one name, so no such file can
    // exist. The loader must return -1 for it like for other missing files.
    std::string longName(400, 'a');
    EXPECT_EQ(loadArbProgram(e, longName.c_str()), -1);
}

TEST_F(ProgramTest, SelectingAGlslProgramByName) {
    write("white.frag", "void main() { gl_FragColor = vec4(1.0); }\n");
    int program = loadGlslProgram(e, "white");
    ASSERT_GT(program, 0);
    GLint current = -1;
    useGlslProgram(e, 0);
    glGetIntegerv(GL_CURRENT_PROGRAM, &current);
    EXPECT_EQ(current, 0);
    useGlslProgram(e, program);
    glGetIntegerv(GL_CURRENT_PROGRAM, &current);
    EXPECT_EQ(current, program);
    useGlslProgram(e, 31337);  // no such program: nothing changes
    glGetIntegerv(GL_CURRENT_PROGRAM, &current);
    EXPECT_EQ(current, program);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    // A number of -1 goes back to the fixed pipeline just as 0 does, unlike an unknown positive
    // number, which leaves the current program in place.
    useGlslProgram(e, -1);
    glGetIntegerv(GL_CURRENT_PROGRAM, &current);
    EXPECT_EQ(current, 0);
}

TEST(DataNames, StayInsideTheDataFolder) {
    struct Case {
        const char* name;
        bool safe;
    };
    // Two dots are refused only as a whole path component, so "a..b" passes. "x/.." is refused
    // although it leads back to the folder itself, and a backslash separates components like a
    // slash. Empty and null names are refused as well.
    const Case cases[] = {{"shader", true},      {"fx/shader", true},  {"a..b", true},     {"..", false},
                          {"../x", false},       {"x/../../y", false}, {"x/..", false},    {"/x", false},
                          {"x\\..\\y", false},   {"", false},          {nullptr, false}};
    for (const Case& c : cases) EXPECT_EQ(staysInDataFolder(c.name), c.safe) << (c.name ? c.name : "null");
}

}  // namespace
