#include <cmath>
#include <cstdlib>
#include <vector>

#include "core/camera.h"
#include "engine_fixture.h"
#include "lighting/light.h"
#include "scene/object_commands.h"
#include "scene/object_draw.h"
#include "test_object_draw_scene.h"

using testscene::addQuad;
using testscene::addTexture;

namespace {

const float kWhite[4] = {1, 1, 1, 1};

class ObjectDrawTest : public EngineTest {
protected:
    int command(cObject* o, const char* name, float p1 = 0, float p2 = 0, float p3 = 0, float p4 = 0) {
        CommandArgs a;
        a.name = name;
        a.p1 = p1, a.p2 = p2, a.p3 = p3, a.p4 = p4;
        int result = -99;
        EXPECT_EQ(objectCommand(o, a, &result), CommandRecognised) << name;
        return result;
    }

    void lightCmd(int slot, const char* name, float p1 = 0, float p2 = 0, float p3 = 0) {
        CommandArgs a;
        a.name = name;
        a.p1 = p1, a.p2 = p2, a.p3 = p3;
        int result = 0;
        ASSERT_EQ(lightCommand(e->lights[slot], a, &result), CommandRecognised) << name;
    }

    // A white light with no ambient share at a command position (z as the command gives it).
    int addLight(float x, float y, float z, bool on = true) {
        int slot = createLight(e);
        EXPECT_GE(slot, 0);
        lightCmd(slot, "ambient", 0, 0, 0);
        lightCmd(slot, "position", x, y, z);
        lightCmd(slot, "active", on ? 1.0f : 0.0f);
        return slot;
    }

    int sum(const Rgb& c) { return c.r + c.g + c.b; }

