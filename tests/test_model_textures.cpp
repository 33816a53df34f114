// Model readers with a GL context: the textures a model names are loaded from
// the data folder, and the writer takes the names back from the texture table.
#include <FreeImage.h>

#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/camera.h"
#include "engine_fixture.h"
#include "gltf_builder.h"
#include "test_model_helpers.h"

namespace {

bool writePng(const std::string& path, int r, int g, int b) {
    FIBITMAP* bmp = FreeImage_Allocate(64, 64, 24);
    if (!bmp) return false;
    RGBQUAD c = {BYTE(b), BYTE(g), BYTE(r), 0};
    for (unsigned y = 0; y < 64; ++y)
        for (unsigned x = 0; x < 64; ++x) FreeImage_SetPixelColor(bmp, x, y, &c);
    bool ok = FreeImage_Save(FIF_PNG, bmp, path.c_str(), 0);
    FreeImage_Unload(bmp);
    return ok;
}

// One triangle textured `texture`, with light-map coordinates.
void buildTexturedObject(cObject& o) {
    o.meshCount = 1;
    o.meshes.resize(1);
    Mesh& m = o.meshes[0];
    m.vertexCount = m.texCoordCount = 3;
    m.positions = {0, 0, 0, 1, 0, 0, 0, 1, 0};
    m.normals.assign(9, 0.0f);
    m.texCoords.assign(6, 0.0f);
    m.partCount = 1;
    m.parts.resize(1);
    m.parts[0].faceCount = 1;
    m.parts[0].indices = {0, 1, 2};
    m.parts[0].faceNormals = {0, 0, 1};
    m.parts[0].lightmapCoords.assign(12, 1);
}

class ModelTextures : public EngineTest {
protected:
    std::string dir;
    void SetUp() override {
        EngineTest::SetUp();
        dir = modelTempPath("data/");
        mkdir(dir.c_str(), 0755);
        std::snprintf(e->dataDir, sizeof e->dataDir, "%s", dir.c_str());
        ASSERT_TRUE(writePng(dir + "qmtex.png", 200, 40, 40));
        ASSERT_TRUE(writePng(dir + "ship_00_lite.png", 90, 90, 90));
    }
};

}  // namespace

TEST_F(ModelTextures, GfxPartsGetTheirTexturesAndTheWriterNamesThem) {
    HeadlessModel src;
    buildTexturedObject(src.o);
    TextureNames names{{"qmtex"}};
    std::string path = dir + "ship.gfx";
    ASSERT_EQ(writeGfxModel(&src.o, path.c_str(), &names), 1);

    cObject o(e);
    std::snprintf(o.name, sizeof o.name, "ship");
    ASSERT_EQ(loadGfxModel(&o, path.c_str()), 1);
    const MeshPart& p = o.meshes[0].parts[0];
    ASSERT_GT(p.baseTexture, 0);
    EXPECT_STREQ(e->textures[p.baseTexture].name, "qmtex");
    EXPECT_EQ(e->textures[p.baseTexture].channels, 3);
    // The baked light map is found although the baker wrote a lower-case suffix.
    ASSERT_GT(p.lightmap, 0);
    EXPECT_EQ(strcasecmp(e->textures[p.lightmap].name, "ship_00_lite"), 0) << e->textures[p.lightmap].name;

    // Written again without a name list, the name comes from the texture table.
    std::string again = dir + "again.gfx";
    ASSERT_EQ(writeGfxModel(&o, again.c_str()), 1);
    EXPECT_EQ(fileBytes(again), fileBytes(path));
}

TEST_F(ModelTextures, UnsafeTextureNamesAreNeverOpened) {
    // An image outside the data folder, named by climbing out of it.
    ASSERT_TRUE(writePng(modelTempPath("outside.png"), 1, 2, 3));
    HeadlessModel src;
    buildTexturedObject(src.o);
    src.o.meshes[0].parts[0].lightmapCoords.clear();
    TextureNames names{{"../quorval_model_outside"}};
    std::string path = dir + "climb.gfx";
    ASSERT_EQ(writeGfxModel(&src.o, path.c_str(), &names), 1);
    cObject o(e);
    TextureNames read;
    ASSERT_EQ(loadModelFile(&o, path.c_str(), &read), 1);
    EXPECT_EQ(o.meshes[0].parts[0].baseTexture, 0);
    EXPECT_EQ(read, names);  // kept as the file gives it
}

