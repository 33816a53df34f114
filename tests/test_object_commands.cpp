/*
 * Checks the text commands that change a scene object, by sending one keyword at a time and
 * reading back the object's fields. The fixture builds a two-mesh object in the engine, wraps a
 * keyword and four floats into a CommandArgs record and hands it to objectCommand, after which the
 * test inspects the object directly. One large table covers the keywords with good, out-of-range
 * and truncated arguments. The remaining tests cover attaching loaded programs, reading the
 * placement back through the dispatcher, and seeing edited vertices in a drawn frame.
 */
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "command/dispatch.h"
#include "engine_fixture.h"
#include "lighting/programs.h"
#include "platform/platform.h"
#include "scene/object_commands.h"
#include "test_object_draw_scene.h"

namespace {

using V = std::vector<float>;

// Every colour channel starts at 0.5, so a command that touches one channel shows against the two
// it must leave alone; alpha 1 makes the parts start opaque.
const float kGrey[4] = {0.5f, 0.5f, 0.5f, 1.0f};

class ObjectCommandTest : public EngineTest {
protected:
    int armProgram = -1;

    // Two meshes of one part each; mesh 1 has no texture coordinates.
    cObject* makeObject() {
        // With half size 1 the corners, in vertex order, are (-1, -1, 0), (1, -1, 0), (1, 1, 0)
        // and (-1, 1, 0). The vertex cases in the table below rely on this order.
        cObject* o = testscene::addQuad(e, 0, 0, -5, 1, kGrey);
        Mesh second = testscene::quadMesh(1, kGrey);
        second.texCoords.clear();
        second.texCoordCount = 0;
        // The mesh list and meshCount are separate, so both must change together.
        o->meshes.push_back(second);
        o->meshCount = 2;
        // Two triangles of three corners with four numbers each make 24 values. They are there so
        // that "lmreset" has something to empty.
        o->meshes[0].parts[0].lightmapCoords.assign(24, 7);
        // Both flags start at 0 so that a command which raises one is told apart from a command
        // which leaves it alone.
        o->active = 0;
        o->moved = 0;
        return o;
    }

    // Sends one command straight to the handler, without the dispatcher, and returns whether the
    // keyword was recognised. The result starts at -99, so the check for 0 also proves that the
    // handler wrote it, even for an unknown keyword.
    int run(cObject* o, const char* name, float p1 = 0, float p2 = 0, float p3 = 0, float p4 = 0) {
        CommandArgs a;
        a.name = name;
        a.p1 = p1, a.p2 = p2, a.p3 = p3, a.p4 = p4;
        int result = -99;
        int outcome = objectCommand(o, a, &result);
        EXPECT_EQ(result, 0) << name;
        return outcome;
    }

    // Fills slots 210 and 211 with one-texel images. Rows that name another slot, such as 250,
    // depend on it staying empty.
    void addTextures() {
        testscene::addTexture(e, 210, 1, 1, {255, 255, 255});
        testscene::addTexture(e, 211, 1, 1, {0, 0, 0});
    }