    // Pixels of column x whose colour differs from the background.
    int coveredInColumn(int x, const Rgb& background) {
        int n = 0;
        for (int y = 0; y < e->height; ++y)
            if (!near(pixel(x, y), background, 8)) ++n;
        return n;
    }
};

TEST_F(ObjectDrawTest, UnlitObjectShowsItsDiffuseColour) {
    const float colour[4] = {0.2f, 0.6f, 0.8f, 1.0f};
    addQuad(e, 0, 0, -5, 2, colour);
    drawFrames();
    EXPECT_TRUE(near(centre(), Rgb{51, 153, 204})) << centre();
    EXPECT_EQ(e->drawnCount, 2);
}

TEST_F(ObjectDrawTest, LitObjectIsBrighterFacingTheLightAndDarkWithoutOne) {
    const float grey[4] = {0.5f, 0.5f, 0.5f, 1.0f};
    cObject* o = addQuad(e, 0, 0, -5, 2, grey);
    command(o, "lighted", 1);

    int light = addLight(0, 0, 0);  // at the camera, in front of the quad
    drawFrames();
    int facing = sum(centre());

    lightCmd(light, "position", 0, 0, 15);  // scene z -15: behind the quad
    drawFrames();
    int away = sum(centre());
    EXPECT_GT(facing, away + 200) << "facing " << facing << ", away " << away;

    lightCmd(light, "active", 0);
    drawFrames();
    Rgb off = centre();
    // Only the scene's small ambient term remains.
    EXPECT_LT(off.r, 40) << off;
    EXPECT_LT(sum(off), facing / 3) << off;

    command(o, "lighted", 0);
    drawFrames();
    EXPECT_TRUE(near(centre(), Rgb{128, 128, 128})) << centre();
}

TEST_F(ObjectDrawTest, TransparentPartBlendsOverWhatIsBehindOnlyInTheSecondPass) {
    const float red[4] = {1, 0, 0, 1}, blue[4] = {0, 0, 1, 1};
    addQuad(e, 0, 0, -6, 3, red);
    cObject* front = addQuad(e, 0, 0, -5, 2, blue);
    command(front, "blend", 0.5f);
    ASSERT_EQ(front->alpha, 1);
    drawFrames();
    EXPECT_TRUE(near(centre(), Rgb{128, 0, 127}, 4)) << centre();

    // Without the second-pass flag the transparent part is never drawn.
    front->alpha = 0;
    drawFrames();
    EXPECT_TRUE(near(centre(), Rgb{255, 0, 0})) << centre();
    EXPECT_EQ(front->visible, 1);
}

TEST_F(ObjectDrawTest, BlendModesCombineWithTheBackground) {
    struct Case {
        int mode;
        Rgb expected;
    };
    // Source (0.5, 0.25, 1.0) with alpha 0.25 over a (0.6, 0.4, 0.2)
    // background: an alpha below 1 tells SRC_ALPHA from ONE, and source and
    // background differ in every channel so swapped factors show.
    const Case cases[] = {
        {0, {147, 92, 102}},   // plain transparency: src * a + dst * (1 - a)
        {1, {147, 92, 102}},   // the same
        {2, {153, 51, 102}},   // dst * src + src * dst
        {3, {229, 128, 102}},  // src * dst + dst
        {4, {124, 57, 74}},    // src * a + dst * dst
        {5, {185, 118, 115}},  // src * a + dst
        {6, {255, 166, 255}},  // src + dst
        {7, {156, 57, 255}},   // src * src + dst * dst
        {8, {115, 51, 64}},    // src * dst + dst * a
        {9, {242, 140, 255}},  // src + dst * (1 - a)
        {10, {64, 16, 255}},   // src * src
        {11, {147, 92, 102}},  // unknown modes blend as plain transparency
    };
    setClearColor(e, 0.6f, 0.4f, 0.2f, 1.0f);
    const float colour[4] = {0.5f, 0.25f, 1.0f, 1.0f};
    cObject* o = addQuad(e, 0, 0, -5, 2, colour);
    command(o, "blend", 0.25f);
    ASSERT_EQ(o->alpha, 1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        command(o, "tmode", -1, float(c.mode));
        // Only a model file brings mode 9: the command keeps the mode it had.
        if (c.mode == 9) o->meshes[0].blendMode = 9;
        ASSERT_EQ(o->meshes[0].blendMode, c.mode);
        drawFrames();
        EXPECT_TRUE(near(centre(), c.expected, 4)) << centre();
    }
    // Opaque, mode 0 draws the colour itself.
    command(o, "blend", 1.0f);
    command(o, "tmode", -1, 0);
    drawFrames();
    EXPECT_TRUE(near(centre(), Rgb{128, 64, 255}, 4)) << centre();
}

TEST_F(ObjectDrawTest, LightMapDarkensWhereItIsDarkAndAddsOrModulatesOverTheBase) {
    addTexture(e, 201, 2, 1, {0, 0, 0, 255, 255, 255});         // dark left, bright right
    addTexture(e, 202, 1, 1, {128, 128, 128});                  // grey base
    cObject* o = addQuad(e, 0, 0, -5, 2, kWhite);
    command(o, "deftex", 201, 2);
    ASSERT_EQ(o->meshes[0].parts[0].lightmap, 201);

    struct Case {
        int base;
        int modulate;
        Rgb left, right;
    };
    const Case cases[] = {
        {0, 0, {0, 0, 0}, {255, 255, 255}},          // no base: always multiplied
        {202, 0, {128, 128, 128}, {255, 255, 255}},  // base + light map
        {202, 1, {0, 0, 0}, {128, 128, 128}},        // base * light map
    };
    const int cx = e->width / 2, cy = e->height / 2;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.base * 10 + c.modulate);
        o->meshes[0].parts[0].baseTexture = int16_t(c.base);
        command(o, "lmmode", float(c.modulate));
        drawFrames();
        EXPECT_TRUE(near(pixel(cx - 26, cy), c.left, 6)) << pixel(cx - 26, cy);
        EXPECT_TRUE(near(pixel(cx + 26, cy), c.right, 6)) << pixel(cx + 26, cy);
    }
    EXPECT_EQ(e->drawnCount, 2);  // layers of a part count once
}

