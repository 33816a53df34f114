// Kind 0 commands: every row's effect, keyword order, the fade as a viewer
// sees it, and camera status queries.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>
#include <functional>

#include "command/dispatch.h"
#include "command/fade.h"
#include "core/extensions.h"
#include "core/gl.h"
#include "platform/shared_ring.h"
#include "scene/object.h"
#include "test_command_fixture.h"

namespace {

// Sends kind 0 commands to a live engine and checks what each leaves in the engine's fields, the
// GL state or the drawn pixels. The large table goes straight to the dispatcher and runs its rows
// in order on one engine, so later rows build on values set by earlier ones. The other tests
// mostly go through run, which also lets a frame pass, so a command's picture can be read back
// afterwards. Program tests write small shader sources to a scratch folder and load them through
// the normal load command. Fade tests move a virtual clock by hand, so each frame takes a known
// number of fade steps.
struct SceneCase {
    const char* name;
    // Handed to the dispatcher in this order; a row fills unused ones with 0.
    float v, p1, p2, p3, p4;
    // Runs right after the command, while the engine is still as the command left it.
    std::function<void(cEngine*)> check;
};

}  // namespace

class SceneCommandTest : public CommandTest {
protected:
    // ARB programs written to a scratch data folder and loaded from there by
    // the load command; the data folder is restored afterwards.
    std::vector<int> loadScratchPrograms(const std::vector<std::pair<const char*, const char*>>& files,
                                         const char* extension = ".vp") {
        // The process id in the name keeps test processes running side by side out of each other's
        // folder.
        std::filesystem::path dir = std::filesystem::temp_directory_path() /
                                    ("quorval-scenecmd-" + std::to_string(platform::processId()));
        std::filesystem::create_directories(dir);
        char saved[kPathSize];
        // The whole buffer is saved, because the next line overwrites it in place.
        memcpy(saved, e->dataDir, kPathSize);
        snprintf(e->dataDir, kPathSize, "%s/", dir.c_str());
        std::vector<int> programs;
        for (const auto& f : files) {
            // The unnamed stream closes at the end of this statement, so the source is on disk
            // before the load below reads it.
            std::ofstream(dir / (std::string(f.first) + extension)) << f.second;
            // The load command gets the name without its extension. Results keep the order of the
            // files, so the caller's first file is entry 0.
            programs.push_back(run(50, f.first));
        }
        // The folder setting goes back before the scratch folder is deleted, so the engine is not
        // left pointing at a missing path.
        memcpy(e->dataDir, saved, kPathSize);
        std::error_code ignored;
        // With an error code the removal does not throw, so a failed cleanup cannot fail the test.
        std::filesystem::remove_all(dir, ignored);
        return programs;
    }

    // Trailing arguments default to 0, which is also what the command receives for them.
    int scene(const char* name, float v = 0, float p1 = 0, float p2 = 0, float p3 = 0, float p4 = 0) {
        return run(0, name, v, p1, p2, p3, p4);
    }
};

