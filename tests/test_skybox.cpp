// The skybox and the cube-map loader: what a viewer sees around the camera,
// the kind-7 commands, and the faces a cube map gets.
#include <GL/gl.h>

#include <cmath>
#include <string>
#include <vector>

#include "assets/cube_map.h"
#include "assets/texture.h"
#include "command/dispatch.h"
#include "core/camera.h"
#include "core/gl.h"
#include "effects/skybox.h"
#include "engine_fixture.h"
#include "scene/object.h"
#include "sky_images.h"

namespace {
const Rgb kTop{250, 250, 250}, kBottom{40, 40, 40}, kLeft{220, 30, 30}, kRight{30, 200, 30};
const Rgb kBack{30, 30, 220}, kFrontUpper{230, 200, 20}, kFrontLower{20, 200, 210}, kMark{200, 0, 200};
}  // namespace

class SkyboxTest : public EngineTest {
protected:
    std::unique_ptr<SkyImages> images;
    std::string set;  // a face-set name of this test process's own

    void SetUp() override {
        EngineTest::SetUp();
        if (HasFatalFailure()) return;
        images.reset(new SkyImages());
        snprintf(e->dataDir, sizeof e->dataDir, "%s", images->folder().c_str());
        set = "skytest" + std::to_string(getpid());
        images->solid(set + "_top", 64, kTop);
        images->solid(set + "_bottom", 64, kBottom);
        images->solid(set + "_left", 64, kLeft);
        images->solid(set + "_right", 64, kRight);
        images->solid(set + "_back", 64, kBack);
        images->write(set + "_front", 64, kFrontUpper, kFrontLower, kFrontUpper);
        setClearColor(e, 0, 0, 0, 1);
        e->camTranslation[0] = e->camTranslation[1] = e->camTranslation[2] = 0;
        e->camRotation[0] = e->camRotation[1] = e->camRotation[2] = 0;
        markViewChanged(e);
    }

    void TearDown() override {
        EngineTest::TearDown();
        images.reset();
    }

    int sky(const char* name, float v = 0, float p1 = 0, float p2 = 0) {
        int result = -1;
        int outcome = dispatch(e, KindSkybox, name, v, p1, p2, 0, 0, &result);
        return outcome == CommandRecognised ? result : -100;
    }

    void makeSky() {
        ASSERT_EQ(createSkybox(e), 1);
        ASSERT_EQ(sky(set.c_str()), 0);
        ASSERT_EQ(sky("active", 1), 0);
    }

    void view(float rx, float ry, float rz = 0) {
        e->camRotation[0] = rx, e->camRotation[1] = ry, e->camRotation[2] = rz;
        markViewChanged(e);
        drawFrames(1);
    }
};

// Every direction shows a face of the sky, each the right one, upright; the
// eye's position does not matter, only its turn.
TEST_F(SkyboxTest, SurroundsTheViewAndTurnsWithTheCameraOnly) {
    makeSky();
    struct Look {
        float rx, ry;
        Rgb centre;
    } looks[] = {
        {0, 0, kFrontLower},  // the centre row belongs to the lower half
        {0, 90, kRight},      // turning right: glRotate(+90 about y) looks down +x
        {0, -90, kLeft},
        {0, 180, kBack},
        {-90, 0, kTop},
        {90, 0, kBottom},
    };
    for (const Look& l : looks) {
        view(l.rx, l.ry);
        SCOPED_TRACE(std::to_string(l.rx) + " " + std::to_string(l.ry));
        EXPECT_TRUE(near(pixel(kWidth / 2, kHeight / 2 + 2), l.centre, 8)) << pixel(kWidth / 2, kHeight / 2 + 2);
        // No background anywhere: the sky fills the frame.
        for (int y = 0; y < kHeight; y += 8)
            for (int x = 0; x < kWidth; x += 8) ASSERT_FALSE(near(pixel(x, y), Rgb{0, 0, 0}, 4)) << x << "," << y;
    }
    // The front face is upright: its upper half above the horizon.
    view(0, 0);
    EXPECT_TRUE(near(pixel(kWidth / 2, kHeight / 2 - 4), kFrontUpper, 8)) << pixel(kWidth / 2, kHeight / 2 - 4);

    // Moving the eye far away changes nothing.
    for (float t : {5000.0f, -30000.0f}) {
        e->camTranslation[0] = t, e->camTranslation[1] = -t, e->camTranslation[2] = t;
        view(0, 90);
        EXPECT_TRUE(near(centre(), kRight, 8)) << centre();
    }
    // Far off to the side the faces keep their places: looking ahead, the
    // right edge of the view is still the front face, not the nearer right one.
    e->camTranslation[0] = -30000, e->camTranslation[1] = 0, e->camTranslation[2] = 0;
    view(0, 0);
    EXPECT_TRUE(near(pixel(kWidth - 3, kHeight / 2 + 4), kFrontLower, 8)) << pixel(kWidth - 3, kHeight / 2 + 4);
}