// A baked light map gives every triangle its own spot of the image. Each
// face of a two-part grid gets its own texel colour: every face must show its
// own colour, so a pass that stops early, starts late or reads another face's
// coordinates leaves faces in the wrong colour.
TEST_F(ObjectDrawTest, BakedLightMapCoversEveryFaceOfEveryPart) {
    constexpr int kCols = 8, kRows = 6, kSide = 16;  // 96 faces in a 16 x 16 light map
    constexpr float kCell = 40, kDistance = 300;
    auto texel = [](int face) {
        // Channels up to 120: the base pass doubles them without clipping.
        return Rgb{uint8_t(20 + face * 37 % 100), uint8_t(20 + face * 61 % 100), uint8_t(20 + face * 23 % 100)};
    };
    std::vector<uint8_t> image(kSide * kSide * 3, 0);
    for (int f = 0; f < kCols * kRows * 2; ++f) {
        Rgb c = texel(f);
        image[size_t(f) * 3] = c.r, image[size_t(f) * 3 + 1] = c.g, image[size_t(f) * 3 + 2] = c.b;
    }
    addTexture(e, 210, kSide, kSide, image);

    cObject* o = addQuad(e, 0, 0, -kDistance, kCols * kCell / 2, kWhite);
    Mesh& m = o->meshes[0];
    m.positions.clear();
    m.normals.clear();
    m.texCoords.clear();
    for (int r = 0; r <= kRows; ++r)
        for (int c = 0; c <= kCols; ++c) {
            m.positions.insert(m.positions.end(), {(c - kCols / 2.0f) * kCell, (r - kRows / 2.0f) * kCell, 0});
            m.normals.insert(m.normals.end(), {0, 0, 1});
            m.texCoords.insert(m.texCoords.end(), {float(c) / kCols, float(r) / kRows});
        }
    m.vertexCount = m.texCoordCount = (kRows + 1) * (kCols + 1);
    // Rows 0-2 in part 0, rows 3-5 in part 1; face numbers run on across the parts.
    MeshPart first = m.parts[0];
    m.parts.assign(2, first);
    m.partCount = 2;
    struct FaceSpot {
        float x, y;
    };
    std::vector<FaceSpot> spots;
    for (int k = 0; k < 2; ++k) {
        MeshPart& p = m.parts[size_t(k)];
        p.indices.clear();
        p.faceNormals.clear();
        p.lightmapCoords.clear();
        p.tangents.clear();
        p.binormals.clear();
        for (int r = k * kRows / 2; r < (k + 1) * kRows / 2; ++r)
            for (int c = 0; c < kCols; ++c) {
                int a = r * (kCols + 1) + c, b = a + 1, d = a + kCols + 1, cc = d + 1;
                const int tris[2][3] = {{a, b, cc}, {a, cc, d}};
                for (const auto& t : tris) {
                    int face = int(spots.size());
                    float sx = 0, sy = 0;
                    for (int v : t) {
                        p.indices.push_back(uint16_t(v));
                        sx += m.positions[size_t(v) * 3] / 3, sy += m.positions[size_t(v) * 3 + 1] / 3;
                        // All three corners on the centre of the face's own texel (x, y, 0, w).
                        p.lightmapCoords.insert(p.lightmapCoords.end(),
                                                {2 * (face % kSide) + 1, 2 * (face / kSide) + 1, 0, 2 * kSide});
                    }
                    p.faceNormals.insert(p.faceNormals.end(), {0, 0, 1});
                    spots.push_back({sx, sy});
                }
            }
        p.faceCount = int32_t(p.indices.size() / 3);
        p.baseTexture = 0;
        p.lightmap = 210;
    }
    const float lo[3] = {-kCols * kCell / 2, -kRows * kCell / 2, 0}, hi[3] = {kCols * kCell / 2, kRows * kCell / 2, 0};
    testscene::setBox(m.localBox, lo, hi);
    testscene::setBox(o->localBox, lo, hi);
    setClearColor(e, 0, 0, 0.3f, 1);

    // Several frames, the grid a few pixels further right each time.
    const double perUnit = kHeight / 2 / (kDistance * std::tan(30.0 * 3.14159265359 / 180.0));
    for (int frame = 0; frame < 4; ++frame) {
        SCOPED_TRACE(testing::Message() << "frame " << frame);
        float shift = 6.0f * float(frame);
        o->position[0] = shift;
        updatePlacement(o);
        o->moved = 1;
        drawFrames();
        EXPECT_EQ(e->drawnCount, int(spots.size()));
        int wrong = 0;
        for (size_t f = 0; f < spots.size(); ++f) {
            int x = int(std::lround(kWidth / 2 + (spots[f].x + shift) * perUnit));
            int y = int(std::lround(kHeight / 2 - spots[f].y * perUnit));
            Rgb want = texel(int(f)), got = pixel(x, y);
            Rgb doubled{uint8_t(2 * want.r), uint8_t(2 * want.g), uint8_t(2 * want.b)};
            if (!near(got, doubled, 8)) {
                if (++wrong <= 5) ADD_FAILURE() << "face " << f << " at (" << x << ", " << y << "): " << got
                                                << ", its light map gives " << doubled;
            }
        }
        EXPECT_EQ(wrong, 0) << "faces not in their light map colour";
    }
}

TEST_F(ObjectDrawTest, SphereMappedPartChangesWithTheView) {
    std::vector<uint8_t> ramp;
    for (int i = 0; i < 64; ++i) ramp.insert(ramp.end(), {uint8_t(i * 4), 0, uint8_t(255 - i * 4)});
    addTexture(e, 203, 64, 1, ramp);
    cObject* o = addQuad(e, 0, 0, -5, 6, kWhite);
    command(o, "deftex", 203, 1);
    drawFrames();
    Rgb straight = centre();
    setCameraRotation(e, 0, 25, 0);
    drawFrames();
    Rgb turned = centre();
    EXPECT_GT(std::abs(straight.r - turned.r), 20) << straight << " vs " << turned;

    // Without the environment layer the quad is plain white whatever the view.
    e->envMaps = 0;
    drawFrames();
    EXPECT_TRUE(near(centre(), Rgb{255, 255, 255})) << centre();
}

