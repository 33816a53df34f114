// Render to texture: a part showing another camera's view, live cube-map
// reflections, texture animation and scrolling, read back as a viewer sees them.
#include <GL/gl.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "assets/cube_map.h"
#include "assets/texture.h"
#include "command/dispatch.h"
#include "core/camera.h"
#include "core/gl.h"
#include "effects/skybox.h"
#include "effects/texgfx.h"
#include "engine_fixture.h"
#include "platform/platform.h"
#include "scene/object.h"
#include "sky_images.h"

namespace {
uint32_t clockNow = 5000;
uint32_t virtualTicks() { return clockNow; }
void virtualSleep(uint32_t ms) { clockNow += ms; }

const Rgb kBlue{20, 40, 200}, kGreen{30, 220, 40}, kRed{230, 30, 30}, kMagenta{240, 0, 240};
}  // namespace

class TexgfxTest : public EngineTest {
protected:
    std::unique_ptr<SkyImages> images;

    void SetUp() override {
        clockNow = 5000;
        platform::setClock(virtualTicks, virtualSleep);
        EngineTest::SetUp();
        if (HasFatalFailure()) return;
        images.reset(new SkyImages());
        snprintf(e->dataDir, sizeof e->dataDir, "%s", images->folder().c_str());
        images->writeCube("smallbox", 60);
        setClearColor(e, kBlue.r / 255.0f, kBlue.g / 255.0f, kBlue.b / 255.0f, 1);
        e->camTranslation[0] = e->camTranslation[1] = e->camTranslation[2] = 0;
        e->camRotation[0] = e->camRotation[1] = e->camRotation[2] = 0;
        markViewChanged(e);
    }

    void TearDown() override {
        EngineTest::TearDown();
        platform::setClock(nullptr, nullptr);
        images.reset();
    }

    // The update pass at the virtual clock's time.
    void update() {
        e->tickNow = clockNow;
        updatePass(e);
    }

    // Frames with the clock moved on by `ms` before each.
    void frames(int count, uint32_t ms = 20) {
        for (int i = 0; i < count; ++i) {
            clockNow += ms;
            drawFrames(1);
        }
    }

    // An unlit, white, active object at (x, y, z) in scene coordinates.
    cObject* place(const char* model, float x, float y, float z, Rgb colour = {255, 255, 255}) {
        int slot = createObject(e, model);
        EXPECT_GE(slot, 0);
        if (slot < 0) return nullptr;
        cObject* o = e->objects[slot];
        o->setDiffuse(colour.r / 255.0f, colour.g / 255.0f, colour.b / 255.0f);
        o->unlit = 1;
        o->position[0] = x, o->position[1] = y, o->position[2] = z;
        updatePlacement(o);
        o->active = 1;
        return o;
    }

    int texgfx(const char* name, float v, float p1 = 0, float p2 = 0, float p3 = 0) {
        int result = -1;
        int outcome = dispatch(e, KindTexgfx, name, v, p1, p2, p3, 0, &result);
        return outcome == CommandRecognised ? result : -100;
    }

    int newTexgfx(int objectSlot) {
        int result = -1;
        dispatch(e, KindCreate, "cTexgfx", float(objectSlot), 0, 0, 0, 0, &result);
        return result;
    }

    static void clearSlots(MeshPart& p) {
        p.baseTexture = p.embossMap = p.embossInverse = p.normalMap = p.specularMap = p.envMap = p.lightmap = 0;
    }

    static int slotOf(cEngine* e, const cObject* o) {
        for (int i = 0; i < e->objectCount; ++i)
            if (e->objects[i] == o) return i;
        return -1;
    }

    // The texel at (s, t) of a 2D texture record.
    Rgb texel(int index, float s, float t) {
        int w = e->textures[index].width, h = e->textures[index].height;
        std::vector<unsigned char> data(size_t(w) * h * 4);
        glBindTexture(GL_TEXTURE_2D, e->textures[index].glName);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, data.data());
        int x = std::min(w - 1, int(s * w)), y = std::min(h - 1, int(t * h));
        const unsigned char* p = &data[(size_t(y) * w + x) * 4];
        return {p[0], p[1], p[2]};
    }

    // A monitor: the cube's front face 100 units ahead, filling most of the
    // view, textured with `screen`; behind the main camera a green box the
    // main view cannot see, above the other camera's line of sight.
    cObject* buildMonitorScene(const char* screen) {
        cObject* monitor = place("cube", 0, 0, -150);
        int tex = loadTexture(e, screen, GL_REPEAT);
        EXPECT_GT(tex, 0);
        monitor->setPartTexture(0, 0, tex);
        place("smallbox", 0, 90, 450, kGreen);
        return monitor;
    }

    // The monitor's texgfx: the camera at the origin turned to look down +z.
    int monitorTexgfx(cObject* monitor) {
        int t = newTexgfx(slotOf(e, monitor));
        EXPECT_GE(t, 0);
        EXPECT_EQ(texgfx("angle", float(t), 0, 180, 0), 0);
        EXPECT_EQ(texgfx("active", float(t), 1), 0);
        return t;
    }
};