TEST_F(SkyboxTest, RotationTurnsTheSkyAgainstTheScene) {
    makeSky();
    view(0, 0);
    Rgb left = pixel(kWidth / 2 - 8, kHeight / 2 + 4), right = pixel(kWidth / 2 + 8, kHeight / 2 + 4);
    EXPECT_TRUE(near(left, kFrontLower, 8)) << left;
    EXPECT_TRUE(near(right, kFrontLower, 8)) << right;
    // 45 degrees about y puts the edge between front and right face in the middle.
    EXPECT_EQ(sky("rotation", 0, 45, 0), 0);
    view(0, 0);
    left = pixel(kWidth / 2 - 8, kHeight / 2 + 4), right = pixel(kWidth / 2 + 8, kHeight / 2 + 4);
    EXPECT_TRUE(near(left, kFrontLower, 8)) << left;
    EXPECT_TRUE(near(right, kRight, 8)) << right;
    // 90 turns the right face to the front.
    EXPECT_EQ(sky("rotation", 0, 90, 0), 0);
    view(0, 0);
    EXPECT_TRUE(near(centre(), kRight, 8)) << centre();
}

TEST_F(SkyboxTest, ColourTintsAndObjectsDrawInFront) {
    makeSky();
    EXPECT_EQ(sky("color", 0.5f, 1, 0), 0);
    view(0, 180);
    EXPECT_TRUE(near(centre(), Rgb{15, 30, 0}, 6)) << centre();
    EXPECT_EQ(sky("color", 1, 1, 1), 0);

    // A cube well inside the sky covers it; the sky shows around it.
    int slot = createObject(e, "cube");
    ASSERT_GE(slot, 0);
    cObject* o = e->objects[slot];
    o->setDiffuse(1, 0.5f, 0);
    o->unlit = 1;
    o->position[2] = -400;
    updatePlacement(o);
    o->active = 1;
    view(0, 0);
    EXPECT_TRUE(near(centre(), Rgb{255, 128, 0}, 8)) << centre();
    EXPECT_TRUE(near(pixel(2, kHeight - 3), kFrontLower, 8)) << pixel(2, kHeight - 3);
}

TEST_F(SkyboxTest, InactiveOrWithoutFacesShowsNothing) {
    ASSERT_EQ(createSkybox(e), 1);
    EXPECT_EQ(sky("active", 1), 0);
    view(0, 0);
    EXPECT_TRUE(near(centre(), Rgb{0, 0, 0}, 2)) << "no face set yet";
    EXPECT_EQ(sky(set.c_str()), 0);
    EXPECT_EQ(sky("active", 0.9f), 0);  // truncated: off
    view(0, 0);
    EXPECT_TRUE(near(centre(), Rgb{0, 0, 0}, 2));
}