TEST_F(ObjectDrawTest, CubeMapReflectionFollowsTheCameraTurn) {
    // Six faces of different colours; the reflection of a quad facing the
    // camera shows the face behind the camera (+z), turning shows another.
    GLuint cube = 0;
    glGenTextures(1, &cube);
    glBindTexture(GL_TEXTURE_CUBE_MAP, cube);
    const uint8_t faces[6][3] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 0}, {0, 255, 255}, {255, 0, 255}};
    for (int f = 0; f < 6; ++f)
        glTexImage2D(GL_TEXTURE_CUBE_MAP_POSITIVE_X + f, 0, GL_RGB, 1, 1, 0, GL_RGB, GL_UNSIGNED_BYTE, faces[f]);
    glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    TextureRecord& t = e->textures[204];
    t.glName = cube, t.loaded = 1, t.channels = 3, t.width = t.height = 1;
    addTexture(e, 205, 1, 1, {255, 255, 255});

    cObject* o = addQuad(e, 0, 0, -5, 3, kWhite);
    o->cubeMap = 204;
    command(o, "deftex", 205, 1);
    drawFrames();
    EXPECT_TRUE(near(centre(), Rgb{0, 255, 255})) << centre();  // +z face
    setCameraRotation(e, 0, 90, 0);
    o->position[0] = 5, o->position[2] = 0;  // still in front of the turned camera
    o->rotation[1] = -90;
    updatePlacement(o);
    drawFrames();
    EXPECT_TRUE(near(centre(), Rgb{0, 255, 0})) << centre();  // -x face
}

TEST_F(ObjectDrawTest, NormalMappedQuadShowsItsReliefLitFromEitherSide) {
    ASSERT_NE(e->dot3Program, -1);
    ASSERT_EQ(e->normalMaps, 1);
    // Left half of the map leans left, right half leans right.
    addTexture(e, 206, 2, 1, {51, 128, 230, 204, 128, 230});
    cObject* o = addQuad(e, 0, 0, -5, 2, kWhite);
    o->meshes[0].parts[0].normalMap = 206;
    o->tangentSpace = 1;
    // The tangent frame the engine builds at load, not one the fixture brings.
    o->meshes[0].parts[0].tangents.clear();
    o->meshes[0].parts[0].binormals.clear();
    o->buildTangents();
    ASSERT_EQ(o->meshes[0].parts[0].tangents.size(), 18u);
    const int cx = e->width / 2, cy = e->height / 2;

    int light = addLight(-20, 0, 4);  // left of the quad, a little in front
    drawFrames();
    int leftLit = sum(pixel(cx - 26, cy)), rightLit = sum(pixel(cx + 26, cy));
    EXPECT_GT(leftLit, rightLit + 150) << leftLit << " vs " << rightLit;

    lightCmd(light, "position", 20, 0, 4);
    drawFrames();
    int leftAfter = sum(pixel(cx - 26, cy)), rightAfter = sum(pixel(cx + 26, cy));
    EXPECT_GT(rightAfter, leftAfter + 150) << leftAfter << " vs " << rightAfter;

    // The specular pass adds its highlight on top of the same part.
    EXPECT_EQ(e->drawnCount, 2);
    o->meshes[0].parts[0].specularMap = 206;
    drawFrames();
    EXPECT_EQ(e->drawnCount, 4);
    EXPECT_GE(sum(pixel(cx + 26, cy)), rightAfter);
    EXPECT_GE(sum(pixel(cx - 26, cy)), leftAfter);

    // No light on: the normal-mapped part draws nothing at all.
    lightCmd(light, "active", 0);
    drawFrames();
    EXPECT_TRUE(near(centre(), Rgb{0, 0, 0})) << centre();
    EXPECT_EQ(e->drawnCount, 0);
}

