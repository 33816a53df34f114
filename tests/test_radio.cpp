// The lightmap baker: its layout and sample arithmetic, its commands, and real
// bakes of a small scene (an emitting panel over a floor) in a hidden window.
#include <FreeImage.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "app/frame.h"
#include "assets/texture.h"
#include "command/dispatch.h"
#include "core/camera.h"
#include "core/framebuffer.h"
#include "core/gl.h"
#include "lighting/radio.h"
#include "platform/platform.h"
#include "scene/object.h"
#include "small_tmpfs.h"
#include "test_command_fixture.h"

namespace fs = std::filesystem;

namespace {

// ---- arithmetic ----

TEST(RadioLayout, TwelveTrianglesShareSixCellsInThreeRowsOfTwo) {
    // Twelve triangles make six cells. With cells of 85 the columns are 86 apart, so two fit in a
    // row and a third would end at 258. The rows are 85 apart with their lower edges at 86, 171
    // and 256, so three rows use the full height.
    EXPECT_EQ(lightmapCellSize(12, 256), 85);
    std::vector<int32_t> c = layoutLightmap(12, 256);
    // Each triangle has twelve integers: three corners of four values each, which are x, y, 0 and
    // the image size. The offsets 0, 4 and 8 used throughout these tests pick the x of each
    // corner.
    ASSERT_EQ(c.size(), 12u * 12);
    auto corner = [&](int t, int k) { return std::pair<int, int>(c[size_t(t) * 12 + size_t(k) * 4],
                                                                 c[size_t(t) * 12 + size_t(k) * 4 + 1]); };
    // First of a pair: (x, B), (x + A + 1, B), (x, B - A - 1); second: (x + A, D), (x, D), (x + A, B).
    EXPECT_EQ(corner(0, 0), std::make_pair(0, 86));
    EXPECT_EQ(corner(0, 1), std::make_pair(86, 86));
    EXPECT_EQ(corner(0, 2), std::make_pair(0, 0));
    EXPECT_EQ(corner(1, 0), std::make_pair(86, 1));
    EXPECT_EQ(corner(1, 1), std::make_pair(1, 1));
    EXPECT_EQ(corner(1, 2), std::make_pair(86, 86));
    EXPECT_EQ(corner(2, 0), std::make_pair(86, 86));  // the second cell starts at x = 86
    EXPECT_EQ(corner(4, 0), std::make_pair(0, 171));  // the third cell opens the second row
    EXPECT_EQ(corner(8, 0), std::make_pair(0, 256));  // the fifth the third
    EXPECT_EQ(corner(11, 2), std::make_pair(172, 256));
    // The last two values of a corner do not depend on the triangle: the third is 0, and the
    // fourth is the image size that x and y are measured against.
    for (size_t i = 0; i < c.size(); i += 4) {
        EXPECT_EQ(c[i + 2], 0);
        EXPECT_EQ(c[i + 3], 256);
    }
}

TEST(RadioLayout, EveryCornerStaysInsideTheImage) {
    // Seven triangles give an exact root: cells of 128 would put four of
    // them above the image, so that part takes the next smaller cells.
    EXPECT_EQ(lightmapCellSize(7, 256), 85);
    // Three cells of 29 in a row of 89: the third would end one texel past the edge.
    EXPECT_EQ(lightmapCellSize(12, 89), 22);
    // Odd sizes such as 89 and 255 are in the list because rounding the cell size down matters
    // most there. A coordinate may equal the size itself, since it names the image's far edge and
    // not a texel.
    for (int size : {64, 89, 100, 128, 255, 256, 512})
        for (int faces = 1; faces <= 400; ++faces) {
            std::vector<int32_t> c = layoutLightmap(faces, size);
            for (size_t i = 0; i < c.size(); i += 4) {
                ASSERT_GE(c[i], 0) << faces << " faces, " << size;
                ASSERT_LE(c[i], size) << faces << " faces, " << size;
                ASSERT_GE(c[i + 1], 0) << faces << " faces, " << size;
                ASSERT_LE(c[i + 1], size) << faces << " faces, " << size << ", triangle " << i / 12;
            }
        }
}

TEST(RadioLayout, CornersArePulledIntoTheirTriangles) {
    // Two triangles share one cell, so these six corners cover both halves of a pair. A copy is
    // kept because pullInCorners changes the array in place.
    std::vector<int32_t> c = layoutLightmap(2, 256);
    std::vector<int32_t> before = c;
    pullInCorners(c.data(), 2);
    // Each pair is a shift in x and y. The first triangle's corner at (x, B) moves right and up by
    // one, while its two far corners move two along the cell's edge. The second triangle's corners
    // each move by one in both directions.
    const int shifts[6][2] = {{1, -1}, {-2, -1}, {1, 2}, {-1, 1}, {1, 1}, {-1, -1}};
    for (int k = 0; k < 6; ++k) {
        EXPECT_EQ(c[size_t(k) * 4] - before[size_t(k) * 4], shifts[k][0]) << "corner " << k;
        EXPECT_EQ(c[size_t(k) * 4 + 1] - before[size_t(k) * 4 + 1], shifts[k][1]) << "corner " << k;
        EXPECT_EQ(c[size_t(k) * 4 + 3], 256);
    }
}

// A depth of d gives 4^d slots and one view fewer: depth 2 has 16 slots and 15 views. Depths below
// 1 count as 1, and 99 ends at 4096 = 4^6, so 6 is the deepest level.
TEST(RadioSamples, ViewsAndSlotsPerTriangle) {
    const struct {
        int depth;
        int64_t views, slots;
    } cases[] = {{1, 3, 4}, {2, 15, 16}, {3, 63, 64}, {0, 3, 4}, {-4, 3, 4}, {99, 4095, 4096}};
    for (const auto& c : cases) {
        EXPECT_EQ(samplesPerTriangle(c.depth), c.views) << "depth " << c.depth;
        EXPECT_EQ(sampleSlotsPerTriangle(c.depth), c.slots) << "depth " << c.depth;
    }
}

// The dark level is compared with the averaged colour, and one channel above it amplifies all
// three. For pixels (0, 0, 2) and (0, 2, 2) the average is (0, 1, 2); blue exceeds 1, so a power
// of 4 gives (0, 4, 8), including the green that is not above 1 itself.
TEST(RadioSamples, AverageIsAmplifiedOnlyAboveTheDarkLevel) {
    const struct {
        uint8_t a[3], b[3];  // two pixels
        int dark;
        float power;
        uint8_t want[3];
    } cases[] = {
        {{2, 1, 0}, {2, 1, 0}, 1, 4.0f, {8, 4, 0}},       // red above 1: amplified
        {{1, 1, 1}, {1, 1, 1}, 1, 4.0f, {1, 1, 1}},       // nothing above 1
        {{80, 80, 80}, {80, 80, 80}, 1, 4.0f, {255, 255, 255}},  // clamped
        {{10, 0, 30}, {20, 0, 0}, 1, 1.0f, {15, 0, 15}},  // each channel on its own
        {{0, 0, 2}, {0, 2, 2}, 1, 4.0f, {0, 4, 8}},       // blue alone is enough
        {{0, 0, 0}, {0, 0, 0}, -1, 4.0f, {0, 0, 0}},
        {{9, 9, 9}, {9, 9, 9}, 20, 4.0f, {9, 9, 9}},
        {{100, 50, 0}, {100, 50, 0}, 0, -1.0f, {0, 0, 0}},  // at or below 0 becomes 0
    };
    for (const auto& c : cases) {
        uint8_t pixels[6] = {c.a[0], c.a[1], c.a[2], c.b[0], c.b[1], c.b[2]};
        uint8_t out[3];
        // The second argument counts pixels, not bytes: two pixels are the six bytes above. The
        // results are compared channel by channel so that a failure shows which one is off.
        averageSample(pixels, 2, c.dark, c.power, out);
        EXPECT_EQ(out[0], c.want[0]);
        EXPECT_EQ(out[1], c.want[1]);
        EXPECT_EQ(out[2], c.want[2]);
    }
}

TEST(RadioNames, MeshAndPartNumbersRunTogether) {
    // There is no separator between the two numbers, so a stem cannot be split back into mesh and
    // part: 1 with 12 and 11 with 2 both read 112. Written files are looked up by these exact
    // names, so the format must stay as it is.
    EXPECT_EQ(lightmapStem("room", 1, 12), "room_112_lite");
    EXPECT_EQ(lightmapStem("room", 11, 2), "room_112_lite");
    EXPECT_EQ(lightmapStem("floor", 0, 0), "floor_00_lite");
}

// ---- files ----

static std::vector<uint8_t> bytesOf(const fs::path& p) {
    // A file that cannot be opened gives an empty vector and no error, so callers that compare two
    // reads should first check that one of them holds something.
    std::ifstream in(p, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// FreeImage's own saving reports success on a full disk: the old lightmap
// must survive, and nothing half-written may stay.
TEST(RadioFiles, AFullDiskLeavesTheOldLightmapAsItWas) {
    SmallTmpfs disk("lightmap", 256);
    // Mounting a small file system may not be possible where the tests run; the test is then
    // skipped with the reason, not failed.
    if (!disk.mounted) GTEST_SKIP() << disk.why;
    const int size = 64;
    std::vector<uint8_t> first(size_t(size) * size * 3, 200), second(size_t(size) * size * 3);
    // The pattern differs from row to row and channel to channel: a row is 192 bytes, so row 0
    // starts with 0 and row 63 with 192. An image read back upside down or with red and blue
    // exchanged would not match.
    for (size_t i = 0; i < second.size(); ++i) second[i] = uint8_t(i * 7);
    std::string path = disk.dir + "room_00_lite.png";
    ASSERT_TRUE(writeLightmapPng(first, size, path, disk.dir.c_str()));
    const std::vector<uint8_t> before = bytesOf(path);
    // Without this, two empty reads would count as an unchanged file further down.
    ASSERT_FALSE(before.empty());
    ASSERT_TRUE(disk.fill());
    EXPECT_FALSE(writeLightmapPng(second, size, path, disk.dir.c_str())) << "a full disk is a failed write";
    EXPECT_EQ(bytesOf(path), before);
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(disk.dir)) left.push_back(entry.path().filename());
    // A directory iterator gives no fixed order, so the names are sorted before they are compared
    // as a whole list. Any leftover temporary file would show up as an extra entry.
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"filler", "room_00_lite.png"}));
    // With room again the new image replaces the old one whole.
    fs::remove(disk.dir + "filler");
    EXPECT_TRUE(writeLightmapPng(second, size, path, disk.dir.c_str()));
    Image back;
    ASSERT_TRUE(loadImage(nullptr, path.c_str(), &back));
    EXPECT_EQ(back.pixels, second);
}