TEST_F(SkyboxTest, Commands) {
    EXPECT_EQ(sky("active", 1), 0) << "no skybox: nothing happens";
    EXPECT_EQ(sky("nosuchsky"), 0) << "no skybox: not even a face set is tried";

    e->farPlane = 1000.7f;
    int result = -1;
    EXPECT_EQ(dispatch(e, KindCreate, "cSkybox", 0, 0, 0, 0, 0, &result), CommandRecognised);
    EXPECT_EQ(result, 1);
    EXPECT_EQ(e->skybox->halfSize, 500);
    EXPECT_EQ(dispatch(e, KindCreate, "cSkybox", 0, 0, 0, 0, 0, &result), CommandRecognised);
    EXPECT_EQ(result, 0) << "one skybox at most";

    EXPECT_EQ(sky("size", 1001), 0);
    EXPECT_EQ(e->skybox->halfSize, 500);
    EXPECT_EQ(sky("size", -7.9f), 0);
    EXPECT_EQ(e->skybox->halfSize, -3);
    EXPECT_EQ(sky("rotation", 1, 2, 3), 0);
    EXPECT_EQ(e->skybox->rotation[2], 3.0f);
    EXPECT_EQ(sky("color", 0.1f, 0.2f, 0.3f), 0);
    EXPECT_EQ(e->skybox->color[2], 0.3f);
    EXPECT_EQ(e->skybox->color[3], 1.0f);
    // A name holding a command word is that command.
    EXPECT_EQ(sky("bigsizesky", 64), 0);
    EXPECT_EQ(e->skybox->halfSize, 32);

    EXPECT_EQ(sky(set.c_str()), 0);
    int top = e->skybox->baseTexture;
    EXPECT_EQ(top, findTexture(e, (set + "_top").c_str()));
    EXPECT_EQ(findTexture(e, (set + "_front").c_str()), top + 5);
    // A set that does not load is an unrecognised command and clears the faces.
    EXPECT_EQ(sky("nosuchsky"), -100);
    EXPECT_EQ(e->skybox->baseTexture, 0);
    EXPECT_EQ(sky("../outside"), -100);

    EXPECT_EQ(sky("active", 3), 0);
    EXPECT_EQ(dispatch(e, KindStatus, "cSkybox", 0, 0, 0, 0, 0, &result), CommandRecognised);
    EXPECT_EQ(result, 1);
    EXPECT_EQ(dispatch(e, KindDelete, "cSkybox", 0, 0, 0, 0, 0, &result), CommandRecognised);
    EXPECT_EQ(result, 1);
    EXPECT_EQ(e->skybox, nullptr);
    EXPECT_EQ(dispatch(e, KindDelete, "cSkybox", 0, 0, 0, 0, 0, &result), CommandRecognised);
    EXPECT_EQ(result, 1) << "deleting no skybox still answers 1";
    EXPECT_GE(findTexture(e, (set + "_top").c_str()), 1) << "the faces stay loaded";
}

// A top face in the last five records would take faces from beyond the
// table: the set is refused and nothing is drawn.
TEST_F(SkyboxTest, TopFaceInTheLastFiveRecordsIsRefused) {
    ASSERT_EQ(createSkybox(e), 1);
    EXPECT_EQ(sky("active", 1), 0);
    // Occupy every record up to 249 so the set starts at 250.
    for (int i = 1; i < 250; ++i)
        if (!e->textures[i].loaded) {
            e->textures[i].loaded = 1;
            snprintf(e->textures[i].name, sizeof e->textures[i].name, "filler%d", i);
        }
    EXPECT_EQ(sky(set.c_str()), -100);
    EXPECT_EQ(e->skybox->baseTexture, 0);
    EXPECT_EQ(findTexture(e, (set + "_top").c_str()), 250);
    view(0, 0);
    EXPECT_TRUE(near(centre(), Rgb{0, 0, 0}, 2)) << centre();

    // Set directly, the draw still stays inside the table.
    for (int top : {250, 254}) {
        e->skybox->baseTexture = uint16_t(top);
        EXPECT_FALSE(e->skybox->facesUsable());
        view(0, 0);
        EXPECT_TRUE(near(centre(), Rgb{0, 0, 0}, 2)) << centre();
    }
    e->skybox->baseTexture = 249;
    EXPECT_TRUE(e->skybox->facesUsable());
    for (int i = 1; i < 250; ++i)
        if (strncmp(e->textures[i].name, "filler", 6) == 0) e->textures[i] = TextureRecord();
}