// The other camera's view lands upright on the part, and the main camera,
// projection and viewport come back as they were.
TEST_F(TexgfxTest, FlatRenderShowsAnotherCamerasViewOnAPart) {
    images->solid("screen", 128, kMagenta);
    cObject* monitor = buildMonitorScene("screen");
    int t = monitorTexgfx(monitor);
    frames(1);
    EXPECT_TRUE(near(centre(), kMagenta, 6)) << "not rendered before the first frame shows the part: " << centre();

    float fov = e->fov;
    frames(2);
    EXPECT_EQ(e->width, kWidth);
    EXPECT_EQ(e->height, kHeight);
    EXPECT_EQ(e->viewport[2], kWidth);
    EXPECT_EQ(e->viewport[3], kHeight);
    EXPECT_EQ(e->camRotation[1], 0.0f);
    EXPECT_EQ(e->fov, fov);
    // The green box sits above the other view's centre: upper half of the screen.
    EXPECT_TRUE(near(pixel(kWidth / 2, kHeight / 2 - 14), kGreen, 10)) << pixel(kWidth / 2, kHeight / 2 - 14);
    EXPECT_TRUE(near(pixel(kWidth / 2, kHeight / 2 + 14), kBlue, 10)) << pixel(kWidth / 2, kHeight / 2 + 14);
    // Around the monitor the main view is the plain background.
    EXPECT_TRUE(near(pixel(1, 1), kBlue, 4));

    // "reflect" sets a narrower field of view: the box grows on the screen.
    EXPECT_EQ(texgfx("reflect", float(t), 10, 0, 20), 0);
    frames(2);
    EXPECT_EQ(e->fov, fov) << "the engine's field of view comes back";
    EXPECT_TRUE(near(pixel(kWidth / 2, kHeight / 2 - 30), kGreen, 10)) << pixel(kWidth / 2, kHeight / 2 - 30);
}

class TexgfxLargeWindowTest : public TexgfxTest {
protected:
    StartOptions options() override {
        StartOptions o = TexgfxTest::options();
        o.placement = {0, 0, 240, 320};
        return o;
    }
};

// Off screen a 1024 x 1024 target renders whole in a 320 x 240 window; the
// back-buffer fallback shrinks the texture to what the window holds.
TEST_F(TexgfxLargeWindowTest, TargetLargerThanTheWindowIsWhole) {
    images->solid("bigscreen", 1024, kMagenta);
    cObject* monitor = buildMonitorScene("bigscreen");
    monitorTexgfx(monitor);
    int tex = findTexture(e, "bigscreen");
    frames(3);
    ASSERT_EQ(e->textures[tex].width, 1024);
    for (float s : {0.002f, 0.998f})
        for (float t : {0.002f, 0.998f}) EXPECT_TRUE(near(texel(tex, s, t), kBlue, 6)) << s << "," << t << texel(tex, s, t);
    EXPECT_TRUE(near(texel(tex, 0.5f, 0.62f), kGreen, 10)) << texel(tex, 0.5f, 0.62f);
    EXPECT_TRUE(near(texel(tex, 0.5f, 0.3f), kBlue, 6));

    e->framebufferObjects = 0;
    frames(2);
    EXPECT_EQ(e->textures[tex].width, 128) << "the window's smaller side, as a power of two";
    EXPECT_TRUE(near(texel(tex, 0.5f, 0.62f), kGreen, 10)) << texel(tex, 0.5f, 0.62f);
    EXPECT_TRUE(near(texel(tex, 0.02f, 0.02f), kBlue, 6));
}