// ---- scenes ----

std::string grid(float x0, float x1, float z0, float z1, float y, int nx, int nz, bool up) {
    // Returns the text of an OBJ model: a flat grid of nx by nz cells at height y, with one
    // texture coordinate per vertex and two triangles per cell. Cells run along x first, so with a
    // single row cell i holds triangles 2i and 2i + 1, which the tests rely on when they pick
    // triangles by position.
    std::string s;
    char line[128];
    for (int j = 0; j <= nz; ++j)
        for (int i = 0; i <= nx; ++i) {
            snprintf(line, sizeof line, "v %g %g %g\nvt %g %g\n", x0 + (x1 - x0) * i / nx, y,
                     z0 + (z1 - z0) * j / nz, float(i) / nx, float(j) / nz);
            s += line;
        }
    // Face indices are written as negative numbers, which OBJ counts back from the latest vertex.
    // Subtracting the vertex count turns a grid index into that form: for one cell the count is 4,
    // and a, b, c, d become -4, -3, -2, -1. Each vertex has its own texture coordinate, so the
    // same number serves for both.
    int count = (nx + 1) * (nz + 1);
    for (int j = 0; j < nz; ++j)
        for (int i = 0; i < nx; ++i) {
            int a = j * (nx + 1) + i - count, b = a + 1, c = a + nx + 1, d = c + 1;
            // z grows towards the viewer: a, c, d winds counter-clockwise seen from above.
            if (up)
                snprintf(line, sizeof line, "f %d/%d %d/%d %d/%d\nf %d/%d %d/%d %d/%d\n", a, a, c, c, d, d, a, a, d,
                         d, b, b);
            else
                snprintf(line, sizeof line, "f %d/%d %d/%d %d/%d\nf %d/%d %d/%d %d/%d\n", a, a, d, d, c, c, a, a, b,
                         b, d, d);
            s += line;
        }
    return s;
}

