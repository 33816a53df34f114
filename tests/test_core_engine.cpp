// Start-up, shut-down, the extension probe and the table discipline.
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "command/clear_scene.h"
#include "core/camera.h"
#include "core/extensions.h"
#include "core/table.h"
#include "effects/flare.h"
#include "effects/shadow.h"
#include "engine_fixture.h"
#include "platform/platform.h"
#include "scene/object.h"

// Starts the engine, probes the driver, fills and empties the object tables and shuts down again,
// checking the state left after each step. Most tests run on the fixture's engine, reached as e
// and also through the global gEngine; the driver test starts its own, because the extension
// override must be in place before the context exists. The table tests rest on one rule: a table's
// count is its highest occupied slot plus one, not the number of entries.
TEST_F(EngineTest, StartsWithItsDefaultsAfterTheProbe) {
    EXPECT_TRUE(e->running);
    EXPECT_EQ(e->width, kWidth);
    EXPECT_EQ(e->height, kHeight);
    EXPECT_FLOAT_EQ(e->fov, 60.0f);
    EXPECT_FLOAT_EQ(e->nearPlane, 1.0f);
    EXPECT_FLOAT_EQ(e->farPlane, 80000.0f);
    EXPECT_EQ(e->wantFps, 1000);
    EXPECT_EQ(e->frameDelay, 0);
    EXPECT_EQ(e->filterMode, e->anisotropyHeldBack ? 5 : 6) << "trilinear, anisotropic where the driver allows";
    EXPECT_EQ(e->drawMode, 4);
    EXPECT_EQ(e->focus, -1);
    EXPECT_EQ(e->keyboardControl, 1);
    EXPECT_EQ(e->vsync, 1);
    EXPECT_EQ(e->stereo, 0);
    EXPECT_EQ(e->showStats, 0);
    EXPECT_EQ(e->textureSizeCap, 0);
    EXPECT_EQ(e->compressedTextures, 0) << "S3TC stays off unless asked for before the probe";
    EXPECT_EQ(e->fogOn, 0);
    EXPECT_FLOAT_EQ(e->orbitAzimuth, 90.0f);
    EXPECT_FLOAT_EQ(e->moveStep, 10.0f);
    const int bindings[KeyBindingCount] = {40, 38, 37, 39, 71, 27, 83, 49, 50, 51, 52, 67, 68, 73, 70};
    for (int i = 0; i < KeyBindingCount; ++i) EXPECT_EQ(e->keyBindings[i], bindings[i]) << "binding " << i;

    // llvmpipe offers every extension the probe looks for; anisotropic
    // filtering stays on unless this llvmpipe stalls on it.
    EXPECT_EQ(e->multisample, 1);
    EXPECT_EQ(e->anisotropic, e->anisotropyHeldBack ? 0 : 1);
    EXPECT_EQ(e->anisotropy, e->anisotropyHeldBack ? 0 : 2);
    EXPECT_EQ(e->shaderPrograms, 1);
    EXPECT_NE(ext.glActiveTextureARB, nullptr);
    EXPECT_NE(ext.glGenProgramsARB, nullptr);
    EXPECT_NE(ext.glCreateShader, nullptr);
    EXPECT_NE(ext.glGenFramebuffers, nullptr);
    // Xvfb's GLX refuses swap control; the call must still be safe.
    ASSERT_NE(ext.swapInterval, nullptr);
    ext.swapInterval(1);

    // "Data/" is five characters long, so this points at the last five of the path.
    const char* tail = e->dataDir + strlen(e->dataDir) - 5;
    EXPECT_STREQ(tail, "Data/");
    EXPECT_EQ(strncmp(e->dataDir, e->programDir, strlen(e->programDir)), 0);
}

TEST_F(EngineTest, ContextHasTheRequestedBuffers) {
    platform::PixelFormatInfo f = platform::queryPixelFormat();
    // Lower bounds, because a driver may grant more bits than were asked for.
    EXPECT_GE(f.redBits + f.greenBits + f.blueBits, 24);
    EXPECT_GE(f.alphaBits, 8);
    EXPECT_GE(f.depthBits, 16);
    EXPECT_GE(f.stencilBits, 8);
    EXPECT_EQ(f.doubleBuffer, 1);
    EXPECT_EQ(f.sampleBuffers, 1);
    EXPECT_GE(f.samples, 2);
}

TEST_F(EngineTest, SecondStartChangesNothing) {
    cEngine* before = gEngine;
    StartOptions o = options();
    // Refused while an engine exists, and the global pointer must still name the same engine.
    EXPECT_FALSE(startEngine(o));
    EXPECT_EQ(gEngine, before);
    EXPECT_TRUE(e->running);
}