TEST_F(SceneCommandTest, EveryRowChangesWhatItNames) {
    // Keep the row order: setspin needs the position row before it, spincam needs setspin, and
    // camerafov relies on the far plane left by camera.
    const SceneCase cases[] = {
        {"stop", 0, 0, 0, 0, 0, [](cEngine* e) { EXPECT_EQ(e->running, 0); }},
        {"start", 0, 0, 0, 0, 0, [](cEngine* e) { EXPECT_EQ(e->running, 1); }},
        {"draw", 0, 0, 0, 0, 0, [](cEngine* e) { EXPECT_EQ(e->drawMode, 1); }},
        {"draw", 0.5f, 0, 0, 0, 0, [](cEngine* e) { EXPECT_EQ(e->drawMode, 1); }},  // int 0
        {"draw", -2, 0, 0, 0, 0, [](cEngine* e) { EXPECT_EQ(e->drawMode, 4); }},
        {"fogrange", 10, 200, 0, 0, 0,
         [](cEngine* e) {
             EXPECT_EQ(e->fogStart, 10.0f);
             EXPECT_EQ(e->fogEnd, 200.0f);
             EXPECT_EQ(e->fogOn, 1);
             EXPECT_TRUE(glIsEnabled(GL_FOG));
             GLint mode = 0;
             glGetIntegerv(GL_FOG_MODE, &mode);
             EXPECT_EQ(mode, GL_LINEAR);
         }},
        {"fogrange", 5, 5, 0, 0, 0,
         [](cEngine* e) {
             // A range with equal start and end switches fog off, both in the engine's flag and in
             // GL.
             EXPECT_EQ(e->fogOn, 0);
             EXPECT_FALSE(glIsEnabled(GL_FOG));
         }},
        {"fogcolor", 0.25f, 0.5f, 0.75f, 0, 0,
         [](cEngine* e) {
             EXPECT_EQ(e->clearColor[0], 0.25f);
             EXPECT_EQ(e->clearColor[1], 0.5f);
             EXPECT_EQ(e->clearColor[2], 0.75f);
             // Only three components come from the command; the fourth is expected to be 0.
             EXPECT_EQ(e->clearColor[3], 0.0f);
         }},
        {"fov", 45, 0, 0, 0, 0, [](cEngine* e) { EXPECT_EQ(e->fov, 45.0f); }},
        {"fov", 0, 0, 0, 0, 0, [](cEngine* e) { EXPECT_EQ(e->fov, 60.0f); }},
        {"clip", 0.25f, 500, 0, 0, 0,
         [](cEngine* e) {
             EXPECT_EQ(e->nearPlane, 1.0f);  // never below 1
             EXPECT_EQ(e->farPlane, 500.0f);
         }},
        {"camera", 2, 300, 30, 0, 0,
         [](cEngine* e) {
             EXPECT_EQ(e->nearPlane, 2.0f);
             EXPECT_EQ(e->farPlane, 300.0f);
             EXPECT_EQ(e->fov, 30.0f);
         }},
        {"color", 1, 0.5f, 0, 0, 0,
         [](cEngine* e) {
             EXPECT_EQ(e->clearColor[0], 1.0f);
             EXPECT_EQ(e->clearColor[1], 0.5f);
             EXPECT_EQ(e->clearColor[3], 0.0f);
         }},
        {"size", 64, 48, 0, 0, 0,
         [](cEngine* e) {
             EXPECT_EQ(e->width, 64);
             EXPECT_EQ(e->height, 48);
             // The viewport follows the new size at once, without waiting for a frame.
             EXPECT_EQ(e->viewport[2], 64);
         }},
        {"size", 1e9f, NAN, 0, 0, 0,
         [](cEngine* e) {
             EXPECT_EQ(e->width, 32767);  // 16-bit sizes stop at the largest
             // NaN has no integer value, so the expected height is a plain 0.
             EXPECT_EQ(e->height, 0);
         }},
        {"size", -1, -1, 0, 0, 0,
         [](cEngine* e) {  // measures the window again
             EXPECT_EQ(e->width, 128);
             EXPECT_EQ(e->height, 96);
         }},
        {"geometry", 3.9f, 0, 0, 0, 0, [](cEngine* e) { EXPECT_EQ(e->geometryOverlay, 3); }},
        {"geometry", 0, 0, 0, 0, 0, [](cEngine* e) { EXPECT_EQ(e->geometryOverlay, 0); }},
        {"wantfps", 30, 0, 0, 0, 0,
         [](cEngine* e) {
             EXPECT_EQ(e->wantFps, 30);
             // A new target rate also restarts the measurement, so delay, count and rate begin
             // again from 0.
             EXPECT_EQ(e->frameDelay, 0);
             EXPECT_EQ(e->frameCount, 0);
             EXPECT_EQ(e->fps, 0);
         }},
        {"wantfps", 1000, 0, 0, 0, 0, [](cEngine* e) { EXPECT_EQ(e->wantFps, 1000); }},
        {"position", 1, 2, 3, 0, 0,
         [](cEngine* e) {
             // The stored translation has x and y negated and z kept: position 1, 2, 3 is held as
             // -1, -2, 3.
             EXPECT_EQ(e->camTranslation[0], -1.0f);
             EXPECT_EQ(e->camTranslation[1], -2.0f);
             EXPECT_EQ(e->camTranslation[2], 3.0f);
         }},
        {"setspin", 0, 0, 0, 0, 0,
         [](cEngine* e) {
             EXPECT_EQ(e->orbitAzimuth, 90.0f);
             EXPECT_EQ(e->orbitElevation, 0.0f);
             // The radius is the camera's distance from the origin as set by the position row: 1 +
             // 4 + 9 = 14, so the square root of 14, about 3.742.
             EXPECT_NEAR(e->orbitRadius, std::sqrt(14.0f), 1e-4);
         }},
        {"spincam", 10, 5, 0, 0, 0,
         [](cEngine* e) {
             // The command adds to the angles from setspin: 90 + 10 = 100 and 0 + 5 = 5.
             EXPECT_EQ(e->orbitAzimuth, 100.0f);
             EXPECT_EQ(e->orbitElevation, 5.0f);
         }},
        {"rotation", 10, 20, 30, 0, 0,
         [](cEngine* e) {
             // Only the x angle changes sign on its way into the engine.
             EXPECT_EQ(e->camRotation[0], -10.0f);
             EXPECT_EQ(e->camRotation[1], 20.0f);
             EXPECT_EQ(e->camRotation[2], 30.0f);
         }},
        {"transp", 0.5f, 0, 0, 0, 0, [](cEngine* e) { EXPECT_EQ(e->alphaThreshold, 0.5f); }},
        {"transp", 0, 0, 0, 0, 0, [](cEngine* e) { EXPECT_EQ(e->alphaThreshold, 0.0f); }},
        {"keybd", 0.9f, 0, 0, 0, 0, [](cEngine* e) { EXPECT_EQ(e->keyboardControl, 0); }},
        {"keybd", -3, 0, 0, 0, 0, [](cEngine* e) { EXPECT_EQ(e->keyboardControl, 1); }},
        {"speed", 3, 4, 0, 0, 0,
         [](cEngine* e) {
             EXPECT_EQ(e->moveStep, 3.0f);
             EXPECT_EQ(e->turnStep, 4.0f);
         }},
        {"focus", -2, 0, 0, 0, 0, [](cEngine* e) { EXPECT_EQ(e->focus, -2); }},
        {"collide", 7, 0, 0, 0, 0, [](cEngine* e) { EXPECT_EQ(e->cameraCollision, 1); }},
        {"collide", 0, 0, 0, 0, 0, [](cEngine* e) { EXPECT_EQ(e->cameraCollision, 0); }},
        {"cubemap", 0, 0, 0, 0, 0, [](cEngine*) {}},
        // Keyword order: the earlier row wins.
        {"stopstart", 0, 0, 0, 0, 0, [](cEngine* e) { EXPECT_EQ(e->running, 1); }},
        {"camerafov", 50, 900, 70, 0, 0,
         [](cEngine* e) {
             EXPECT_EQ(e->fov, 50.0f);  // "fov" is tried before "camera"
             // Still 300 from the camera row above; had "camera" matched, p1 would have made it
             // 900.
             EXPECT_EQ(e->farPlane, 300.0f);
         }},
        {"my_fogcolor_x", 0.1f, 0.2f, 0.3f, 0, 0, [](cEngine* e) { EXPECT_EQ(e->clearColor[2], 0.3f); }},
    };
    for (const SceneCase& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.v));
        // Straight to the dispatcher, so no frame runs between command and check.
        int result = -1;
        // A recognised command with result 0 is expected from every row, including those with
        // out-of-range numbers.
        EXPECT_EQ(dispatch(e, 0, c.name, c.v, c.p1, c.p2, c.p3, c.p4, &result), CommandRecognised);
        EXPECT_EQ(result, 0);
        c.check(e);
        // Undoes the stop row for the rows after it. The stopstart row thus begins at 1 and would
        // end at 0 if "stop" had won.
        e->running = 1;
    }
}