// Gives each test a private data folder filled with small OBJ models, and helpers to place them,
// create a baker and look at the result. The usual order is to add objects, call newBaker, set its
// options, call calc and then deleteRadio, which puts the lightmaps in their final place. Texels
// in the baker's images have to be read before deleteRadio, pixels of the finished scene after it.
class RadioTest : public EngineTest {
protected:
    fs::path dir;
    // Both pointers are borrowed from the engine's object list and are set by addScene or by the
    // test itself. They must not be used once their slot has been passed to deleteObject.
    cObject* floor = nullptr;
    cObject* lamp = nullptr;

    void SetUp() override {
        EngineTest::SetUp();
        // A failed ASSERT in the base SetUp only leaves that function, so without this check the
        // set-up would go on with an engine that is not ready.
        if (HasFatalFailure()) return;
        dir = fs::temp_directory_path() / ("quorval-radio-" + std::to_string(getpid()) + "-" +
                                           std::to_string(platform::tickCount()));
        fs::create_directories(dir);
        // Models are read from this folder and baked files are written to it, so pointing it at
        // the temporary folder keeps a test's output away from real data. The slash at the end
        // belongs to the stored value.
        snprintf(e->dataDir, kPathSize, "%s/", dir.c_str());
        // A long floor strip and a small panel over its left end, facing down.
        write("floor.obj", grid(-200, 200, -50, 50, 0, 8, 1, true));
        // The lamp covers x from -200 to -100 at height 60, which is the quarter of the floor
        // strip holding its first two cells. Its winding is reversed so that its front faces the
        // floor.
        write("lamp.obj", grid(-200, -100, -50, 50, 60, 1, 1, false));
        // Two cells each way put a vertex exactly at the origin, and the panel below is centred
        // over it at height 80.
        write("centre.obj", grid(-100, 100, -100, 100, 0, 2, 2, true));
        write("panel.obj", grid(-60, 60, -60, 60, 80, 1, 1, false));
    }

    void TearDown() override {
        // The engine goes first, so that nothing of it is still using the folder when the folder
        // is removed. Clean-up errors are ignored and do not fail the test; after an early return
        // from SetUp the path is empty and nothing is removed.
        EngineTest::TearDown();
        std::error_code ignored;
        fs::remove_all(dir, ignored);
    }

    // The stream is a temporary that is flushed and closed at the end of the statement, so the
    // file is complete before a following add reads it.
    void write(const char* name, const std::string& text) { std::ofstream(dir / name) << text; }

    cObject* add(const char* name, bool lit, float r, float g, float b) {
        int slot = createObject(e, name);
        // These are EXPECT checks because ASSERT returns without a value and cannot be used in a
        // function that returns a pointer.
        EXPECT_GE(slot, 0);
        cObject* o = e->objects[slot];
        EXPECT_GT(o->meshCount, 0) << name;
        o->setDiffuse(r, g, b);
        // An unlit object is drawn in its own colour and is not baked, which is what makes it a
        // light source here. A lit one receives a lightmap.
        o->unlit = lit ? 0 : 1;
        o->active = 1;
        updatePlacement(o);
        return o;
    }

    void addScene(float r = 1, float g = 1, float b = 1) {
        // In a fresh engine the floor gets slot 0 and the lamp slot 1; tests that delete objects
        // by slot depend on this order.
        floor = add("floor", true, 1, 1, 1);
        lamp = add("lamp", false, r, g, b);
    }

    cRadio* newBaker() {
        // The engine holds the baker, and the returned pointer is valid until deleteRadio or until
        // another baker takes its place. Saving is on by default, so tests that do not look at
        // files set saveMode to 0 first.
        EXPECT_EQ(createRadio(e), 1);
        return e->radio;
    }

    // Brightness of a triangle's lightmap around its centroid.
    static int centroidTexel(const cRadio* r, const MeshPart& p, int number, int t) {
        // The baker's images are numbered from 1 in the order of the baked parts, so the first
        // part is image 1. The centroid is used because it lies well inside the triangle, away
        // from texels shared with a neighbour. The result is the sum of three channels, 0 to 765.
        const int32_t* c = &p.lightmapCoords[size_t(t) * 12];
        int x = (c[0] + c[4] + c[8]) / 3, y = (c[1] + c[5] + c[9]) / 3;
        const uint8_t* texel = &r->images[size_t(number)][(size_t(y) * r->bakedSize + size_t(x)) * 3];
        return texel[0] + texel[1] + texel[2];
    }

    // Shows the floor face-on in front of the camera, unlit, nothing else.
    void showFloor(cObject* o) {
        // Changes the object's lighting, rotation and position for good, so it belongs after the
        // bake and after any check of the original placement.
        for (int i = 0; i < e->objectCount; ++i)
            if (e->objects[i] && e->objects[i] != o) e->objects[i]->active = 0;
        o->unlit = 1;
        o->active = 1;
        // A quarter turn about x stands the flat floor up so that its upper side faces the camera,
        // with its left end on the left of the window.
        o->rotation[0] = 90;
        o->position[2] = -500;
        updatePlacement(o);
        o->moved = 1;
        markViewChanged(e);
        drawFrames(2);
    }

    static int sum(const Rgb& c) { return c.r + c.g + c.b; }
};