namespace {

// A 4 x 4 square facing +z, one material "skin" mapped with `texture`.
std::vector<uint8_t> texturedSquare3ds(const std::string& texture) {
    Bytes v, map, faces, group;
    v.u16(4);
    for (float p : {-2.f, -2.f, 0.f, 2.f, -2.f, 0.f, 2.f, 2.f, 0.f, -2.f, 2.f, 0.f}) v.f32(p);
    map.u16(4);
    for (float t : {0.f, 0.f, 1.f, 0.f, 1.f, 1.f, 0.f, 1.f}) map.f32(t);
    faces.u16(2);
    for (int i : {0, 1, 2, 0, 0, 2, 3, 0}) faces.u16(uint16_t(i));
    group.cstr("skin").u16(2).u16(0).u16(1);
    Chunk3 material{0xAFFF, {}, {{0xA000, str("skin"), {}}, {0xA200, {}, {{0xA300, str(texture), {}}}}}};
    Chunk3 mesh{0x4100, {}, {{0x4110, v.b, {}}, {0x4140, map.b, {}}, {0x4120, faces.b, {{0x4130, group.b, {}}}}}};
    Chunk3 object{0x4000, str("square"), {mesh}};
    return serial({0x4D4D, {}, {{0x3D3D, {}, {material, object}}}});
}

}  // namespace

TEST_F(ModelTextures, ImportedModelsShowTheirTextureOnScreen) {
    ASSERT_TRUE(writeBytes(dir + "panel.3ds", texturedSquare3ds("QMTEX.TGA")));
    int slot = createObject(e, "panel");
    ASSERT_GE(slot, 0);
    cObject* o = e->objects[slot];
    ASSERT_EQ(o->meshCount, 1);
    auto show = [&](cObject* obj) {
        obj->position[2] = -5;
        updatePlacement(obj);
        obj->active = 1;
        obj->moved = 1;
        drawFrames(2);
        return centre();
    };
    // The name "QMTEX.TGA" loses its extension and finds qmtex.png whatever the case.
    EXPECT_TRUE(near(show(o), Rgb{200, 40, 40}, 4)) << centre();

    // Converted to the binary model file, it loads and looks the same.
    ASSERT_EQ(writeGfxModel(o, (dir + "panel.3ds").c_str()), 1);
    deleteObject(e, slot);
    std::remove((dir + "panel.3ds").c_str());
    slot = createObject(e, "panel");
    ASSERT_GE(slot, 0);
    ASSERT_EQ(e->objects[slot]->meshCount, 1);
    EXPECT_TRUE(near(show(e->objects[slot]), Rgb{200, 40, 40}, 4)) << centre();
}

namespace {

// Two 2 x 4 halves of a square facing +z: the left one in material "red",
// the right one in "painted" (textured).
const char* kSplitSquareObj =
    "mtllib square.mtl\n"
    "v -2 -2 0\nv 0 -2 0\nv 0 2 0\nv -2 2 0\nv 2 -2 0\nv 2 2 0\n"
    "vt 0 0\nvt 1 0\nvt 1 1\nvt 0 1\nvt 1 0\nvt 1 1\n"
    "usemtl red\nf 1/1 2/2 3/3\nf 1/1 3/3 4/4\n"
    "usemtl painted\nf 2/1 5/2 6/3\nf 2/1 6/3 3/4\n";

GltfMesh gltfSquare(const std::string& image) {
    GltfMesh m;
    m.positions = {-2, -2, 0, 2, -2, 0, 2, 2, 0, -2, 2, 0};
    m.uvs = {0, 1, 1, 1, 1, 0, 0, 0};
    m.indices = {0, 1, 2, 0, 2, 3};
    m.image = image;
    return m;
}

}  // namespace