// Modes 0 to 6 are stored as given, with anisotropy on for 3, 4 and 6 and trilinear on for 5 and
// 6. Numbers outside that range, here 9 and -1, fall back to mode 2, while NaN becomes 0.
TEST_F(SceneCommandTest, TextureFilterModes) {
    struct Case {
        float v;
        int mode, anisotropic, trilinear;
    } cases[] = {{0, 0, 0, 0}, {1, 1, 0, 0}, {2, 2, 0, 0}, {3, 3, 1, 0}, {4, 4, 1, 0},
                 {5, 5, 0, 1}, {6, 6, 1, 1}, {9, 2, 0, 0}, {-1, 2, 0, 0}, {NAN, 0, 0, 0}};
    for (const Case& c : cases) {
        EXPECT_EQ(scene("tfilter", c.v), 0) << c.v;
        EXPECT_EQ(e->filterMode, c.mode) << c.v;
        EXPECT_EQ(e->anisotropic, c.anisotropic) << c.v;
        EXPECT_EQ(e->trilinear, c.trilinear) << c.v;
    }
}

TEST_F(SceneCommandTest, BackgroundColourIsWhatTheViewerSees) {
    EXPECT_EQ(scene("color", 0, 0, 1), 0);
    // The colour reaches the screen only when a frame clears with it, so one is drawn before the
    // pixel is read.
    drawFrames(1);
    EXPECT_TRUE(near(centre(), {0, 0, 255})) << centre();
    // Fog colour and background share one stored colour, so this command repaints the background
    // too.
    EXPECT_EQ(scene("fogcolor", 1, 1, 0), 0);
    drawFrames(1);
    EXPECT_TRUE(near(pixel(3, 3), {255, 255, 0})) << pixel(3, 3);
}