TEST_F(RadioTest, TexelsNearTheEmitterAreBrighterThanFarFromIt) {
    addScene();
    cRadio* r = newBaker();
    r->saveMode = 0;
    ASSERT_EQ(r->calc(), 1);
    ASSERT_EQ(r->parts.size(), 1u) << "the floor's one part; the unlit lamp is not baked";
    const MeshPart& p = floor->meshes[0].parts[0];
    ASSERT_EQ(p.lightmapCoords.size(), size_t(p.faceCount) * 12);
    // Triangles 0, 1 lie under the lamp (x -200 ... -150), 14, 15 at the far end.
    int nearest = centroidTexel(r, p, 1, 0) + centroidTexel(r, p, 1, 1);
    // Each cell is 50 wide, so triangles 6 and 7 are cell 3, from x = -50 to 0. Adding both
    // triangles of a cell evens out the difference between its two halves.
    int middle = centroidTexel(r, p, 1, 6) + centroidTexel(r, p, 1, 7);
    int farthest = centroidTexel(r, p, 1, 14) + centroidTexel(r, p, 1, 15);
    EXPECT_GT(nearest, 300) << "the floor under the lamp sees it";
    EXPECT_GT(nearest, middle);
    EXPECT_GT(middle, farthest);

    // Put in place, the lightmap shows in the light-map pass: brighter on the lamp's side.
    deleteRadio(e);
    // Until the baker is deleted its raw image sits in the base texture slot. Only now is it in
    // the lightmap slot, with the base texture back to what it was before the bake.
    EXPECT_NE(p.lightmap, 0);
    EXPECT_EQ(p.baseTexture, 0) << "the floor had no texture of its own";
    showFloor(floor);
    // Both points lie on the middle row of the 128 x 96 window, 22 pixels to either side of the
    // centre column 64, so only the lightmap can make them differ.
    Rgb left = pixel(42, 48), right = pixel(86, 48);
    EXPECT_GT(sum(left), sum(right) + 60) << left << " vs " << right;
}

TEST_F(RadioTest, ViewsStraightUpTheUpVectorStillSeeTheLight) {
    // The grid's middle vertex sits on the object's axis: its view runs
    // exactly along (0, 1, 0) towards the panel right above it.
    cObject* centre = add("centre", true, 1, 1, 1);
    add("panel", false, 1, 1, 1);
    // When the view direction is parallel to the up vector their cross product is zero, and a view
    // built from the two has no sideways axis. Such a view would miss the panel, and the middle
    // vertex would come out dark.
    cRadio* r = newBaker();
    r->saveMode = 0;
    ASSERT_EQ(r->calc(), 1);
    const MeshPart& p = centre->meshes[0].parts[0];
    const Mesh& m = centre->meshes[0];
    ASSERT_EQ(p.faceCount, 8);
    const int size = r->bakedSize;
    int checked = 0;
    for (int t = 0; t < p.faceCount; ++t) {
        // The texel a few steps from each corner towards the centroid.
        const int32_t* c = &p.lightmapCoords[size_t(t) * 12];
        int cx = (c[0] + c[4] + c[8]) / 3, cy = (c[1] + c[5] + c[9]) / 3;
        int middle = -1, outer = 0;
        for (int k = 0; k < 3; ++k) {
            // A quarter of the way to the centroid is still close to the corner's own sample but
            // clear of the triangle's edge. With a corner at 0 and the centroid at 40 the texel
            // read is at 10.
            int x = c[k * 4] + (cx - c[k * 4]) / 4, y = c[k * 4 + 1] + (cy - c[k * 4 + 1]) / 4;
            const uint8_t* texel = &r->images[1][(size_t(y) * size + size_t(x)) * 3];
            int v = texel[0] + texel[1] + texel[2];
            const float* pos = &m.positions[size_t(p.indices[size_t(t) * 3 + size_t(k)]) * 3];
            // The exact comparison with 0 holds because the grid computes -100 + 200 * 1 / 2,
            // which is 0 without rounding, and writes it as such.
            if (pos[0] == 0 && pos[2] == 0)
                middle = v;
            else
                outer = std::max(outer, v);
        }
        if (middle < 0) continue;  // two triangles miss the middle vertex
        ++checked;
        EXPECT_GE(middle, outer) << "triangle " << t << ": the point right under the panel is its brightest";
        EXPECT_GT(middle, 300) << "triangle " << t;
    }
    // Each cell is split from a to d. The middle vertex is d of one cell and a of the opposite
    // one, in both triangles each time, and b or c of the other two, in one triangle each: 2 + 2 +
    // 1 + 1 = 6.
    EXPECT_EQ(checked, 6);
}