// The probe only ever clears switches, and follows the groups they gate.
TEST_F(EngineTest, ProbeClearsButNeverSetsSwitches) {
    struct Case {
        const char* what;
        // Lambdas without captures convert to plain function pointers, so each case gets the
        // engine as an argument.
        void (*before)(cEngine*);
        void (*check)(cEngine*);
    } cases[] = {
        {"anisotropic off stays off with its level kept",
         [](cEngine* e) { e->anisotropic = 0; },
         [](cEngine* e) {
             EXPECT_EQ(e->anisotropic, 0);
             // The level is left alone although the switch is off; only a driver without the
             // extension brings it to 0, as the driver test below shows.
             EXPECT_EQ(e->anisotropy, 2);
         }},
        {"no programs means no normal maps",
         [](cEngine* e) { e->shaderPrograms = 0; },
         [](cEngine* e) {
             EXPECT_EQ(e->shaderPrograms, 0);
             // The common setup turned normal maps on, so this 0 is the probe's doing.
             EXPECT_EQ(e->normalMaps, 0);
         }},
        {"S3TC wanted before the probe follows the driver",
         [](cEngine* e) { e->compressedTextures = 1; },
         [](cEngine* e) { EXPECT_EQ(e->compressedTextures, hasExtension("GL_EXT_texture_compression_s3tc")); }},
        {"texture cap above the driver's maximum is lowered",
         [](cEngine* e) { e->textureSizeCap = 32000; },
         [](cEngine* e) {
             GLint most = 0;
             // Asked of the driver, so the expected cap follows the machine the test runs on.
             glGetIntegerv(GL_MAX_TEXTURE_SIZE, &most);
             EXPECT_EQ(e->textureSizeCap, most);
         }},
        {"multisampling off disables it in GL",
         [](cEngine* e) { e->multisample = 0; },
         [](cEngine* e) {
             EXPECT_EQ(e->multisample, 0);
             EXPECT_FALSE(glIsEnabled(GL_MULTISAMPLE_ARB));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Every case starts from the same switches. The probe writes its results into the engine,
        // so without this reset one case would leak into the next.
        e->anisotropic = 1, e->anisotropy = 2, e->shaderPrograms = 1, e->normalMaps = 1;
        e->compressedTextures = 0, e->textureSizeCap = 0, e->multisample = 1;
        c.before(e);
        EXPECT_EQ(probeExtensions(e), 1);
        c.check(e);
    }
}

TEST(EngineDriver, WithoutVertexProgramsShadersAndNormalMapsGoOff) {
    // Mesa hides an extension from new contexts when told to.
    setenv("MESA_EXTENSION_OVERRIDE", "-GL_ARB_vertex_program -GL_EXT_texture_filter_anisotropic", 1);
    StartOptions o;
    o.placement = {0, 0, 64, 64};
    o.hidden = true;
    o.builtinScene = false;
    bool started = startEngine(o);
    // Unset before the assertion, which may leave the test early; otherwise later contexts would
    // lose these extensions too.
    unsetenv("MESA_EXTENSION_OVERRIDE");
    ASSERT_TRUE(started);
    // Hiding the vertex program extension alone is enough to turn off the shader switch, and
    // normal maps follow it.
    EXPECT_EQ(gEngine->shaderPrograms, 0);
    EXPECT_EQ(gEngine->normalMaps, 0);
    EXPECT_EQ(gEngine->anisotropic, 0);
    EXPECT_EQ(gEngine->anisotropy, 0);
    // No fixture cleans up here, and an engine left running would make the next start fail.
    shutdownEngine();
}

TEST_F(EngineTest, TablesTakeTheLowestFreeSlotAndRecount) {
    EXPECT_EQ(tableInsert(e->flares, e->flareCount, new cFlare(e)), 0);
    EXPECT_EQ(tableInsert(e->flares, e->flareCount, new cFlare(e)), 1);
    EXPECT_EQ(tableInsert(e->flares, e->flareCount, new cFlare(e)), 2);
    EXPECT_EQ(e->flareCount, 3);

    // Slots 0 and 2 stay occupied, so the count remains 2 + 1 = 3.
    EXPECT_EQ(tableDelete(e->flares, e->flareCount, 1), 1);
    EXPECT_EQ(e->flareCount, 3) << "a hole below the top keeps the count";
    EXPECT_EQ(tableInsert(e->flares, e->flareCount, new cFlare(e)), 1) << "the hole is reused first";

    EXPECT_EQ(tableDelete(e->flares, e->flareCount, 2), 1);
    EXPECT_EQ(e->flareCount, 2) << "deleting the top lowers the count to the next occupied slot";
    // Slot 1 still holds the count at 2 here; emptying it next leaves nothing below, so the count
    // drops straight to 0.
    EXPECT_EQ(tableDelete(e->flares, e->flareCount, 0), 1);
    EXPECT_EQ(tableDelete(e->flares, e->flareCount, 1), 1);
    EXPECT_EQ(e->flareCount, 0);

    // Deleting an empty slot or one outside the table also reports 1 and leaves the count alone.
    // 999 is the first index past the end.
    for (int slot : {5, -1, 999, 100000}) EXPECT_EQ(tableDelete(e->flares, e->flareCount, slot), 1) << slot;
    EXPECT_EQ(e->flareCount, 0);
    EXPECT_EQ(tableAt(e->flares, -1), nullptr);
    EXPECT_EQ(tableAt(e->flares, 999), nullptr);
}

TEST_F(EngineTest, AFullTableRefusesAndClearSceneEmptiesEverything) {
    for (int i = 0; i < kTableSize; ++i) ASSERT_EQ(tableInsert(e->shadows, e->shadowCount, new cShadow(e)), i);
    // A second full table shows that clearing reaches beyond the shadows.
    for (int i = 0; i < kTableSize; ++i) tableInsert(e->flares, e->flareCount, new cFlare(e));
    cShadow* last = e->shadows[kTableSize - 1];
    EXPECT_EQ(tableInsert(e->shadows, e->shadowCount, new cShadow(e)), -1);
    EXPECT_EQ(e->shadows[kTableSize - 1], last) << "a refused create changes nothing";
    EXPECT_EQ(e->shadowCount, kTableSize);

    EXPECT_EQ(clearScene(e), 1);
    EXPECT_EQ(e->shadowCount, 0);
    EXPECT_EQ(e->flareCount, 0);
    // Looks at the slots themselves, since a count set to 0 would not prove that they were
    // emptied.
    EXPECT_EQ(tableFreeSlot(e->shadows), 0);
    EXPECT_EQ(tableHighWater(e->flares), 0);
    EXPECT_EQ(clearScene(e), 1) << "a second clear is harmless";
    EXPECT_TRUE(e->running) << "clearing the scene leaves the engine started";
}

TEST_F(EngineTest, MarkViewChangedFlagsTheViewAndEveryObject) {
    ASSERT_GE(createObject(e, ""), 0);
    ASSERT_GE(createObject(e, ""), 0);
    // Drawing first clears the flags, so that a 1 seen later can only come from the call under
    // test.
    drawFrames();
    ASSERT_EQ(e->objects[1]->moved, 0);
    e->frustumDirty = 0;
    markViewChanged(e);
    EXPECT_EQ(e->frustumDirty, 1);
    EXPECT_EQ(e->objects[0]->moved, 1);
    EXPECT_EQ(e->objects[1]->moved, 1);
    drawFrames();
    EXPECT_EQ(e->frustumDirty, 0) << "the frame reads the view back";
    EXPECT_EQ(e->objects[1]->moved, 0);
    // The camera command has to raise the same flags by itself, without a separate call to
    // markViewChanged.
    setCameraPosition(e, 0, 0, -5);
    EXPECT_EQ(e->objects[1]->moved, 1) << "moving the camera moves every object in view terms";
}

TEST_F(EngineTest, ClosingTheWindowEndsTheLoopAndShutdownRunsOnce) {
    drawFrames(100);
    // Posted before the loop starts, so the loop has to pick up the request itself; without that
    // the test would hang.
    platform::postClose(e->window);
    runMainLoop();  // returns only once running is clear
    // Leaving the loop clears the flag but keeps the engine, which exists until shutdownEngine.
    EXPECT_EQ(gEngine->running, 0);
    shutdownEngine();
    EXPECT_EQ(gEngine, nullptr);
    shutdownEngine();  // nothing left: a second shut-down does nothing
    EXPECT_EQ(gEngine, nullptr);
}

TEST(EngineDebug, MessagesAreCutAt1024Characters) {
    std::string longText(3000, 'x');
    testing::internal::CaptureStderr();
    debugMessage("%s", longText.c_str());
    // A short message after the long one shows that no old text is left behind.
    debugMessage("value %d", 42);
    std::string out = testing::internal::GetCapturedStderr();
    // The newline is added after the cut: 3000 characters become 1023 and the line still ends
    // properly.
    EXPECT_EQ(out, std::string(1023, 'x') + "\n" + "value 42\n");
}