// A height map rising to the right with its inverse: the pass shifts the
// inverse toward the light, so a slope facing away from the light darkens
// and one facing it brightens. Program and fallback agree on both sides.
TEST_F(ObjectDrawTest, EmbossPassShadesSlopesByTheLightWithAndWithoutItsProgram) {
    ASSERT_NE(e->embossProgram, -1);
    std::vector<uint8_t> rising, falling;
    for (int x = 0; x < 16; ++x) {
        uint8_t h = uint8_t(x * 17);
        rising.insert(rising.end(), {h, h, h});
        falling.insert(falling.end(), {uint8_t(255 - h), uint8_t(255 - h), uint8_t(255 - h)});
    }
    addTexture(e, 207, 16, 1, rising);
    addTexture(e, 208, 16, 1, falling);
    const float grey[4] = {0.5f, 0.5f, 0.5f, 1.0f};  // the part on top doubles what the pass left
    cObject* o = addQuad(e, 0, 0, -5, 2, grey);
    o->bumpLevel = 0.2f;
    MeshPart& p = o->meshes[0].parts[0];
    p.embossMap = 207;
    p.embossInverse = 208;
    int light = addLight(0, 0, 0);

    auto shadeWithLightAt = [&](float x, bool program) {
        lightCmd(light, "position", x, 0, 0);
        int saved = e->embossProgram;
        if (!program) e->embossProgram = -1;
        drawFrames();
        e->embossProgram = saved;
        EXPECT_EQ(e->drawnCount, 4);  // the emboss pass and the part
        return centre();
    };
    Rgb rightProgram = shadeWithLightAt(40, true), leftProgram = shadeWithLightAt(-40, true);
    Rgb rightFallback = shadeWithLightAt(40, false), leftFallback = shadeWithLightAt(-40, false);
    EXPECT_LT(sum(rightProgram) + 60, sum(leftProgram)) << rightProgram << " vs " << leftProgram;
    EXPECT_LT(sum(rightFallback) + 60, sum(leftFallback)) << rightFallback << " vs " << leftFallback;
    EXPECT_TRUE(near(rightProgram, rightFallback, 10)) << rightProgram << " vs " << rightFallback;
    EXPECT_TRUE(near(leftProgram, leftFallback, 10)) << leftProgram << " vs " << leftFallback;
}

TEST_F(ObjectDrawTest, FrustumCullingSkipsAnObjectBehindTheCamera) {
    cObject* o = addQuad(e, 0, 0, 5, 2, kWhite);
    o->meshes[0].visible = 1;
    drawFrames();
    EXPECT_EQ(o->visible, 0);
    EXPECT_EQ(o->meshes[0].visible, 1);  // marks of a hidden object's meshes stay
    EXPECT_EQ(e->drawnCount, 0);

    command(o, "test", 0);
    command(o, "update");
    drawFrames();
    EXPECT_EQ(o->visible, 1);
    EXPECT_EQ(e->drawnCount, 2);

    // Visibility is re-tested only for moved objects.
    command(o, "test", 1);
    drawFrames();
    EXPECT_EQ(o->visible, 1);
    command(o, "update");
    drawFrames();
    EXPECT_EQ(o->visible, 0);
}

TEST_F(ObjectDrawTest, DrawModeZeroDrawsLines) {
    const float green[4] = {0, 1, 0, 1};
    cObject* o = addQuad(e, 0, 0, -5, 2, green);
    const Rgb black{0, 0, 0};
    const int column = e->width / 2 + 12;
    drawFrames();
    EXPECT_GT(coveredInColumn(column, black), 50);
    command(o, "drawmode", 0);
    EXPECT_EQ(o->primitive, GL_LINES);
    drawFrames();
    int covered = coveredInColumn(column, black);
    EXPECT_GT(covered, 0);
    EXPECT_LT(covered, 6);
}

TEST_F(ObjectDrawTest, FixedObjectsStayWithTheCamera) {
    struct Case {
        int fixed;
        bool atCentre;
    };
    const Case cases[] = {{0, false}, {1, true}, {-3, true}, {2, true}};
    const float green[4] = {0, 1, 0, 1};
    cObject* o = addQuad(e, 0, 0, -5, 1, green);
    setCameraPosition(e, 40, 0, 0);  // far to the right of the object
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fixed);
        command(o, "fixed", float(c.fixed));
        command(o, "update");
        drawFrames();
        EXPECT_EQ(near(centre(), Rgb{0, 255, 0}), c.atCentre) << centre();
    }
}

TEST_F(ObjectDrawTest, RenderSwitchesLeaveTheirMark) {
    // Culling: the quad faces the camera counter-clockwise; clockwise winding culls it.
    const float blue[4] = {0, 0, 1, 1};
    cObject* o = addQuad(e, 0, 0, -5, 2, blue);
    o->frontFace = GL_CW;
    drawFrames();
    EXPECT_TRUE(near(centre(), Rgb{0, 0, 0})) << centre();
    command(o, "cull", 1);  // the winding in force: culling off
    EXPECT_EQ(o->frontFace, kNoCulling);
    drawFrames();
    EXPECT_TRUE(near(centre(), Rgb{0, 0, 255})) << centre();

    // Alpha test: a part under the engine threshold disappears.
    e->alphaThreshold = 0.6f;
    command(o, "transp", 1);
    command(o, "blend", 0.5f);
    drawFrames();
    EXPECT_TRUE(near(centre(), Rgb{0, 0, 0})) << centre();
    command(o, "transp", 0);
    drawFrames();
    EXPECT_TRUE(near(centre(), Rgb{0, 0, 127}, 4)) << centre();

    // Inactive objects are not drawn.
    command(o, "active", 0);
    drawFrames();
    EXPECT_TRUE(near(centre(), Rgb{0, 0, 0})) << centre();
}