TEST_F(RadioTest, WrittenFilesLoadBackAndShowTheLightmapUntilTexreset) {
    addScene(1.0f, 0.2f, 0.1f);  // a red lamp
    cRadio* r = newBaker();
    ASSERT_EQ(r->calc(), 1);
    deleteRadio(e);
    ASSERT_TRUE(fs::exists(dir / "floor_00_lite.png"));
    ASSERT_TRUE(fs::exists(dir / "floor.gfx"));
    EXPECT_FALSE(fs::exists(dir / "lamp.gfx")) << "the unlit lamp was not baked";
    EXPECT_FALSE(fs::exists(dir / "floor_00_lite.png.tmp"));

    // The file keeps the colours: red light gives red texels.
    Image png;
    ASSERT_TRUE(loadImage(nullptr, (dir / "floor_00_lite.png").c_str(), &png));
    ASSERT_EQ(png.channels, 3);
    // The largest excess of red over blue is searched for. If the channels were exchanged on the
    // way to the file, the red lamp would give negative differences and this would stay near 0.
    int reddest = 0;
    for (size_t i = 0; i + 2 < png.pixels.size(); i += 3)
        reddest = std::max(reddest, png.pixels[i] - int(png.pixels[i + 2]));
    EXPECT_GT(reddest, 80) << "red light stays red in the written file";

    // A fresh load finds the model file first and its "_LITE" lightmap.
    deleteObject(e, 0);
    // Both models are gone from here on, so the floor and lamp members must not be used in the
    // rest of this test.
    deleteObject(e, 1);
    cObject* again = add("floor", false, 1, 1, 1);
    const MeshPart& p = again->meshes[0].parts[0];
    // The OBJ text carries no lightmap coordinates, so finding them here proves that floor.gfx was
    // read and not floor.obj.
    ASSERT_EQ(p.lightmapCoords.size(), size_t(p.faceCount) * 12);
    ASSERT_NE(p.lightmap, 0) << "floor_00_LITE finds floor_00_lite.png";
    showFloor(again);
    Rgb left = pixel(42, 48), right = pixel(86, 48);
    EXPECT_GT(left.r, right.r + 40) << left << " vs " << right;
    EXPECT_GT(left.r, left.b + 40) << left;

    // "texreset" takes them away again: the floor is plain white.
    newBaker();
    // The command goes through a baker, so one has to exist, but it needs no bake: it clears
    // lightmaps that came with a loaded model.
    int result = -1;
    CommandArgs a;
    a.name = "texreset";
    EXPECT_EQ(radioCommand(e->radio, a, &result), CommandRecognised);
    EXPECT_EQ(p.lightmap, 0);
    EXPECT_TRUE(p.lightmapCoords.empty());
    e->radio->saveMode = 0;
    deleteRadio(e);
    showFloor(again);
    EXPECT_TRUE(near(pixel(42, 48), pixel(86, 48), 3)) << pixel(42, 48) << " vs " << pixel(86, 48);
}

TEST_F(RadioTest, EngineSettingsComeBack) {
    addScene();
    setClearColor(e, 0.1f, 0.2f, 0.3f, 1.0f);
    e->fogOn = 1;
    const float translation[3] = {5, -6, 7}, rotation[3] = {10, 20, 30};
    memcpy(e->camTranslation, translation, sizeof translation);
    memcpy(e->camRotation, rotation, sizeof rotation);
    // The switches are a mixture of 0 and 1, so restoring them all to one fixed value would fail
    // the checks at the end.
    e->programEffect = 1, e->lightmaps = 1, e->multisample = 0, e->envMaps = 1, e->stencilEffects = 1;
    e->normalMaps = 0;
    floor->frustumTest = 1;
    // A normal frame is drawn first so that the viewport read next is the one the engine itself
    // uses.
    drawFrames(1);
    int viewport[4];
    glGetIntegerv(GL_VIEWPORT, viewport);

    cRadio* r = newBaker();
    r->saveMode = 0;
    ASSERT_EQ(r->calc(), 1);
    // The view comes back with the end of the bake ...
    EXPECT_EQ(0, memcmp(e->camTranslation, translation, sizeof translation));
    EXPECT_EQ(0, memcmp(e->camRotation, rotation, sizeof rotation));
    EXPECT_EQ(e->fogOn, 1);
    float clear[4];
    glGetFloatv(GL_COLOR_CLEAR_VALUE, clear);
    EXPECT_NEAR(clear[2], 0.3f, 0.01f);
    int after[4];
    glGetIntegerv(GL_VIEWPORT, after);
    EXPECT_EQ(0, memcmp(after, viewport, sizeof after));
    // ... the switches with the baker's end.
    EXPECT_EQ(e->lightmaps, 0) << "the raw lightmaps show as base textures until the baker goes";
    deleteRadio(e);
    EXPECT_EQ(e->programEffect, 1);
    EXPECT_EQ(e->lightmaps, 1);
    EXPECT_EQ(e->multisample, 0);
    EXPECT_EQ(e->envMaps, 1);
    EXPECT_EQ(e->stencilEffects, 1);
    EXPECT_EQ(e->normalMaps, 0);
    EXPECT_EQ(e->fogOn, 1);
    EXPECT_EQ(floor->frustumTest, 1);
    EXPECT_EQ(0, memcmp(e->camTranslation, translation, sizeof translation));
    glGetIntegerv(GL_VIEWPORT, after);
    EXPECT_EQ(after[2], e->width);
    EXPECT_EQ(after[3], e->height);
    float projection[16];
    glGetFloatv(GL_PROJECTION_MATRIX, projection);
    // In a perspective matrix element 5 divided by element 0 is the width-to-height ratio. The 128
    // x 96 window gives about 1.33, and a square sample view would give 1.
    EXPECT_NEAR(projection[5] / projection[0], float(e->width) / float(e->height), 0.01f)
        << "the camera's projection, not the square sample view's";
}

TEST_F(RadioTest, ASecondCalcKeepsThePartsOwnTexture) {
    addScene();
    // All bytes are zero, so the texture is in fact black. Its colour plays no part here; the test
    // follows only its slot number and name.
    const uint8_t white[64 * 64 * 3] = {};
    int own = createBufferTexture(e, white, 64, 64, GL_REPEAT);
    ASSERT_GT(own, 0);
    floor->meshes[0].parts[0].baseTexture = int16_t(own);
    // The name is kept because a slot can be freed and filled again: a loaded flag alone would not
    // show that it is still the same texture.
    std::string ownName = e->textures[own].name;

    cRadio* r = newBaker();
    r->saveMode = 0;
    ASSERT_EQ(r->calc(), 1);
    // After the first bake the base slot holds the baker's image and the part's own texture is
    // parked in the lightmap slot. A second bake that parked the base slot again would overwrite
    // the only reference to the part's texture.
    ASSERT_EQ(r->calc(), 1);
    const MeshPart& p = floor->meshes[0].parts[0];
    EXPECT_EQ(p.lightmap, own) << "between bake and deletion the part's texture waits in the lightmap slot";
    deleteRadio(e);
    EXPECT_EQ(p.baseTexture, own);
    EXPECT_TRUE(e->textures[own].loaded);
    EXPECT_EQ(ownName, e->textures[own].name);
    ASSERT_NE(p.lightmap, 0);
    EXPECT_NE(p.lightmap, own);
    EXPECT_TRUE(e->textures[p.lightmap].loaded);
}