// The reflecting cube mirrors what is behind the camera and the sky, never
// itself (its faces drawn from inside would fill its own cube map).
TEST_F(TexgfxTest, CubeReflectionShowsSkyAndOthersButNotItself) {
    images->solid("sky_top", 32, Rgb{200, 200, 200});
    images->solid("sky_bottom", 32, Rgb{60, 60, 60});
    images->solid("sky_left", 32, Rgb{200, 120, 0});
    images->solid("sky_right", 32, Rgb{0, 120, 200});
    images->solid("sky_back", 32, kGreen);
    images->solid("sky_front", 32, Rgb{120, 0, 200});
    for (const char* f : {"_right", "_left", "_top", "_bottom", "_back", "_front"})
        images->solid(std::string("mirror_CUBEMAP") + f, 128, Rgb{0, 0, 0});
    ASSERT_EQ(createSkybox(e), 1);
    e->skybox->baseTexture = uint16_t(e->skybox->loadFaces("sky"));
    ASSERT_GT(e->skybox->baseTexture, 0);
    e->skybox->active = 1;

    // The camera 300 units back looks at the mirror; a red box behind the camera.
    e->camTranslation[2] = -300;
    markViewChanged(e);
    images->writeCube("mirror", 50);
    cObject* mirror = place("mirror", 0, 0, 0);
    ASSERT_GT(mirror->cubeMap, 0);
    for (Mesh& m : mirror->meshes)
        for (MeshPart& p : m.parts) p.envMap = e->skybox->baseTexture;
    mirror->setCulling(0);  // the winding in force: culling off, so it could see itself
    place("smallbox", 0, 0, 650, kRed);

    int t = newTexgfx(slotOf(e, mirror));
    EXPECT_EQ(texgfx("target", float(t), 999), 0);
    EXPECT_EQ(texgfx("reflect", float(t), 10, 0, -1), 0);
    EXPECT_EQ(texgfx("active", float(t), 1), 0);
    int mode = e->filterMode;
    frames(3);
    EXPECT_EQ(e->filterMode, mode);
    EXPECT_EQ(e->camTranslation[2], -300.0f);
    EXPECT_EQ(e->viewport[2], kWidth);
    // The face's centre reflects straight back: the red box.
    EXPECT_TRUE(near(centre(), kRed, 16)) << centre();
    // Towards its edges it reflects the sky behind the camera.
    Rgb edge = pixel(kWidth / 2 + 14, kHeight / 2);
    EXPECT_TRUE(near(edge, kGreen, 16)) << edge;
}

TEST_F(TexgfxTest, ShiftScrollsAtItsInterval) {
    // Left half red, right half green across u: the face shows the boundary move.
    images->write("halves", 64, kRed, kRed, kRed);
    cObject* box = place("cube", 0, 0, -150);
    std::vector<float> before = box->meshes[0].texCoords;
    int t = newTexgfx(slotOf(e, box));
    EXPECT_EQ(texgfx("active", float(t), 1), 0);
    EXPECT_EQ(texgfx("shift", float(t), 0.01f, -0.5f, 100), 0);
    cTexgfx* g = e->texgfxs[t];
    clockNow = g->nextScrollTime + 1;
    update();
    const std::vector<float>& now = box->meshes[0].texCoords;
    ASSERT_EQ(now.size(), before.size());
    for (size_t i = 0; i < now.size(); i += 2) {
        EXPECT_FLOAT_EQ(now[i], before[i] + 0.01f);
        EXPECT_FLOAT_EQ(now[i + 1], before[i + 1] - 0.5f);
    }
    // Not again before 100 ms have passed.
    clockNow += 99;
    update();
    EXPECT_FLOAT_EQ(now[0], before[0] + 0.01f);
    clockNow += 2;
    update();
    EXPECT_FLOAT_EQ(now[0], before[0] + 0.02f);
}

// Seen on screen: a texture whose top half is red and bottom half green
// scrolled by half its height swaps the two halves.
TEST_F(TexgfxTest, ScrolledTextureMovesOnScreen) {
    images->write("split", 64, kRed, kGreen, kRed);
    cObject* box = place("cube", 0, 0, -150);
    box->setPartTexture(0, 0, loadTexture(e, "split", GL_REPEAT));
    frames(1);
    EXPECT_TRUE(near(pixel(kWidth / 2, kHeight / 2 - 20), kRed, 8)) << pixel(kWidth / 2, kHeight / 2 - 20);
    EXPECT_TRUE(near(pixel(kWidth / 2, kHeight / 2 + 20), kGreen, 8));
    int t = newTexgfx(slotOf(e, box));
    texgfx("active", float(t), 1);
    texgfx("shift", float(t), 0, 0.5f, 50);
    frames(1, 60);
    EXPECT_TRUE(near(pixel(kWidth / 2, kHeight / 2 - 20), kGreen, 8)) << pixel(kWidth / 2, kHeight / 2 - 20);
    EXPECT_TRUE(near(pixel(kWidth / 2, kHeight / 2 + 20), kRed, 8));
    frames(1, 60);
    EXPECT_TRUE(near(pixel(kWidth / 2, kHeight / 2 - 20), kRed, 8));
}