TEST_F(ObjectDrawTest, DrawTimeScaleAppliesOnlyWhileSwitchedOn) {
    const float blue[4] = {0, 0, 1, 1};
    cObject* o = addQuad(e, 0.5f, 0, -5, 0.05f, blue);  // a speck right of the centre
    o->frustumTest = 0;
    command(o, "matrix", 0, 20, 20, 1);
    drawFrames();
    EXPECT_TRUE(near(centre(), Rgb{0, 0, 0})) << centre();
    command(o, "matrix", 1, 20, 20, 1);
    drawFrames();
    EXPECT_TRUE(near(centre(), Rgb{0, 0, 255})) << centre();
}

TEST_F(ObjectDrawTest, DepthMaskOffLetsLaterObjectsShowThrough) {
    const float red[4] = {1, 0, 0, 1}, green[4] = {0, 1, 0, 1};
    cObject* nearQuad = addQuad(e, 0, 0, -4, 2, red);
    addQuad(e, 0, 0, -6, 2, green);  // drawn after the near one
    drawFrames();
    EXPECT_TRUE(near(centre(), Rgb{255, 0, 0})) << centre();
    command(nearQuad, "mask", 0);
    drawFrames();
    EXPECT_TRUE(near(centre(), Rgb{0, 255, 0})) << centre();
}

// The first pass draws plain opaque objects nearest first; blended ones,
// ones that write no depth and ones with a program keep their place in the
// record order. A moving scene of all kinds, overlapping in changing depth
// order, must look the same frame by frame as when drawn in record order.
TEST_F(ObjectDrawTest, NearestFirstDrawsTheRecordOrdersPictureFrameByFrame) {
    struct Quad {
        float x, z, half, rgba[4];
        int kind;  // 0 plain, 1 additive, 2 no depth writes, 3 transparent part, 4 alpha-tested
    };
    const Quad quads[] = {
        {0.0f, -9.0f, 5.0f, {0.3f, 0.3f, 0.6f, 1}, 0},  // a back plane, first in the record
        {0.6f, -6.0f, 1.5f, {0.9f, 0.1f, 0.1f, 1}, 0},
        {-0.5f, -5.0f, 1.2f, {0.2f, 0.5f, 0.1f, 1}, 1},
        {0.2f, -4.0f, 1.0f, {0.1f, 0.8f, 0.3f, 1}, 0},
        {-0.3f, -3.5f, 0.8f, {0.8f, 0.8f, 0.1f, 1}, 2},
        {-0.8f, -7.0f, 2.0f, {0.7f, 0.3f, 0.9f, 1}, 0},
        {0.4f, -4.5f, 1.1f, {0.1f, 0.4f, 0.9f, 0.5f}, 3},
        {-0.2f, -5.5f, 1.4f, {1.0f, 0.6f, 0.2f, 0.4f}, 4},
    };
    std::vector<cObject*> objects;
    for (const Quad& q : quads) {
        cObject* o = addQuad(e, q.x, 0, q.z, q.half, q.rgba);
        ASSERT_NE(o, nullptr);
        if (q.kind == 1) o->meshes[0].blendMode = 6;
        if (q.kind == 2) o->depthWrite = 0;
        if (q.kind == 3) o->meshes[0].parts[0].transparent = 1, o->alpha = 1;
        if (q.kind == 4) o->alphaTest = 1;
        objects.push_back(o);
    }
    e->alphaThreshold = 0.5f;  // the alpha-tested quad's part, alpha 0.4, is dropped
    const int w = e->width, h = e->height;
    std::vector<unsigned char> frame[2];
    for (int f = 0; f < 6; ++f) {
        SCOPED_TRACE(f);
        // Sideways and in depth, so the quads cross each other and their depth order changes.
        for (size_t i = 0; i < objects.size(); ++i) {
            float t = float(f) * 0.7f + float(i);
            objects[i]->position[0] = quads[i].x + 0.9f * std::sin(t);
            objects[i]->position[2] = quads[i].z + (i == 0 ? 0.0f : 1.6f * std::cos(t));
            updatePlacement(objects[i]);
            objects[i]->moved = 1;
        }
        for (int nearest : {0, 1}) {
            e->nearestFirst = uint8_t(nearest);
            drawFrames();
            frame[nearest].assign(size_t(w) * h * 4, 0);
            glReadBuffer(GL_BACK);
            glPixelStorei(GL_PACK_ALIGNMENT, 1);
            glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, frame[nearest].data());
        }
        int differ = 0, covered = 0;
        for (size_t k = 0; k < frame[0].size(); k += 4) {
            for (int c = 0; c < 3; ++c) differ += std::abs(frame[0][k + c] - frame[1][k + c]) > 1;
            covered += frame[1][k] + frame[1][k + 1] + frame[1][k + 2] > 30;
        }
        EXPECT_EQ(differ, 0) << "channels more than 1 apart from the record order's picture";
        EXPECT_GT(covered, w * h / 2) << "the back plane and the quads fill most of the frame";
    }
}