    // A vertex program written to a scratch data folder and loaded from there.
    // A vertex program, or with `fragment` a fragment program.
    int loadArm(bool fragment = false) {
        // The folder holds a single file at a time, so loading "arm" can find only the kind just
        // written. Removing the folder at the end keeps this true for a second call, even if the
        // tick count has not moved on.
        std::filesystem::path dir = std::filesystem::temp_directory_path() /
                                    ("quorval-objcmd-" + std::to_string(platform::tickCount()));
        std::filesystem::create_directories(dir);
        // Each stream is a temporary that closes at the end of its statement, so the text is on
        // disk before the loader reads it.
        if (fragment)
            std::ofstream(dir / "arm.fp") << "!!ARBfp1.0\nMOV result.color, {0, 1, 0, 1};\nEND\n";
        else
            std::ofstream(dir / "arm.vp") << "!!ARBvp1.0\nOPTION ARB_position_invariant;\n"
                                             "MOV result.color, program.local[0];\nEND\n";
        snprintf(e->dataDir, kPathSize, "%s/", dir.c_str());
        int program = loadArbProgram(e, "arm");
        // The overload taking an error code does not throw on a file system error, so a failed
        // clean-up does not fail the test.
        std::error_code ignored;
        std::filesystem::remove_all(dir, ignored);
        return program;
    }
};

// Gives the first part of a mesh, which is the only part that meshes from makeObject() have.
const MeshPart& part(const cObject& o, int mesh = 0) { return o.meshes[size_t(mesh)].parts[0]; }
// Leaves out alpha, so the colour checks compare three channels at once and alpha is checked on
// its own.
V rgb(const float* c) { return V(c, c + 3); }
// Positions are packed three floats to a vertex, so vertex 2 starts at index 6. Only mesh 0 is
// read.
V xyz(const cObject& o, int vertex) {
    const float* p = &o.meshes[0].positions[size_t(vertex) * 3];
    return V(p, p + 3);
}

// One table row: a keyword, its four parameters and the check to run on the object afterwards.
struct Case {
    const char* name;
    float p1, p2, p3, p4;
    std::function<void(const cObject&)> check;
};

// Runs each row on a fresh object, so no row depends on what an earlier one left behind. Rows with
// a bad mesh, part, vertex or texture number check that the old value stays or the texture slot
// reads 0.
TEST_F(ObjectCommandTest, EveryKeywordChangesWhatItNames) {
    addTextures();
    // The per-material keywords take the mesh in p1, the part in p2 and the new value in p3. Not
    // all keywords treat fractions alike: "active" cuts 0.5 to 0, while "drawmode" counts 0.2 as
    // nonzero and picks triangles. "fixed" cuts -3.7 to -3 and keeps 16 bits, so 70000 becomes
    // 70000 - 65536 = 4464.
    const Case cases[] = {
        {"active", 1, 0, 0, 0, [](const cObject& o) { EXPECT_EQ(o.active, 1); EXPECT_EQ(o.moved, 1); }},
        {"active", 0.5f, 0, 0, 0, [](const cObject& o) { EXPECT_EQ(o.active, 0); }},  // truncated
        {"update", 0, 0, 0, 0, [](const cObject& o) { EXPECT_EQ(o.moved, 1); }},
        {"diffuse", 0.1f, 0.2f, 0.3f, 0,
         [](const cObject& o) {
             for (int m : {0, 1}) EXPECT_EQ(rgb(part(o, m).diffuse), V({0.1f, 0.2f, 0.3f}));
             // The colour command takes three channels and must leave the opacity as it was.
             EXPECT_EQ(part(o).diffuse[3], 1.0f);
         }},
        {"ambient", 0.4f, 0.5f, 0.6f, 0, [](const cObject& o) { EXPECT_EQ(rgb(part(o, 1).ambient), V({0.4f, 0.5f, 0.6f})); }},
        {"specular", 0.7f, 0.8f, 0.9f, 0, [](const cObject& o) { EXPECT_EQ(rgb(part(o, 1).specular), V({0.7f, 0.8f, 0.9f})); }},
        {"blend", 0.5f, 0, 0, 0,
         [](const cObject& o) {
             // The object's own flag has to follow its parts, because the second drawing pass uses
             // it to pick the objects whose transparent parts it draws.
             EXPECT_EQ(o.alpha, 1);
             for (int m : {0, 1}) {
                 EXPECT_EQ(part(o, m).transparent, 1);
                 EXPECT_EQ(part(o, m).diffuse[3], 0.5f);
             }
         }},
        {"blend", 1.0f, 0, 0, 0, [](const cObject& o) { EXPECT_EQ(o.alpha, 0); EXPECT_EQ(part(o).transparent, 0); }},
        {"alpha", 2, 0, 0, 0, [](const cObject& o) { EXPECT_EQ(o.alpha, 1); }},
        {"lighted", 1, 0, 0, 0, [](const cObject& o) { EXPECT_EQ(o.unlit, 0); }},
        {"lighted", 0, 0, 0, 0, [](const cObject& o) { EXPECT_EQ(o.unlit, 1); }},
        {"smooth", 0, 0, 0, 0, [](const cObject& o) { EXPECT_EQ(o.smooth, 0); }},
        {"fog", 0, 0, 0, 0, [](const cObject& o) { EXPECT_EQ(o.fog, 0); }},
        {"drawmode", 0, 0, 0, 0, [](const cObject& o) { EXPECT_EQ(o.primitive, GL_LINES); }},
        {"drawmode", 0.2f, 0, 0, 0, [](const cObject& o) { EXPECT_EQ(o.primitive, GL_TRIANGLES); }},
        {"lmmode", 1, 0, 0, 0, [](const cObject& o) { EXPECT_EQ(o.lightmapModulate, 1); }},
        {"envmode", 0, 0, 0, 0, [](const cObject& o) { EXPECT_EQ(o.envAdd, 0); }},
        {"bumplevel", 0.02f, 0, 0, 0, [](const cObject& o) { EXPECT_EQ(o.bumpLevel, 0.02f); }},
        {"texture", 210, 0, 0, 0,
         [](const cObject& o) {
             EXPECT_EQ(part(o).baseTexture, 210);
             // Mesh 1 is skipped without an error, since the command still reports success.
             EXPECT_EQ(part(o, 1).baseTexture, 0);  // no texture coordinates
         }},
        {"texture", 250, 0, 0, 0, [](const cObject& o) { EXPECT_EQ(part(o).baseTexture, 0); }},  // not loaded
        {"texture", 255, 0, 0, 0, [](const cObject& o) { EXPECT_EQ(part(o).baseTexture, 0); }},
        {"texture", -3, 0, 0, 0, [](const cObject& o) { EXPECT_EQ(part(o).baseTexture, 0); }},
        {"deftex", 210, 1, 0, 0, [](const cObject& o) { EXPECT_EQ(part(o).envMap, 210); }},
        {"deftex", 210, 2, 0, 0, [](const cObject& o) { EXPECT_EQ(part(o).lightmap, 210); }},
        {"deftex", 210, 3, 0, 0,
         [](const cObject& o) { EXPECT_EQ(part(o).embossMap, 210); EXPECT_EQ(part(o).embossInverse, 0); }},
        {"deftex", 210, 4, 0, 0,
         [](const cObject& o) { EXPECT_EQ(part(o).normalMap, 210); EXPECT_EQ(o.tangentSpace, 1); }},
        {"deftex", 211, 9, 0, 0, [](const cObject& o) { EXPECT_EQ(part(o).baseTexture, 211); }},
        {"mattex", 1, 0, 210, 0, [](const cObject& o) { EXPECT_EQ(part(o, 1).baseTexture, 210); EXPECT_EQ(part(o).baseTexture, 0); }},
        {"mattex", 5, 0, 210, 0, [](const cObject& o) { EXPECT_EQ(part(o, 1).baseTexture, 0); }},
        {"mattex", 0, 3, 210, 0, [](const cObject& o) { EXPECT_EQ(part(o).baseTexture, 0); }},
        {"mattex", 0, 0, 300, 0, [](const cObject& o) { EXPECT_EQ(part(o).baseTexture, 0); }},
        {"matcolr", 1, 0, 0.25f, 0, [](const cObject& o) { EXPECT_EQ(rgb(part(o, 1).diffuse), V({0.25f, 0.5f, 0.5f})); }},
        {"matcolg", 1, 0, 0.25f, 0, [](const cObject& o) { EXPECT_EQ(rgb(part(o, 1).diffuse), V({0.5f, 0.25f, 0.5f})); }},
        {"matcolb", 0, 0, 0.25f, 0, [](const cObject& o) { EXPECT_EQ(rgb(part(o, 0).diffuse), V({0.5f, 0.5f, 0.25f})); }},
        {"matcolr", 0, 0, -1, 0, [](const cObject& o) { EXPECT_EQ(rgb(part(o).diffuse), V({0.5f, 0.5f, 0.5f})); }},
        {"matcolr", -1, 0, 0.9f, 0, [](const cObject& o) { EXPECT_EQ(part(o).diffuse[0], 0.5f); }},
        {"matcola", 0, 0, 0.5f, 0,
         [](const cObject& o) {
             EXPECT_EQ(part(o).diffuse[3], 0.5f);
             EXPECT_EQ(part(o).transparent, 1);
             // Only the named part turns transparent, yet the flag on the whole object goes up.
             EXPECT_EQ(part(o, 1).transparent, 0);
             EXPECT_EQ(o.alpha, 1);
         }},
        {"cull", 1, 0, 0, 0, [](const cObject& o) { EXPECT_EQ(o.frontFace, GL_CW); EXPECT_EQ(o.frustumTest, 1); }},
        {"cull", 0, 0, 0, 0, [](const cObject& o) { EXPECT_EQ(o.frontFace, kNoCulling); EXPECT_EQ(o.frustumTest, 0); }},
        {"cull", 5, 0, 0, 0, [](const cObject& o) { EXPECT_EQ(o.frontFace, kNoCulling); }},
        {"test", 0, 0, 0, 0, [](const cObject& o) { EXPECT_EQ(o.frustumTest, 0); }},
        {"mask", 0, 0, 0, 0, [](const cObject& o) { EXPECT_EQ(o.depthWrite, 0); }},
        {"transp", 1, 0, 0, 0, [](const cObject& o) { EXPECT_EQ(o.alphaTest, 1); }},
        {"tmode", -1, 10, 0, 0,
         [](const cObject& o) { EXPECT_EQ(o.meshes[0].blendMode, 10); EXPECT_EQ(o.meshes[1].blendMode, 10); }},
        {"tmode", -1, 9, 0, 0, [](const cObject& o) { EXPECT_EQ(o.meshes[0].blendMode, 0); }},
        {"tmode", 1, 3, 0, 0,
         [](const cObject& o) { EXPECT_EQ(o.meshes[0].blendMode, 0); EXPECT_EQ(o.meshes[1].blendMode, 3); }},
        {"tmode", 7, 3, 0, 0, [](const cObject& o) { EXPECT_EQ(o.meshes[1].blendMode, 0); }},
        {"range", 1, 2, 3, 4, [](const cObject& o) { EXPECT_EQ(o.moved, 0); }},
        {"position", 1, 2, 3, 0,
         [](const cObject& o) {
             // Commands count z in the opposite direction to the scene, so 3 is stored as -3.
             EXPECT_EQ(V(o.position, o.position + 3), V({1, 2, -3}));
             // Element 14 is the z translation of a column-major OpenGL matrix, so this shows that
             // the matrix was rebuilt at once.
             EXPECT_EQ(o.modelMatrix[14], -3.0f);
             // The quad is flat at local z 0, so the near and far sides of its world box both lie
             // at the object's own z.
             EXPECT_EQ(o.worldBox[0][2], -3.0f);
             EXPECT_EQ(o.moved, 1);
         }},
        {"rotation", 10, 20, 30, 0,
         [](const cObject& o) {
             // The angle about z changes sign as the z position does; the other two are stored as
             // given.
             EXPECT_EQ(V(o.rotation, o.rotation + 3), V({10, 20, -30}));
             EXPECT_NE(o.modelMatrix[0], 1.0f);
             EXPECT_EQ(o.moved, 1);
         }},
        {"scale", 2, 0, 0, 0,
         [](const cObject& o) { EXPECT_EQ(xyz(o, 2), V({2, 2, 0})); EXPECT_EQ(o.moved, 1); }},
        {"matrix", 1, 2, 3, 4,
         [](const cObject& o) { EXPECT_EQ(o.useScale, 1); EXPECT_EQ(V(o.scale, o.scale + 3), V({2, 3, 4})); }},
        {"fixed", -3.7f, 0, 0, 0, [](const cObject& o) { EXPECT_EQ(o.fixed, -3); }},
        {"fixed", 70000, 0, 0, 0, [](const cObject& o) { EXPECT_EQ(o.fixed, int16_t(70000)); }},
        {"lmreset", 0, 0, 0, 0, [](const cObject& o) { EXPECT_TRUE(part(o).lightmapCoords.empty()); }},
        {"vertex", 2, 7, 8, 9,
         [](const cObject& o) { EXPECT_EQ(xyz(o, 2), V({7, 8, 9})); EXPECT_EQ(o.moved, 0); }},
        {"vertex", 4, 7, 8, 9, [](const cObject& o) { EXPECT_EQ(xyz(o, 3), V({-1, 1, 0})); }},
        {"vertex", -1, 7, 8, 9, [](const cObject& o) { EXPECT_EQ(xyz(o, 0), V({-1, -1, 0})); }},
        {"x_value", 1, 5, 0, 0, [](const cObject& o) { EXPECT_EQ(xyz(o, 1), V({5, -1, 0})); }},
        {"y_value", 1, 5, 0, 0, [](const cObject& o) { EXPECT_EQ(xyz(o, 1), V({1, 5, 0})); }},
        {"z_value", 3, -2, 0, 0, [](const cObject& o) { EXPECT_EQ(xyz(o, 3), V({-1, 1, -2})); }},
        {"z_value", 9, -2, 0, 0, [](const cObject& o) { EXPECT_EQ(xyz(o, 3), V({-1, 1, 0})); }},
        {"x_array", 1, 3, 7.5f, 0,
         [](const cObject& o) {
             // The range includes its start and excludes its end: from 1 to 3 sets vertices 1 and
             // 2 and leaves 0 and 3. Equal ends set nothing, and the row from 2 to 9 shows that a
             // range past the last vertex is dropped whole, not cut short.
             EXPECT_EQ(xyz(o, 0)[0], -1);
             EXPECT_EQ(xyz(o, 1)[0], 7.5f);
             EXPECT_EQ(xyz(o, 2)[0], 7.5f);
             EXPECT_EQ(xyz(o, 3)[0], -1);
         }},
        {"y_array", 0, 4, 3, 0, [](const cObject& o) { for (int k = 0; k < 4; ++k) EXPECT_EQ(xyz(o, k)[1], 3); }},
        {"z_array", 2, 2, 3, 0, [](const cObject& o) { EXPECT_EQ(xyz(o, 2)[2], 0); }},
        {"x_array", 2, 9, 3, 0, [](const cObject& o) { EXPECT_EQ(xyz(o, 2)[0], 1); }},   // runs past the mesh
        {"x_array", -1, 2, 3, 0, [](const cObject& o) { EXPECT_EQ(xyz(o, 0)[0], -1); }},
        {"glsl", -5, 0, 0, 0, [](const cObject& o) { EXPECT_EQ(o.glslProgram, -1); }},
        {"glsl", 999, 0, 0, 0, [](const cObject& o) { EXPECT_EQ(o.glslProgram, -1); }},  // no such program
        {"vprog", -1, 0, 0, 0, [](const cObject& o) { EXPECT_EQ(o.vertexProgram, -1); }},
        {"vprog", 777, 0, 0, 0, [](const cObject& o) { EXPECT_EQ(o.vertexProgram, -1); }},
        // Keywords earlier in the table win.
        {"blend_alpha", 0.5f, 0, 0, 0, [](const cObject& o) { EXPECT_EQ(part(o).diffuse[3], 0.5f); }},
        {"activeposition", 1, 2, 3, 0, [](const cObject& o) { EXPECT_EQ(o.active, 1); EXPECT_EQ(o.position[2], -5); }},
    };
    for (const Case& c : cases) {
        // Many keywords have several rows, so the first two parameters are added to tell them
        // apart in a failure message.
        SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.p1) + " " + std::to_string(c.p2));
        cObject* o = makeObject();
        EXPECT_EQ(run(o, c.name, c.p1, c.p2, c.p3, c.p4), CommandRecognised);
        c.check(*o);
        // Removes the object this round made, at index 0, before the next one is added.
        tableDelete(e->objects, e->objectCount, 0);
    }
    cObject* o = makeObject();
    EXPECT_EQ(run(o, "explode", 1), CommandUnrecognised);
}