TEST_F(TexgfxTest, AddtexCyclesTexturesAtTheChangeInterval) {
    const Rgb colours[3] = {kRed, kGreen, kMagenta};
    int textures[3];
    for (int i = 0; i < 3; ++i) {
        std::string name = "frame" + std::to_string(i);
        images->solid(name, 32, colours[i]);
        textures[i] = loadTexture(e, name.c_str(), GL_REPEAT);
    }
    cObject* box = place("cube", 0, 0, -150);
    int t = newTexgfx(slotOf(e, box));
    texgfx("active", float(t), 1);
    for (int tex : textures) EXPECT_EQ(texgfx("addtex", float(t), float(tex)), 0);
    EXPECT_EQ(texgfx("change", float(t), 200), 0);
    cTexgfx* g = e->texgfxs[t];
    EXPECT_EQ(g->frameCount, 3);
    for (int step = 0; step < 7; ++step) {
        clockNow = g->nextFrameTime + 1;
        drawFrames(1);
        EXPECT_TRUE(near(centre(), colours[step % 3], 6)) << "step " << step << ": " << centre();
        // Halfway to the next step nothing changes.
        clockNow += 100;
        drawFrames(1);
        EXPECT_TRUE(near(centre(), colours[step % 3], 6)) << "step " << step;
    }
    // A negative interval steps on every pass.
    texgfx("change", float(t), -1);
    clockNow = g->nextFrameTime + 1;
    update();
    int first = box->meshes[0].parts[0].baseTexture;
    clockNow += 1;
    update();
    clockNow += 1;
    update();
    EXPECT_NE(box->meshes[0].parts[0].baseTexture, first);
}

TEST_F(TexgfxTest, TargetsSelectTheSlotTheyName) {
    cObject* box = place("cube", 0, 0, -150);
    MeshPart& p = box->meshes[0].parts[0];
    int t = newTexgfx(slotOf(e, box));
    texgfx("active", float(t), 1);
    texgfx("addtex", float(t), 7);
    texgfx("change", float(t), 0);
    struct Case {
        int target;
        int16_t MeshPart::*slot;
    } cases[] = {{0, &MeshPart::baseTexture}, {1, &MeshPart::envMap},     {2, &MeshPart::lightmap},
                 {4, &MeshPart::normalMap},   {999, &MeshPart::baseTexture}, {1100, &MeshPart::baseTexture},
                 {3, &MeshPart::embossInverse}};
    for (const Case& c : cases) {
        clearSlots(p);
        texgfx("target", float(t), float(c.target));
        clockNow = e->texgfxs[t]->nextFrameTime + 1;
        update();
        EXPECT_EQ(p.*c.slot, 7) << "target " << c.target;
    }
    EXPECT_EQ(p.embossMap, 7) << "the emboss pair both take the frame";

    // Render destinations: 1001 is texture 1 whatever the part holds.
    clearSlots(p);
    p.baseTexture = 9, p.envMap = 10, p.lightmap = 11, p.embossMap = 12, p.normalMap = 13;
    cTexgfx* g = e->texgfxs[t];
    const int destinations[][2] = {{0, 9}, {1, 10}, {2, 11}, {3, 12}, {4, 13}, {1001, 1}, {1254, 254}, {5, 9}};
    for (const auto& d : destinations) {
        g->target = d[0];
        EXPECT_EQ(g->renderDestination(), d[1]) << "target " << d[0];
    }
}