// A run of plain opaque objects recorded far to near is drawn near to far.
TEST_F(ObjectDrawTest, PlainOpaqueObjectsAreDrawnNearestFirst) {
    for (int i = 0; i < 5; ++i) ASSERT_NE(addQuad(e, 0.2f * float(i), 0, -9.0f + 1.5f * float(i), 1, kWhite), nullptr);
    drawFrames();
    for (int k = 0; k < 5; ++k) EXPECT_EQ(e->drawRun[k].second, 4 - k) << k;
    e->nearestFirst = 0;
    e->drawRun[0].second = -1;
    drawFrames();
    EXPECT_EQ(e->drawRun[0].second, -1) << "in record order nothing is sorted";
}

TEST_F(ObjectDrawTest, UnlitDrawingModes) {
    addTexture(e, 209, 1, 1, {255, 128, 0});
    const float colour[4] = {0.2f, 0.4f, 1.0f, 1.0f};
    cObject* o = addQuad(e, 0, 0, -5, 2, colour);
    drawFrames();  // leaves the view and client arrays set up

    struct Case {
        int mode, black, base;
        Rgb expected;
    };
    const Case cases[] = {
        {-1, 1, 0, {0, 0, 0}},
        {-1, 0, 0, {51, 102, 255}},
        {0, 0, 209, {51, 51, 0}},  // texture times diffuse
        {0, 0, 0, {0, 0, 0}},      // no texture in that slot: black
        {1, 0, 209, {0, 0, 0}},    // the environment slot is empty
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode * 10 + c.black);
        o->meshes[0].parts[0].baseTexture = int16_t(c.base);
        glClearColor(0.5f, 0.5f, 0.5f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        EXPECT_EQ(drawUnlit(o, c.mode, c.black), 1);
        EXPECT_TRUE(near(centre(), c.expected, 4)) << centre();
    }
    o->active = 0;
    EXPECT_EQ(drawUnlit(o, -1, 1), 0);
}