TEST_F(ModelTextures, ObjMaterialsAndGltfTexturesShowOnScreen) {
    auto show = [&](const char* name) {
        int slot = createObject(e, name);
        EXPECT_GE(slot, 0) << name;
        if (slot < 0) return std::vector<Rgb>{};
        cObject* obj = e->objects[slot];
        obj->position[2] = -5;
        updatePlacement(obj);
        obj->active = 1;
        obj->moved = 1;
        drawFrames(3);
        std::vector<Rgb> seen{pixel(e->width / 2 - 12, e->height / 2), pixel(e->width / 2 + 12, e->height / 2)};
        deleteObject(e, slot);
        return seen;
    };
    // The model sits in a sub-folder: its library and texture are found beside it.
    mkdir((dir + "models").c_str(), 0755);
    mkdir((dir + "models/tex").c_str(), 0755);
    ASSERT_TRUE(writePng(dir + "models/tex/stone.png", 40, 160, 60));
    ASSERT_TRUE(writeText(dir + "models/square.obj", kSplitSquareObj));
    ASSERT_TRUE(writeText(dir + "models/square.mtl",
                          "newmtl red\nKd 0.9 0.1 0.1\n\nnewmtl painted\nKa 1 1 1\nmap_Kd -s 1 1 1 tex\\stone.png\n"));
    std::vector<Rgb> obj = show("models/square");
    ASSERT_EQ(obj.size(), 2u);
    EXPECT_TRUE(near(obj[0], Rgb{230, 26, 26}, 4)) << obj[0];
    EXPECT_TRUE(near(obj[1], Rgb{40, 160, 60}, 4)) << obj[1];

    // glTF: the image beside the file, then the same image inside the file.
    ASSERT_TRUE(writePng(dir + "models/tex/glass.png", 30, 60, 210));
    GltfMesh beside = gltfSquare("tex/glass.png");
    ASSERT_TRUE(writeBytes(dir + "models/pane.bin", gltfBuffer(beside)));
    ASSERT_TRUE(writeText(dir + "models/pane.gltf", gltfJson(beside, "pane.bin")));
    std::vector<Rgb> pane = show("models/pane");
    ASSERT_EQ(pane.size(), 2u);
    EXPECT_TRUE(near(pane[0], Rgb{30, 60, 210}, 4)) << pane[0];

    GltfMesh inside = gltfSquare("data:image/png;base64," + base64(fileBytes(dir + "models/tex/stone.png")));
    ASSERT_TRUE(writeText(dir + "sealed.gltf", gltfJson(inside, "data:application/octet-stream;base64," +
                                                                     base64(gltfBuffer(inside)))));
    std::vector<Rgb> sealed = show("sealed");
    ASSERT_EQ(sealed.size(), 2u);
    EXPECT_TRUE(near(sealed[1], Rgb{40, 160, 60}, 4)) << sealed[1];
}

TEST_F(ModelTextures, MissingOrUnsafeMaterialLibrariesKeepTheDefaultMaterial) {
    ASSERT_TRUE(writeText(modelTempPath("secret.mtl"), "newmtl red\nKd 0.9 0.1 0.1\n"));
    mkdir((dir + "sub").c_str(), 0755);
    symlink(modelTempPath("secret.mtl").c_str(), (dir + "sub/linked.mtl").c_str());
    ASSERT_TRUE(writeBytes(dir + "sub/binary.mtl", {0x89, 'P', 'N', 'G', 0, 0, 0, 1}));
    const struct {
        const char* library;
        const char* said;
    } cases[] = {
        {"nothing.mtl", "missing"},
        {"../../quorval_model_secret.mtl", "outside"},
        {"linked.mtl", "outside"},
        {"binary.mtl", "not a material library"},
    };
    for (const auto& c : cases) {
        std::string text = std::string("mtllib ") + c.library + "\n" + kSplitSquareObj;
        ASSERT_TRUE(writeText(dir + "sub/plain.obj", text));
        testing::internal::CaptureStderr();
        int slot = createObject(e, "sub/plain");
        std::string messages = testing::internal::GetCapturedStderr();
        ASSERT_GE(slot, 0);
        cObject* o = e->objects[slot];
        ASSERT_EQ(o->meshCount, 1) << c.library;
        // Two parts still, in the reader's own default colours.
        ASSERT_EQ(o->meshes[0].partCount, 2) << c.library;
        EXPECT_EQ(o->meshes[0].parts[0].diffuse[0], 0.0f) << c.library;
        EXPECT_EQ(o->meshes[0].parts[0].baseTexture, 0) << c.library;
        EXPECT_NE(messages.find(c.said), std::string::npos) << c.library << ": " << messages;
        deleteObject(e, slot);
    }
}