TEST_F(SceneCommandTest, StopEndsTheLoopAndCleanupEmptiesTheScene) {
    ASSERT_EQ(run(52, "cLight"), 0);
    ASSERT_EQ(run(50, "cube"), 0);
    EXPECT_EQ(scene("cleanup"), 0);
    EXPECT_EQ(e->lightCount, 0);
    EXPECT_EQ(e->objectCount, 0);
    // The slot itself must be empty, not just the count, since other code looks objects up by
    // slot.
    EXPECT_EQ(e->objects[0], nullptr);

    EXPECT_EQ(scene("stop"), 0);
    EXPECT_EQ(e->running, 0);
    // With the flag already 0 no pass may begin; a loop that ignored it would hang the test here.
    runMainLoop();  // returns at once
    EXPECT_EQ(e->running, 0);
}

TEST_F(SceneCommandTest, SwapTextureExchangesNamesOfLoadedRecordsOnly) {
    int a = run(50, "Plain");
    int b = run(50, "lambert");
    // The results index the texture table below, so a failed load has to stop the test here.
    ASSERT_GT(a, 0);
    ASSERT_GT(b, 0);
    ASSERT_NE(a, b);
    EXPECT_EQ(scene("swaptex", float(a), float(b)), 0);
    EXPECT_STREQ(e->textures[a].name, "lambert");
    EXPECT_STREQ(e->textures[b].name, "Plain");
    // Out of the table or not loaded: nothing changes, nothing faults.
    for (float other : {-1.0f, 255.0f, 1e9f, -1e9f, 200.0f}) {
        // After the first swap record a holds "lambert", so any swap that got through would show
        // as another name.
        EXPECT_EQ(scene("swaptex", float(a), other), 0);
        EXPECT_STREQ(e->textures[a].name, "lambert") << other;
    }
}