// Renders and animation stay inside the texture table; an effect naming no
// existing object, mesh or part does nothing.
TEST_F(TexgfxTest, OutOfTableValuesAndMissingPartsAreRefused) {
    cObject* box = place("cube", 0, 0, -150);
    int slot = slotOf(e, box);
    int t = newTexgfx(slot);
    cTexgfx* g = e->texgfxs[t];
    EXPECT_EQ(texgfx("target", float(t), 1254), 0);
    EXPECT_EQ(g->target, 1254);
    EXPECT_EQ(texgfx("target", float(t), 1255), 0);
    EXPECT_EQ(g->target, 1254) << "a target past the table is refused";
    EXPECT_EQ(texgfx("target", float(t), 70000), 0);
    EXPECT_EQ(g->target, 1254);
    for (float bad : {255.0f, -1.0f, 65535.0f, 1e9f}) {
        EXPECT_EQ(texgfx("addtex", float(t), bad), 0);
        EXPECT_EQ(g->frameCount, 0) << bad;
    }
    EXPECT_EQ(texgfx("addtex", float(t), 254), 0);
    EXPECT_EQ(g->frameCount, 1);

    // Missing object, mesh or part: nothing renders, animates or scrolls.
    images->solid("screen", 64, kMagenta);
    box->setPartTexture(0, 0, loadTexture(e, "screen", GL_REPEAT));
    std::vector<float> coords = box->meshes[0].texCoords;
    texgfx("target", float(t), 0);
    texgfx("active", float(t), 1);
    texgfx("shift", float(t), 0.5f, 0.5f, 0);
    texgfx("angle", float(t), 0, 180, 0);
    const float missing[][3] = {{float(slot + 1), 0, 0}, {500, 0, 0}, {-3, 0, 0}, {float(slot), 1, 0},
                                {float(slot), -1, 0},    {float(slot), 0, 6}, {float(slot), 0, -1}};
    for (const auto& m : missing) {
        EXPECT_EQ(texgfx("defobj", float(t), m[0], m[1], m[2]), 0);
        frames(2);
        EXPECT_EQ(box->meshes[0].texCoords, coords) << m[0] << " " << m[1] << " " << m[2];
        EXPECT_EQ(box->meshes[0].parts[0].baseTexture, findTexture(e, "screen"));
        EXPECT_TRUE(near(centre(), kMagenta, 6)) << centre();
    }
}

TEST_F(TexgfxTest, CommandsAndLifetime) {
    int result = -1;
    EXPECT_EQ(texgfx("active", 3, 1), 0) << "an empty slot: nothing";
    int t = newTexgfx(300);
    ASSERT_EQ(t, 0);
    cTexgfx* g = e->texgfxs[t];
    EXPECT_EQ(g->object, 300 & 0xff);
    EXPECT_EQ(g->frameInterval, 10);
    EXPECT_EQ(g->fieldOfView, -1);
    EXPECT_EQ(g->nextRenderTime, e->tickNow + 10);
    EXPECT_EQ(texgfx("defobj", 0, 600, 2, 3), 0);
    EXPECT_EQ(g->object, 600);
    EXPECT_EQ(g->mesh, 2);
    EXPECT_EQ(g->part, 3);
    EXPECT_EQ(texgfx("size", 0, 512), 0);
    EXPECT_EQ(texgfx("position", 0, 1, 2, 3), 0);
    EXPECT_EQ(g->cameraPosition[2], 3.0f);
    EXPECT_EQ(g->rendering, 1);
    EXPECT_EQ(texgfx("reflect", 0, 70000, 9, 45.7f), 0);
    EXPECT_EQ(g->renderInterval, int16_t(70000));
    EXPECT_EQ(g->fieldOfView, 45);
    EXPECT_EQ(texgfx("shift", 0, 0.1f, 0.2f, -5), 0);
    EXPECT_EQ(g->scrollInterval, -5);
    EXPECT_EQ(g->scrolling, 1);
    EXPECT_EQ(texgfx("nonsense", 0), -100);

    EXPECT_EQ(dispatch(e, KindStatus, "cTextgfx", 0, 0, 0, 0, 0, &result), CommandRecognised);
    EXPECT_EQ(result, 0);
    texgfx("active", 0, 2);
    EXPECT_EQ(dispatch(e, KindStatus, "cTextgfx", 0, 0, 0, 0, 0, &result), CommandRecognised);
    EXPECT_EQ(result, 1);
    EXPECT_EQ(newTexgfx(0), 1);
    EXPECT_EQ(e->texgfxCount, 2);
    EXPECT_EQ(dispatch(e, KindDelete, "cTexgfx", 1, 0, 0, 0, 0, &result), CommandRecognised);
    EXPECT_EQ(result, 1);
    EXPECT_EQ(e->texgfxCount, 1);
    EXPECT_EQ(dispatch(e, KindDelete, "cTexgfx", 0, 0, 0, 0, 0, &result), CommandRecognised);
    EXPECT_EQ(e->texgfxCount, 0);
}