TEST_F(RadioTest, ABakerWithoutCalcLeavesEarlierLightmapsAlone) {
    addScene();
    MeshPart& p = floor->meshes[0].parts[0];
    p.baseTexture = 0;
    // The temporary vector lives until the end of the whole statement, so its data stays valid
    // during the call.
    p.lightmap = int16_t(createBufferTexture(e, std::vector<uint8_t>(64 * 64 * 3, 200).data(), 64, 64, GL_REPEAT));
    p.lightmapCoords = layoutLightmap(p.faceCount, 256);
    std::vector<int32_t> coords = p.lightmapCoords;
    int16_t lightmap = p.lightmap;
    newBaker();
    deleteRadio(e);
    EXPECT_EQ(p.baseTexture, 0);
    EXPECT_EQ(p.lightmap, lightmap);
    EXPECT_EQ(p.lightmapCoords, coords);
    EXPECT_FALSE(fs::exists(dir / "floor.gfx")) << "nothing was baked, nothing is written";
}

TEST_F(RadioTest, AnObjectDeletedAfterTheBakeIsLeftOut) {
    addScene();
    cObject* second = add("floor", true, 1, 1, 1);
    cRadio* r = newBaker();
    r->saveMode = 0;
    ASSERT_EQ(r->calc(), 1);
    ASSERT_EQ(r->parts.size(), 2u);
    // Kept only to compare addresses; the object it points to no longer exists after the next
    // line.
    const cObject* gone = e->objects[0];
    deleteObject(e, 0);  // the first floor; a new model takes its slot
    // Off the baker's lists at once: a new object given the same slot and
    // the same memory would otherwise pass for the baked one.
    EXPECT_EQ(r->parts.size(), 1u);
    for (const auto& b : r->parts) EXPECT_NE(b.object, gone);
    for (const auto& s : r->savedFrustumTests) EXPECT_NE(s.object, gone);
    cObject* newcomer = add("floor", true, 1, 1, 1);
    ASSERT_EQ(e->objects[0], newcomer);
    // The newcomer gets a texture of its own so that a swap of its slots by deleteRadio would be
    // noticed: its base texture would change or its lightmap would no longer be 0.
    int own = createBufferTexture(e, std::vector<uint8_t>(64 * 64 * 3, 90).data(), 64, 64, GL_REPEAT);
    newcomer->meshes[0].parts[0].baseTexture = int16_t(own);
    deleteRadio(e);
    EXPECT_NE(second->meshes[0].parts[0].lightmap, 0);
    EXPECT_EQ(second->meshes[0].parts[0].baseTexture, 0);
    EXPECT_EQ(newcomer->meshes[0].parts[0].baseTexture, own) << "the newcomer was never baked";
    EXPECT_EQ(newcomer->meshes[0].parts[0].lightmap, 0);
}

TEST_F(RadioTest, LitSurfacesAreDarkInAFirstBake) {
    // The panel is lit this time: it is baked, not a light source, and
    // shows black to the floor.
    floor = add("floor", true, 1, 1, 1);
    lamp = add("lamp", true, 1, 1, 1);
    cRadio* r = newBaker();
    r->saveMode = 0;
    ASSERT_EQ(r->calc(), 1);
    ASSERT_EQ(r->parts.size(), 2u);
    const MeshPart& p = floor->meshes[0].parts[0];
    // The limit is on the sum of three channels, so it allows about 2 of 255 per channel.
    for (int t = 0; t < p.faceCount; ++t) EXPECT_LE(centroidTexel(r, p, 1, t), 6) << "triangle " << t;
}