// ---- cube maps ----

TEST(CubeMapPixels, MirrorAndFlip) {
    struct Case {
        int channels;
        std::vector<uint8_t> in, mirrored;
    } cases[] = {
        {1, {1, 2, 3, 4, 5, 6}, {3, 2, 1, 6, 5, 4}},
        {3, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}, {4, 5, 6, 1, 2, 3, 10, 11, 12, 7, 8, 9}},
        {4, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16},
         {5, 6, 7, 8, 1, 2, 3, 4, 13, 14, 15, 16, 9, 10, 11, 12}},
        {2, {1, 2, 3, 4, 5, 6, 7, 8}, {1, 2, 3, 4, 5, 6, 7, 8}},  // other sizes stay
    };
    for (Case& c : cases) {
        int width = c.channels == 1 ? 3 : 2;
        std::vector<uint8_t> p = c.in;
        mirrorRows(p.data(), width, 2, c.channels);
        EXPECT_EQ(p, c.mirrored) << c.channels << " bytes per pixel";
    }
    std::vector<uint8_t> rows = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    flipRows(rows.data(), 3, 3, 1);
    EXPECT_EQ(rows, (std::vector<uint8_t>{7, 8, 9, 4, 5, 6, 1, 2, 3}));
    std::vector<uint8_t> pairs = {1, 2, 3, 4};
    flipRows(pairs.data(), 1, 2, 2);
    EXPECT_EQ(pairs, (std::vector<uint8_t>{3, 4, 1, 2}));
}

class CubeMapTest : public SkyboxTest {
protected:
    // The texel at (s, t) of a cube face, both 0..1 from the first texel.
    Rgb texel(int index, int face, float s, float t) {
        int side = e->textures[index].width;
        std::vector<unsigned char> data(size_t(side) * side * 3);
        glBindTexture(GL_TEXTURE_CUBE_MAP, e->textures[index].glName);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glGetTexImage(GLenum(GL_TEXTURE_CUBE_MAP_POSITIVE_X + face), 0, GL_RGB, GL_UNSIGNED_BYTE, data.data());
        int x = std::min(side - 1, int(s * side)), y = std::min(side - 1, int(t * side));
        const unsigned char* p = &data[(size_t(y) * side + x) * 3];
        return {p[0], p[1], p[2]};
    }

    void writeCubeFaces(const std::string& name) {
        // Each face upper half its colour, lower half grey, the marker top-left.
        const char* suffixes[6] = {"_right", "_left", "_top", "_bottom", "_back", "_front"};
        const Rgb colours[6] = {kRight, kLeft, kTop, kBottom, kBack, kFrontUpper};
        for (int i = 0; i < 6; ++i) images->write(name + suffixes[i], 32, colours[i], Rgb{128, 128, 128}, kMark);
    }
};