// The glow draws every object's light map between one begin and one end.
// What one object switches on (blending, the alpha test, depth writes off)
// must not carry over to the next: the batch draws what separate calls draw.
// Three overlapping quads, nearest first; the first one carries the switch.
TEST_F(ObjectDrawTest, UnlitObjectsInOneBatchDrawAsSeparateCallsDo) {
    addTexture(e, 209, 1, 1, {255, 255, 255});
    const float red[4] = {0.9f, 0.2f, 0.1f, 1}, green[4] = {0.1f, 0.8f, 0.2f, 0.5f}, blue[4] = {0.1f, 0.2f, 0.9f, 1};
    cObject* quads[3] = {addQuad(e, 0, 0, -4, 1, red), addQuad(e, 0, 0, -5, 2, green), addQuad(e, 0, 0, -6, 3, blue)};
    for (cObject* q : quads) q->meshes[0].parts[0].lightmap = 209;
    drawFrames();  // leaves the view and client arrays set up
    struct Case {
        const char* name;
        void (*set)(cObject* first, cEngine* e);
        Rgb centre;  // the second quad overwrites the first where that left no depth
    };
    const Rgb redSeen = {230, 51, 26}, greenSeen = {26, 204, 51};
    const Case cases[] = {
        {"plain", [](cObject*, cEngine*) {}, redSeen},
        {"additive", [](cObject* o, cEngine*) { o->meshes[0].blendMode = 6; }, redSeen},
        {"transparent", [](cObject* o, cEngine*) { o->meshes[0].parts[0].transparent = 1; }, redSeen},
        {"alpha-tested",
         [](cObject* o, cEngine* en) {
             o->alphaTest = 1;  // the second quad's alpha of 0.5 is below the threshold
             en->alphaThreshold = 0.9f;
         },
         redSeen},
        {"no depth writes", [](cObject* o, cEngine*) { o->depthWrite = 0; }, greenSeen},
    };
    // Inside all three, inside the back two, inside the last one only: the
    // quads' edges lie 0.22, 0.35 and 0.43 window heights right of the centre.
    const int w = e->width, h = e->height;
    const int points[3][2] = {{w / 2, h / 2}, {w / 2 + h * 28 / 100, h / 2}, {w / 2 + h * 39 / 100, h / 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.set(quads[0], e);
        Rgb seen[2][3];
        for (int batch : {0, 1}) {
            glClearColor(0, 0, 0, 1);
            glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
            if (batch) {
                beginUnlitObjects();
                for (cObject* q : quads) EXPECT_EQ(drawUnlitObject(q, 2, 0), 1);
                endUnlitObjects();
            } else {
                for (cObject* q : quads) EXPECT_EQ(drawUnlit(q, 2, 0), 1);
            }
            for (int i = 0; i < 3; ++i) seen[batch][i] = pixel(points[i][0], points[i][1]);
        }
        for (int i = 0; i < 3; ++i) {
            SCOPED_TRACE(i);
            EXPECT_TRUE(near(seen[0][i], seen[1][i], 2)) << seen[0][i] << " drawn one by one, " << seen[1][i] << " in a batch";
            EXPECT_GT(sum(seen[1][i]), 60) << "a quad is drawn there";
        }
        EXPECT_TRUE(near(seen[1][0], c.centre, 3)) << seen[1][0];
        EXPECT_TRUE(near(seen[1][1], greenSeen, 3)) << seen[1][1];
        quads[0]->meshes[0].blendMode = 0;
        quads[0]->meshes[0].parts[0].transparent = 0;
        quads[0]->alphaTest = 0;
        quads[0]->depthWrite = 1;
        e->alphaThreshold = 0;
    }
}

TEST_F(ObjectDrawTest, BoxAnnotationOutlinesTheObject) {
    cObject* o = addQuad(e, 0, 0, -5, 2, kWhite);
    o->active = 0;  // annotations do not depend on the object being drawn
    e->geometryOverlay = 1;
    drawFrames();
    int yellow = 0;
    for (int y = 0; y < e->height; ++y) {
        Rgb c = pixel(e->width / 2 + 5, y);
        if (c.r > 200 && c.g > 200 && c.b < 60) ++yellow;
    }
    EXPECT_GE(yellow, 2);
    EXPECT_LE(yellow, 6);
}

// Labels at the scale of a real scene (a 100-unit quad 300 units away): each
// vertex number is written, readable, beside its vertex, and upright.
TEST_F(ObjectDrawTest, VertexAndFaceLabelsAreReadableBesideTheirPoints) {
    ASSERT_NE(e->glyphCount, 0) << "no font in the data folder";
    const float black[4] = {0, 0, 0, 1};
    addQuad(e, 0, 0, -300, 50, black);  // invisible on the black background
    drawFrames();                        // works out the mesh marks
    struct Case {
        int overlay;
        bool (*matches)(const Rgb&);
        int labels;  // vertices 0..3, or the faces starting at vertex 0
    };
    const Case cases[] = {
        {2, [](const Rgb& c) { return c.g > 40 && c.r < 20 && c.b < 20; }, 4},           // green vertex labels
        {3, [](const Rgb& c) { return c.r > 40 && c.g > 40 && std::abs(c.r - c.g) < 12 && c.b < 20; }, 1},  // olive
    };
    // Where the quad's corners show: (-50, -50), (50, -50), (50, 50), (-50, 50) at z -300.
    const double half = 50.0 / (300.0 * std::tan(30.0 * 3.14159265359 / 180.0)) * kHeight / 2;
    const int corners[4][2] = {{int(kWidth / 2 - half), int(kHeight / 2 + half)},
                               {int(kWidth / 2 + half), int(kHeight / 2 + half)},
                               {int(kWidth / 2 + half), int(kHeight / 2 - half)},
                               {int(kWidth / 2 - half), int(kHeight / 2 - half)}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.overlay);
        e->geometryOverlay = c.overlay;
        drawFrames();
        int total = 0;
        for (int y = 0; y < e->height; ++y)
            for (int x = 0; x < e->width; ++x) total += c.matches(pixel(x, y)) ? 1 : 0;
        EXPECT_GT(total, 20 * c.labels) << "every label has readable strokes";
        for (int k = 0; k < c.labels; ++k) {
            // The text starts at its point and runs right and down from it.
            int near = 0;
            for (int y = corners[k][1]; y < corners[k][1] + 14 && y < kHeight; ++y)
                for (int x = corners[k][0]; x < corners[k][0] + 24 && x < kWidth; ++x)
                    near += c.matches(pixel(x, y)) ? 1 : 0;
            EXPECT_GT(near, 8) << "label of point " << k;
        }
    }
}

TEST_F(ObjectDrawTest, BrokenGeometryIsSkippedNotRead) {
    cObject* o = addQuad(e, 0, 0, -5, 2, kWhite);
    Mesh& m = o->meshes[0];
    m.parts[0].faceCount = 50;  // more triangles than indices
    m.parts[0].lightmapCoords.assign(12, 0);
    drawFrames();
    EXPECT_EQ(e->drawnCount, 0);
    m.parts[0].faceCount = 2;
    m.vertexCount = 400;  // more vertices than positions
    drawFrames();
    EXPECT_EQ(e->drawnCount, 0);
}

}  // namespace