TEST_F(SceneCommandTest, ProgramsReachObjectsThroughTheObjectsOwnChecks) {
    ASSERT_EQ(run(50, "cube"), 0);
    ASSERT_EQ(run(50, "cube"), 1);
    // The programs below can only load with this support, so the test stops here without it.
    ASSERT_EQ(e->shaderPrograms, 1) << "llvmpipe offers ARB programs";
    std::vector<int> p = loadScratchPrograms(
        {{"colourvp", "!!ARBvp1.0\nOPTION ARB_position_invariant;\nMOV result.color, program.local[0];\nEND\n"},
         {"colourfp", "!!ARBfp1.0\nMOV result.color, fragment.color;\nEND\n"}});
    ASSERT_GT(p[0], 0);
    ASSERT_GT(p[1], 0);
    // A number no load has returned, so the object has to refuse it.
    const int notAProgram = 4321;

    // The scene command on object 0 and the object's own command on object 1
    // must leave both objects alike: one operation, one set of checks.
    struct Case {
        // The two words can differ: in one row the scene's "shader" is compared with the object's
        // "vprog".
        const char* scene;
        const char* object;
        float program;
    } cases[] = {
        {"vprog", "vprog", float(p[0])},  {"shader", "shader", float(p[0])}, {"fprog", "fprog", float(p[1])},
        {"vprog", "vprog", notAProgram},  {"fprog", "fprog", notAProgram},   {"shader", "vprog", -1},
        {"vprog", "vprog", -4},           {"fprog", "fprog", 1e12f},
    };
    for (const Case& c : cases) {
        for (int slot : {0, 1}) {
            // Both objects start each row at -1. Otherwise a program accepted in an earlier row
            // could hide a refusal that only one path makes.
            e->objects[slot]->vertexProgram = -1;
            e->objects[slot]->fragmentProgram = -1;
        }
        EXPECT_EQ(scene(c.scene, 0, c.program), 0);
        // The object command takes the slot in v and the program in p1, the same layout as the
        // scene command above.
        EXPECT_EQ(run(1, c.object, 1, c.program), 0);
        EXPECT_EQ(e->objects[0]->vertexProgram, e->objects[1]->vertexProgram) << c.scene << " " << c.program;
        EXPECT_EQ(e->objects[0]->fragmentProgram, e->objects[1]->fragmentProgram) << c.scene << " " << c.program;
    }
    // What the object accepts: real programs, never a made-up name.
    cObject* o = e->objects[0];
    EXPECT_EQ(scene("vprog", 0, float(p[0])), 0);
    EXPECT_EQ(o->vertexProgram, p[0]);
    EXPECT_EQ(scene("fprog", 0, float(p[1])), 0);
    EXPECT_EQ(o->fragmentProgram, p[1]);
    EXPECT_EQ(scene("vprog", 0, notAProgram), 0);
    // A refused number leaves the program already set; it does not clear it to -1.
    EXPECT_EQ(o->vertexProgram, p[0]);
    EXPECT_EQ(scene("fprog", 0, notAProgram), 0);
    EXPECT_EQ(o->fragmentProgram, p[1]);
    // Words the object table knows do not leak into the object command.
    o->active = 1;
    // The name also contains "active", and its value is 0. Passed on as text, it could switch the
    // object off; as a program number, 0 is refused, so both fields stay.
    EXPECT_EQ(scene("vprog_active", 0, 0), 0);
    EXPECT_EQ(o->active, 1);
    EXPECT_EQ(o->vertexProgram, p[0]);
    // Drawn, the object would hand its programs light 0 in local parameter 0.
    o->active = 0;

    // Parameters reach the program of their own kind and nothing else.
    auto local0 = [](GLenum target, int program) {
        // Fetched by name at run time, which needs the GL context to be current.
        auto get = reinterpret_cast<PFNGLGETPROGRAMLOCALPARAMETERFVARBPROC>(
            platform::getProcAddress("glGetProgramLocalParameterfvARB"));
        // Starting at -1 keeps a query that writes nothing from passing for real values.
        std::vector<float> v(4, -1.0f);
        // Local parameters are read from whichever program is bound to the target, so the bind
        // must come before the query.
        ext.glBindProgramARB(target, GLuint(program));
        get(target, 0, v.data());
        return v;
    };
    // Here v is the program and p1 to p4 are the four components of its parameter 0.
    EXPECT_EQ(scene("vpparm", float(p[0]), 1, 2, 3, 4), 0);
    EXPECT_EQ(scene("fpparm", float(p[1]), 5, 6, 7, 8), 0);
    // Both are read after both were set, so a write that landed in the other kind's program would
    // show.
    EXPECT_EQ(local0(GL_VERTEX_PROGRAM_ARB, p[0]), (std::vector<float>{1, 2, 3, 4}));
    EXPECT_EQ(local0(GL_FRAGMENT_PROGRAM_ARB, p[1]), (std::vector<float>{5, 6, 7, 8}));
    // "glsl" makes a loaded GLSL program current, and 0 the fixed pipeline again.
    std::vector<int> g = loadScratchPrograms({{"tint", "void main() { gl_FragColor = vec4(1.0); }\n"}}, ".frag");
    ASSERT_GT(g[0], 0);
    GLint current = -1;
    EXPECT_EQ(scene("glsl", 0, float(g[0])), 0);
    glGetIntegerv(GL_CURRENT_PROGRAM, &current);
    // The number the load returned is the GL program name itself, so the two compare directly.
    EXPECT_EQ(current, g[0]);
    EXPECT_EQ(scene("glsl", 0, 0), 0);
    glGetIntegerv(GL_CURRENT_PROGRAM, &current);
    EXPECT_EQ(current, 0);

    // Slots outside the table, empty or not finite: nothing anywhere.
    for (float slot : {2.0f, -1.0f, 999.0f, 1e12f, -1e12f, NAN, INFINITY})
        EXPECT_EQ(scene("fprog", slot, float(p[1])), 0) << slot;
    // Object 1 has held -1 since the last table row was refused, so a bad slot number that ended
    // up on it would show here. Slot 2 is simply empty, as only two objects were loaded.
    EXPECT_EQ(e->objects[1]->fragmentProgram, -1);
    // Without program support even a real slot and a loaded program must change nothing.
    e->shaderPrograms = 0;
    EXPECT_EQ(scene("fprog", 1, float(p[1])), 0);
    EXPECT_EQ(e->objects[1]->fragmentProgram, -1);
    // GLSL uses p1 and ignores the slot; parameters with no program do nothing.
    EXPECT_EQ(scene("glsl", 12345, -1), 0);
    EXPECT_EQ(scene("vpparm", -1, 1, 2, 3, 4), 0);
    EXPECT_EQ(scene("fpparm", 77, 1, 2, 3, 4), 0);
    EXPECT_EQ(scene("vpparm", NAN, 1, 2, 3, 4), 0);
    EXPECT_EQ(e->script->active, 1);
}