// Loads one program of each kind and checks which field each keyword fills, and when a keyword
// must leave the field at -1.
TEST_F(ObjectCommandTest, ProgramKeywordsAttachOnlyRealPrograms) {
    int program = loadArm();
    int fragment = loadArm(true);
    // The numbers are compared with stored fields below, and a failed load would make those
    // comparisons meaningless, so the test stops here.
    ASSERT_GT(program, 0);
    ASSERT_GT(fragment, 0);
    cObject* o = makeObject();
    // "shader" fills the same field as "vprog".
    run(o, "shader", float(program));
    EXPECT_EQ(o->vertexProgram, program);
    run(o, "fprog", float(fragment));
    EXPECT_EQ(o->fragmentProgram, fragment);
    run(o, "vprog", -1);
    EXPECT_EQ(o->vertexProgram, program);  // -1 leaves it

    // A second object with no programs attached, so that a refused command shows as an untouched
    // -1.
    cObject* other = testscene::addQuad(e, 0, 0, -5, 1, kGrey);
    // With programs switched off in the engine, even a valid fragment program is refused.
    e->shaderPrograms = 0;
    run(other, "fprog", float(fragment));
    EXPECT_EQ(other->fragmentProgram, -1);
    // Switched on again so that the next refusal comes from the keyword and not from this setting.
    e->shaderPrograms = 1;

    // A name with both keywords is a "glsl" command.
    run(other, "fprogglsl", float(fragment));
    EXPECT_EQ(other->fragmentProgram, -1);
    EXPECT_EQ(other->glslProgram, -1);  // an ARB name is no GLSL program
}