// Every sample view shows one colour made from where its eye is, so each
// lightmap texel must show the colour of the point of the triangle it maps.
struct PositionColour {
    static void draw(cEngine* e) {
        float x = e->camTranslation[0], z = e->camTranslation[2];
        // Positions from -100 to 100 map to 0 to 1, x into red and z into green. An eye at x = 50
        // clears to 0.75, which reads back as about 191.
        glClearColor((x + 100) / 200, (z + 100) / 200, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
    }
};

TEST_F(RadioTest, DeeperSamplingPaintsEachPointWithItsOwnSample) {
    write("quad.obj", grid(-100, 100, -100, 100, 0, 1, 1, true));
    cObject* quad = add("quad", true, 1, 1, 1);
    // The hook takes the place of the scene drawing for each sample view, so it has to be set
    // before calc.
    e->renderSceneView = PositionColour::draw;
    cRadio* r = newBaker();
    r->saveMode = 0;
    deleteTexture(e, r->lambertTexture);
    // The slot number is cleared after the texture is deleted, so that the baker neither uses nor
    // deletes it again.
    r->lambertTexture = 0;  // the colour as drawn, unweighted
    r->litPower = 1;
    // Depth 2 takes 15 views per triangle instead of 3, so points inside the triangle have samples
    // of their own and not just the corners.
    quad->sampleDepth = 2;
    ASSERT_EQ(r->calc(), 1);
    const MeshPart& p = quad->meshes[0].parts[0];
    const Mesh& m = quad->meshes[0];
    const int size = r->bakedSize;
    int checked = 0;
    for (int t = 0; t < p.faceCount; ++t) {
        const int32_t* c = &p.lightmapCoords[size_t(t) * 12];
        const float* v[3];
        for (int k = 0; k < 3; ++k) v[k] = &m.positions[size_t(p.indices[size_t(t) * 3 + size_t(k)]) * 3];
        // Texels on a grid of barycentric weights inside the triangle.
        for (int i = 1; i < 12; ++i)
            for (int j = 1; i + j < 12; ++j) {
                // The same weights are applied to the lightmap corners and to the vertex
                // positions, so the texel and the point in space belong together. With i and j
                // from 1 and i + j below 12 the points stay strictly inside: 55 per triangle, 110
                // in all.
                float w[3] = {i / 12.0f, j / 12.0f, 1 - i / 12.0f - j / 12.0f};
                float u = w[0] * c[0] + w[1] * c[4] + w[2] * c[8], vv = w[0] * c[1] + w[1] * c[5] + w[2] * c[9];
                float x = w[0] * v[0][0] + w[1] * v[1][0] + w[2] * v[2][0];
                float z = w[0] * v[0][2] + w[1] * v[1][2] + w[2] * v[2][2];
                const uint8_t* texel = &r->images[1][(size_t(vv) * size + size_t(u)) * 3];
                // A difference of 10 in 255 is about 8 units on a quad 200 units wide, which
                // leaves room for the distance between a point and its nearest sample.
                EXPECT_NEAR(texel[0], (x + 100) / 200 * 255, 10) << "triangle " << t << " at " << x << ", " << z;
                EXPECT_NEAR(texel[1], (z + 100) / 200 * 255, 10) << "triangle " << t << " at " << x << ", " << z;
                ++checked;
            }
    }
    EXPECT_GT(checked, 100);
}

// The bake's own view of the window: the title while it runs, and a close
// request that stops it.
struct BakeWatch {
    // The members are static because the drawing hook is a plain function without an object. They
    // keep their values between bakes, so views has to be set back to 0 before each calc.
    static inline std::string title;
    static inline int views = 0;
    static inline bool closeAt = false;
    static void draw(cEngine* e) {
        // The test is for exactly 5, so the title is read once and at most one close request is
        // posted per bake. The floor needs 48 views, so the fifth is early enough for the bake to
        // be stopped part-way.
        if (++views == 5) {
            char text[300];
            platform::windowTitle(e->window, text, sizeof text);
            title = text;
            if (closeAt) platform::postClose(e->window);
        }
        // The scene is still drawn in the usual way, so watching the bake does not change what the
        // samples see.
        scenePass(e);
        particleFlarePass(e);
    }
};

TEST_F(RadioTest, TheTitleShowsProgressAndAClosedWindowStopsTheBake) {
    addScene();
    char before[300];
    platform::windowTitle(e->window, before, sizeof before);
    e->renderSceneView = BakeWatch::draw;
    BakeWatch::views = 0;
    BakeWatch::closeAt = false;
    cRadio* r = newBaker();
    r->saveMode = 0;
    ASSERT_EQ(r->calc(), 1);
    EXPECT_NE(BakeWatch::title.find("0 of 1 parts done"), std::string::npos) << BakeWatch::title;
    EXPECT_NE(BakeWatch::title.find("s left"), std::string::npos) << BakeWatch::title;
    char after[300];
    platform::windowTitle(e->window, after, sizeof after);
    EXPECT_STREQ(after, before);

    BakeWatch::views = 0;
    BakeWatch::closeAt = true;
    // Saving is switched on for the stopped bake only, so the missing files checked below are due
    // to the stop and not to the option.
    r->saveMode = 1;
    EXPECT_EQ(r->calc(), 0) << "stopped by the close request";
    EXPECT_EQ(e->running, 0) << "and the program ends";
    EXPECT_LT(BakeWatch::views, 3 * 16) << "well before every view was drawn";
    deleteRadio(e);
    EXPECT_FALSE(fs::exists(dir / "floor.gfx")) << "a stopped bake writes nothing";
    EXPECT_FALSE(fs::exists(dir / "floor_00_lite.png"));
}

TEST_F(RadioTest, WithoutFramebuffersOnlySizesTheWindowHoldsAreTaken) {
    addScene();
    e->framebufferObjects = 0;
    cRadio* r = newBaker();
    r->saveMode = 0;
    EXPECT_EQ(r->calc(), 0) << "lightmaps of 256 do not fit the 128 x 96 window";
    EXPECT_EQ(floor->meshes[0].parts[0].lightmap, 0) << "nothing was touched";
    EXPECT_TRUE(floor->meshes[0].parts[0].lightmapCoords.empty());
    CommandArgs a;
    int result = 0;
    // The limit is the shorter side of the window: 97 is refused and leaves 256 in place, while 96
    // just fits the height.
    a.name = "lmsize", a.value = 97;
    radioCommand(r, a, &result);
    EXPECT_EQ(r->lightmapSize, 256);
    a.value = 96;
    radioCommand(r, a, &result);
    EXPECT_EQ(r->lightmapSize, 96);
    a.name = "scrsize", a.value = 32;
    radioCommand(r, a, &result);
    EXPECT_EQ(r->sampleSize, 32);
    // In the window's own buffer the bake still works.
    ASSERT_EQ(r->calc(), 1);
    const MeshPart& p = floor->meshes[0].parts[0];
    EXPECT_GT(centroidTexel(r, p, 1, 0), centroidTexel(r, p, 1, 14) + 100);
}

TEST_F(RadioTest, NamesLeavingTheDataFolderAreNotWritten) {
    addScene();
    snprintf(floor->name, sizeof floor->name, "%s", "../escape");
    const fs::path outside[] = {dir.parent_path() / "escape.gfx", dir.parent_path() / "escape_00_lite.png"};
    std::error_code ignored;
    // Files left over from an earlier run would make the checks below fail, so they are removed
    // before the bake as well as after it.
    for (const fs::path& f : outside) fs::remove(f, ignored);
    cRadio* r = newBaker();
    ASSERT_EQ(r->calc(), 1);
    deleteRadio(e);
    for (const fs::path& f : outside) {
        EXPECT_FALSE(fs::exists(f)) << f;
        fs::remove(f, ignored);
    }
    // A name that cannot be used for files affects only the writing; the bake itself and the
    // placing of the lightmap go on.
    EXPECT_NE(floor->meshes[0].parts[0].lightmap, 0) << "the lightmap is still in place";
}

// A link in the data folder never takes the baker's writes outside it: not a
// linked folder named in the object's name, not a linked file of the image's
// name (which is left alone, its target untouched).
TEST_F(RadioTest, LinksNeverTakeTheWritesOutside) {
    addScene();
    // The folder lies beside the data folder, not in it, so TearDown does not remove it and the
    // test does so itself at the end.
    fs::path outside = dir.string() + "-outside";
    fs::create_directories(outside);
    std::ofstream(outside / "target.png") << "outside";
    fs::create_directory_symlink(outside, dir / "lnk");
    fs::create_symlink(outside / "target.png", dir / "centre_00_lite.png");
    add("centre", true, 1, 1, 1);
    // The name is changed after loading, so the model still comes from floor.obj and only the
    // baker's output names lead through the linked folder.
    snprintf(floor->name, sizeof floor->name, "%s", "lnk/floor");
    cRadio* r = newBaker();
    ASSERT_EQ(r->calc(), 1);
    deleteRadio(e);
    std::vector<std::string> there;
    for (const auto& entry : fs::directory_iterator(outside)) there.push_back(entry.path().filename());
    EXPECT_EQ(there, std::vector<std::string>{"target.png"}) << "nothing written into the linked folder";
    EXPECT_EQ(bytesOf(outside / "target.png"), std::vector<uint8_t>({'o', 'u', 't', 's', 'i', 'd', 'e'}));
    EXPECT_TRUE(fs::is_symlink(dir / "centre_00_lite.png")) << "the link itself stays";
    EXPECT_TRUE(fs::exists(dir / "centre.gfx")) << "the other files are still written";
    std::error_code ignored;
    fs::remove_all(outside, ignored);
}

// ---- commands ----

class RadioCommandTest : public CommandTest {};

TEST_F(RadioCommandTest, CommandsSetTheBakerAndItsObjects) {
    // The same command is used again below with a baker present; without one it returns 0 and
    // changes nothing.
    EXPECT_EQ(run(KindRadio, "litpower", 2), 0) << "no baker: ignored";
    int slot = run(KindLoad, "cube");
    ASSERT_EQ(slot, 0);
    EXPECT_EQ(run(KindCreate, "cRad"), 1);
    cRadio* r = e->radio;
    ASSERT_NE(r, nullptr);
    r->saveMode = 0;
    EXPECT_EQ(run(KindRadio, "litpower", 2.5f), 0);
    EXPECT_FLOAT_EQ(r->litPower, 2.5f);
    // Sizes arrive as floats and the fraction is dropped, so 128.9 becomes 128.
    run(KindRadio, "lmsize", 128.9f);
    EXPECT_EQ(r->lightmapSize, 128);
    run(KindRadio, "scrsize", 32);
    EXPECT_EQ(r->sampleSize, 32);
    for (float bad : {0.0f, -5.0f, 5000.0f}) {
        run(KindRadio, "lmsize", bad);
        run(KindRadio, "scrsize", bad);
    }
    EXPECT_EQ(r->lightmapSize, 128) << "sizes outside 1 ... 4096 are refused";
    EXPECT_EQ(r->sampleSize, 32);
    // This form sets the objects that exist, whereas the forms with an "o" in the name take a slot
    // first and then the value for that one object.
    run(KindRadio, "lmangle", 90);
    EXPECT_EQ(e->objects[0]->sampleAngle, 90);
    run(KindRadio, "polydiv", 2);
    EXPECT_EQ(e->objects[0]->sampleDepth, 2);
    run(KindRadio, "lmoangle", 0, 45);
    EXPECT_EQ(e->objects[0]->sampleAngle, 45);
    run(KindRadio, "lmoangle", 7, 30);  // an empty slot: nothing
    run(KindRadio, "polyodiv", 0, 3);
    EXPECT_EQ(e->objects[0]->sampleDepth, 3);
    run(KindRadio, "darklevel", 7);
    EXPECT_EQ(r->darkLevel, 7);
    // Both names write the same field: 5 replaces the 7 that was set through the other one.
    run(KindRadio, "lowshadow", 5);
    EXPECT_EQ(r->darkLevel, 5);
    // The option is stored as 0 or 1: 0.5 counts as off, and 2 is kept as 1.
    run(KindRadio, "savemode", 0.5f);
    EXPECT_EQ(r->saveMode, 0);
    run(KindRadio, "savemode", 2);
    EXPECT_EQ(r->saveMode, 1);
    r->saveMode = 0;

    // New objects are sampled like the rest.
    EXPECT_EQ(run(KindLoad, "cube"), 1);
    // The new object gets 90 and 2 from the commands for all objects, not the 45 and 3 that were
    // given to slot 0 alone.
    EXPECT_EQ(e->objects[1]->sampleAngle, 90);
    EXPECT_EQ(e->objects[1]->sampleDepth, 2);

    // A new baker replaces the old one and starts from the defaults.
    EXPECT_EQ(run(KindCreate, "cRadio"), 1);
    // Creating the baker also resets the objects already loaded: slot 0 goes from 45 back to 120
    // and slot 1 from depth 2 to 1. The pointer r belonged to the replaced baker and must not be
    // used any more.
    EXPECT_EQ(e->radio->sampleSize, 64);
    EXPECT_EQ(e->objects[0]->sampleAngle, 120);
    EXPECT_EQ(e->objects[1]->sampleDepth, 1);
    // The new baker has a saveMode of its own, so it has to be switched off again before the
    // deletion.
    e->radio->saveMode = 0;
    EXPECT_EQ(run(KindDelete, "cRadio"), 1);
    EXPECT_EQ(e->radio, nullptr);
    EXPECT_EQ(run(KindDelete, "cRadio"), 1) << "also without a baker";
}

TEST_F(RadioCommandTest, AnUnknownNameStopsTheRunner) {
    EXPECT_EQ(run(KindCreate, "cRad"), 1);
    e->radio->saveMode = 0;
    // The capture must start before the command is drained, as the message is printed while the
    // runner works. Reading the captured text also ends the capture, so later output appears as
    // usual.
    testing::internal::CaptureStdout();
    int slot = post(KindRadio, "bogus");
    drain();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "script error\nunrecognized command: <bogus>\n");
    float r = 0;
    // The slot itself reports the stop, so whoever posted the command can learn of it without
    // reading the printed text.
    EXPECT_EQ(slotState(&producer, slot, &r), SlotStopped);
}

}  // namespace