TEST_F(SceneCommandTest, CameraStatusAnswersTheStoredValues) {
    // The fractions test the rounding: x is stored as -10.7 and answered as -10, so values are cut
    // towards zero, where rounding down would give -11.
    scene("position", 10.7f, -20.2f, 30.9f);
    scene("rotation", 5, 6, 7);
    struct Case {
        const char* name;
        int result;
    } cases[] = {{"cCamPX", -10}, {"cCamPY", 20}, {"cCamPZ", 30}, {"cCamRX", -5}, {"cCamRY", 6}, {"cCamRZ", 7}};
    for (const Case& c : cases) EXPECT_EQ(run(53, c.name), c.result) << c.name;
}

// ---- the fade --------------------------------------------------------------

class FadeTest : public SceneCommandTest {
protected:
    // One frame, 25 ms after the last: enough for one fade step.
    Rgb frameAfterStep() {
        // The clock moves before the frame, so the fade finds the time elapsed when the frame
        // runs.
        commandtest::virtualTick += 25;
        runFrame(e);
        return centre();
    }
};

TEST_F(FadeTest, FadeOutToRedIsVisibleStepByStep) {
    // On black, the red channel shows the fade's alpha directly, as alpha times 255.
    ASSERT_EQ(scene("color", 0, 0, 0), 0);
    // Drawn at alpha 1 in the pass that started it, then 0.75, 0.5, 0.25.
    EXPECT_EQ(scene("fade", 1, 0, 0, 1, -0.25f), 0);
    EXPECT_TRUE(near(centre(), {255, 0, 0})) << centre();
    // The fade leaves the state later passes rely on.
    EXPECT_TRUE(glIsEnabled(GL_DEPTH_TEST));
    EXPECT_FALSE(glIsEnabled(GL_BLEND));
    // Each frame draws first and steps afterwards. The starting pass drew 1 and stepped to 0.75,
    // so this frame shows 0.75 * 255, about 191; the next show about 128 and 64.
    EXPECT_TRUE(near(frameAfterStep(), {191, 0, 0}, 4)) << centre();
    EXPECT_TRUE(near(frameAfterStep(), {128, 0, 0}, 4)) << centre();
    EXPECT_TRUE(near(frameAfterStep(), {64, 0, 0}, 4)) << centre();
    EXPECT_EQ(e->fadeActive, 0);  // the step reaching 0 ends it
    EXPECT_TRUE(near(frameAfterStep(), {0, 0, 0})) << centre();
}