// Side faces are mirrored left to right and top and bottom turned upside
// down, on top of the rows arriving bottom-up: the marker (top-left in each
// file) lands where the cube map's orientation needs it.
TEST_F(CubeMapTest, FacesGoToTheirSidesMirroredAndFlipped) {
    std::string name = set + "cube";
    writeCubeFaces(name);
    int before = e->filterMode;
    int index = loadCubeMap(e, name.c_str(), false);
    ASSERT_GT(index, 0);
    EXPECT_EQ(e->filterMode, before) << "the filter mode is restored";
    EXPECT_EQ(e->cubeMapTexture, 0) << "not made the shared cube map";
    const TextureRecord& t = e->textures[index];
    EXPECT_EQ(std::string(t.name), "CUBEMAP" + std::to_string(index));
    EXPECT_EQ(t.loaded, 1);
    EXPECT_EQ(t.width, 64) << "scaled up to the smallest texture size";
    EXPECT_EQ(t.channels, 3);

    const Rgb colours[6] = {kRight, kLeft, kTop, kBottom, kBack, kFrontUpper};
    for (int face = 0; face < 6; ++face) {
        SCOPED_TRACE(face);
        bool side = face != 2 && face != 3;
        // Sides: rows bottom-up put the file's top at t = 1, mirrored puts its left at s = 1.
        // Top, bottom: flipped back, the file's top row is at t = 0, its left at s = 0.
        float markS = side ? 0.98f : 0.02f, markT = side ? 0.98f : 0.02f;
        EXPECT_TRUE(near(texel(index, face, markS, markT), kMark, 2)) << texel(index, face, markS, markT);
        float colourT = side ? 0.7f : 0.3f, greyT = side ? 0.3f : 0.7f;
        EXPECT_TRUE(near(texel(index, face, 0.5f, colourT), colours[face], 2));
        EXPECT_TRUE(near(texel(index, face, 0.5f, greyT), Rgb{128, 128, 128}, 2));
    }
}

TEST_F(CubeMapTest, SceneCommandMakesTheSharedMapAndFailuresLeaveNoTrace) {
    // No "CUBEMAP_*" faces of this name: nothing, the record stays free.
    int freeBefore = 0;
    for (int i = 1; i < kTextureSlots; ++i) freeBefore += !e->textures[i].loaded;
    std::string name = set + "half";
    images->solid(name + "_right", 32, kRight);  // one face only
    e->filterMode = 6;
    EXPECT_EQ(loadCubeMap(e, name.c_str(), true), 0);
    EXPECT_EQ(e->filterMode, 6);
    EXPECT_EQ(e->anisotropic, e->anisotropyHeldBack ? 1 : 1);
    EXPECT_EQ(e->cubeMapTexture, 0);
    int freeAfter = 0;
    for (int i = 1; i < kTextureSlots; ++i) freeAfter += !e->textures[i].loaded;
    EXPECT_EQ(freeAfter, freeBefore);

    // Switched off, or an unsafe name: refused.
    writeCubeFaces(set + "full");
    e->envMaps = 0;
    EXPECT_EQ(loadCubeMap(e, (set + "full").c_str(), true), 0);
    e->envMaps = 1;
    EXPECT_EQ(loadCubeMap(e, "../x", true), 0);

    // The scene command builds "CUBEMAP" as the shared map, a new record each time.
    writeCubeFaces("CUBEMAP");
    int result = -1;
    EXPECT_EQ(dispatch(e, KindScene, "cubemap", 0, 0, 0, 0, 0, &result), CommandRecognised);
    EXPECT_EQ(result, 0);
    int first = e->cubeMapTexture;
    EXPECT_GT(first, 0);
    EXPECT_EQ(dispatch(e, KindScene, "cubemap", 0, 0, 0, 0, 0, &result), CommandRecognised);
    EXPECT_NE(e->cubeMapTexture, first);
    EXPECT_GT(e->cubeMapTexture, 0);
}

// A model with "<name>_CUBEMAP" faces gets its own cube map; one without keeps 0.
TEST_F(CubeMapTest, ModelsLoadTheirOwnCubeMap) {
    writeCubeFaces("cube_CUBEMAP");
    int slot = createObject(e, "cube");
    ASSERT_GE(slot, 0);
    int own = e->objects[slot]->cubeMap;
    EXPECT_GT(own, 0);
    EXPECT_EQ(e->cubeMapTexture, 0);
    EXPECT_EQ(std::string(e->textures[own].name), "CUBEMAP" + std::to_string(own));
    images->writeCube("plainbox", 20);
    int plain = createObject(e, "plainbox");
    ASSERT_GE(plain, 0);
    EXPECT_EQ(e->objects[plain]->cubeMap, 0);
}