// Sets a placement by command and reads it back as whole numbers through the status queries.
TEST_F(ObjectCommandTest, StatusAnswersTheStoredPlacement) {
    cObject* o = makeObject();
    run(o, "position", 1.9f, -2.5f, 3);
    run(o, "rotation", 10, 20, 30.7f);
    run(o, "active", 1);
    struct Query {
        const char* name;
        int answer;
    };
    // Answers are the stored values cut toward zero: 1.9 gives 1 and -2.5 gives -2. They carry the
    // scene's sign for z, so a commanded 3 reads as -3, and 30.7 is stored as -30.7 and reads as
    // -30.
    const Query queries[] = {{"cObjPX", 1}, {"cObjPY", -2}, {"cObjPZ", -3}, {"cObjRX", 10},
                             {"cObjRY", 20}, {"cObjRZ", -30}, {"cObject", 1}};
    for (const Query& q : queries) {
        int result = -99;
        // The 0 after the keyword is the object's index, and the four numbers after it are the
        // parameters.
        EXPECT_EQ(dispatch(e, KindStatus, q.name, 0, 0, 0, 0, 0, &result), CommandRecognised) << q.name;
        EXPECT_EQ(result, q.answer) << q.name;
    }
    // The object kind reaches this handler through the dispatcher.
    int result = -99;
    EXPECT_EQ(dispatch(e, KindObject, "diffuse", 0, 0.25f, 0.25f, 0.25f, 0, &result), CommandRecognised);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(part(*o).diffuse[0], 0.25f);
}

// Follows vertex edits through to the picture, using one pixel to the right of the centre that the
// small quad does not reach at first.
TEST_F(ObjectCommandTest, VertexEditsShowAfterUpdateAndScale) {
    const float green[4] = {0, 1, 0, 1};
    cObject* o = testscene::addQuad(e, 0, 0, -5, 0.2f, green);
    drawFrames();
    // Without this check, a quad that already covered the pixel would let the last check pass with
    // no edit at all.
    EXPECT_FALSE(near(pixel(e->width / 2 + 20, e->height / 2), Rgb{0, 255, 0}));
    // Stretch the right edge out past x = 1.5.
    run(o, "x_value", 1, 2);
    // Vertices 1 and 2 are the two right-hand corners, so moving both keeps the edge upright.
    run(o, "x_value", 2, 2);
    // A factor of 1 leaves the positions alone, but "scale" also marks the object as moved, and
    // visibility is tested again only for moved objects.
    run(o, "scale", 1);  // boxes and normals follow the new vertices
    drawFrames();
    EXPECT_TRUE(near(pixel(e->width / 2 + 20, e->height / 2), Rgb{0, 255, 0}));
}

}  // namespace