TEST_F(FadeTest, FadeCoversTheSceneAndStepZeroNeverEnds) {
    ASSERT_EQ(scene("color", 0, 0, 1), 0);
    EXPECT_EQ(scene("fade", 1, 1, 1, 0.5f, 0), 0);
    // Ten steps' worth of time passes, so a step of 0 is seen to change nothing.
    for (int i = 0; i < 10; ++i) frameAfterStep();
    EXPECT_EQ(e->fadeActive, 1);
    // Half white over blue: red and green are 0.5 * 255, about 127, and blue stays 255.
    EXPECT_TRUE(near(centre(), {127, 127, 255}, 4)) << centre();
    EXPECT_TRUE(near(pixel(0, 0), {127, 127, 255}, 4)) << pixel(0, 0);
    // The corner opposite the one above, so the fade is shown to reach across the whole window.
    EXPECT_TRUE(near(pixel(e->width - 1, e->height - 1), {127, 127, 255}, 4));
}

TEST_F(FadeTest, FadeWhileRunningStepsInsteadOfRestarting) {
    EXPECT_EQ(scene("fade", 0, 1, 0, 0.5f, 0.125f), 0);  // drawn and stepped: 0.625
    EXPECT_FLOAT_EQ(e->fadeColor[3], 0.625f);
    commandtest::virtualTick += 25;
    // The drain's extra step and the frame end's step share one tick: one step.
    EXPECT_EQ(scene("fade", 1, 0, 0, 1, -1), 0);
    // One step of 0.125 from 0.625 gives 0.75; two steps would have given 0.875.
    EXPECT_FLOAT_EQ(e->fadeColor[3], 0.75f);
    EXPECT_EQ(e->fadeColor[0], 0.0f);  // new arguments ignored
    EXPECT_EQ(e->fadeStep, 0.125f);
}

TEST_F(FadeTest, NanAlphaEndsTheFade) {
    EXPECT_EQ(scene("fade", 1, 1, 1, NAN, 0.1f), 0);
    EXPECT_EQ(e->fadeActive, 0);
    // Here the alpha starts valid and turns into NaN with the first step, since 0.5 + NaN is NaN.
    EXPECT_EQ(scene("fade", 1, 1, 1, 0.5f, NAN), 0);
    EXPECT_EQ(e->fadeActive, 0);
}
