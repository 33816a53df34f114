// Binary model file: layout, both byte orders, version-1 upgrade, and files
// that lie about their sizes.
#include <map>

#include "test_model_helpers.h"

namespace {

const std::string kBannerText = "X86 QuorvalEngine <****wenka****>";

// One mesh "crate": a quad of 4 vertices with normals and texture coordinates,
// one part textured "brick" with 2 triangles and light-map coordinates.
struct GfxFile {
    std::vector<uint8_t> bytes;
    std::map<std::string, size_t> at;  // offset of each count field
};

GfxFile buildGfx(bool big, int version, int texCoords = 4, const std::string& meshName = "crate") {
    Bytes b;
    b.big = big;
    GfxFile f;
    b.u8(34).raw(big ? "M" : "I").raw(kBannerText).u8(uint8_t(version)).u8(0);
    f.at["meshes"] = b.b.size();
    b.i32(1).i32(0).u8(uint8_t(meshName.size())).raw(meshName);
    f.at["vertices"] = b.b.size();
    b.i32(4);
    const float pos[12] = {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0};
    for (float v : pos) b.f32(v);
    if (version >= 2)
        for (int i = 0; i < 4; ++i) b.f32(0).f32(0).f32(1);
    f.at["texcoords"] = b.b.size();
    b.i32(texCoords);
    for (int i = 0; i < texCoords; ++i) b.f32(0.25f * i).f32(1 - 0.25f * i);
    f.at["parts"] = b.b.size();
    b.i32(1).u8(5).raw("brick");
    f.at["faces"] = b.b.size();
    b.i32(2);
    f.at["indices"] = b.b.size();
    for (int i : {0, 1, 2, 0, 2, 3}) b.u16(uint16_t(i));
    if (version >= 2)
        for (int i = 0; i < 2; ++i) b.f32(0).f32(0).f32(1);
    f.at["flag"] = b.b.size();
    b.i32(1);
    for (int i = 0; i < 24; ++i) b.i32(i * 7 - 30);
    f.at["colours"] = b.b.size();
    for (float c : {0.1f, 0.2f, 0.3f, 1.0f, 0.4f, 0.5f, 0.6f, 0.75f, 0.7f, 0.8f, 0.9f, 1.0f}) b.f32(c);
    f.bytes = b.b;
    return f;
}

int readBytes(cObject& o, const std::vector<uint8_t>& bytes, TextureNames* names = nullptr) {
    return readGfxModel(&o, bytes.data(), bytes.size(), nullptr, names);
}

void patch32(std::vector<uint8_t>& b, size_t at, int32_t v) { std::memcpy(&b[at], &v, 4); }

// The smallest object of the layout table: 3 vertices, no name, one triangle.
void buildSmallObject(cObject& o) {
    o.meshCount = 1;
    o.meshes.resize(1);
    Mesh& m = o.meshes[0];
    m.vertexCount = m.texCoordCount = 3;
    m.positions = {0, 0, 0, 1, 0, 0, 0, 1, 0};
    m.normals = {0, 0, 1, 0, 0, 1, 0, 0, 1};
    m.texCoords = {0, 0, 1, 0, 0, 1};
    m.partCount = 1;
    m.parts.resize(1);
    MeshPart& p = m.parts[0];
    p.faceCount = 1;
    p.indices = {0, 1, 2};
    p.faceNormals = {0, 0, 1};
}

}  // namespace

TEST(ModelGfx, SmallObjectIs229BytesAndRoundTripsByteForByte) {
    HeadlessModel a;
    buildSmallObject(a.o);
    std::string path = modelTempPath("small.gfx");
    ASSERT_EQ(writeGfxModel(&a.o, path.c_str()), 1);
    std::vector<uint8_t> first = fileBytes(path);
    ASSERT_EQ(first.size(), 229u);

    Bytes expect;
    expect.u8(34).raw("I" + kBannerText).u8(2).u8(0).i32(1).i32(0).u8(0).i32(3);
    for (float v : a.o.meshes[0].positions) expect.f32(v);
    for (float v : a.o.meshes[0].normals) expect.f32(v);
    expect.i32(3);
    for (float v : a.o.meshes[0].texCoords) expect.f32(v);
    expect.i32(1).u8(0).i32(1).u16(0).u16(1).u16(2).f32(0).f32(0).f32(1).i32(0);
    for (int c = 0; c < 3; ++c)
        for (float v : {c == 1 ? 1.0f : 0.0f, c == 1 ? 1.0f : 0.0f, c == 1 ? 1.0f : 0.0f, 1.0f}) expect.f32(v);
    EXPECT_EQ(first, expect.b);

    HeadlessModel b;
    ASSERT_EQ(loadGfxModel(&b.o, path.c_str()), 1);
    EXPECT_STREQ(b.o.meshes[0].name, "unknow");
    std::string again = modelTempPath("small_again.gfx");
    ASSERT_EQ(writeGfxModel(&b.o, again.c_str()), 1);
    EXPECT_EQ(fileBytes(again), first);
}

TEST(ModelGfx, ReadsEveryField) {
    HeadlessModel m;
    TextureNames names;
    ASSERT_EQ(readBytes(m.o, buildGfx(false, 2).bytes, &names), 1);
    expectConsistent(m.o);
    ASSERT_EQ(m.o.meshCount, 1);
    const Mesh& mesh = m.o.meshes[0];
    EXPECT_STREQ(mesh.name, "crate");
    EXPECT_EQ(mesh.vertexCount, 4);
    EXPECT_FLOAT_EQ(mesh.positions[6], 1.0f);
    EXPECT_FLOAT_EQ(mesh.normals[2], 1.0f);
    EXPECT_FLOAT_EQ(mesh.texCoords[2], 0.25f);
    const MeshPart& p = mesh.parts[0];
    EXPECT_EQ(p.faceCount, 2);
    EXPECT_EQ(p.indices, (std::vector<uint16_t>{0, 1, 2, 0, 2, 3}));
    ASSERT_EQ(p.lightmapCoords.size(), 24u);
    EXPECT_EQ(p.lightmapCoords[23], 23 * 7 - 30);
    EXPECT_FLOAT_EQ(p.ambient[2], 0.3f);
    EXPECT_FLOAT_EQ(p.diffuse[3], 0.75f);
    EXPECT_FLOAT_EQ(p.specular[0], 0.7f);
    // No window: the texture is not loaded, but its name is kept.
    EXPECT_EQ(p.baseTexture, 0);
    EXPECT_EQ(p.lightmap, 0);
    ASSERT_EQ(names.size(), 1u);
    EXPECT_EQ(names[0], std::vector<std::string>{"brick"});
}

TEST(ModelGfx, BigEndianFileReadsLikeLittleEndian) {
    for (int version : {1, 2}) {
        HeadlessModel le, be;
        ASSERT_EQ(readBytes(le.o, buildGfx(false, version).bytes), 1);
        ASSERT_EQ(readBytes(be.o, buildGfx(true, version).bytes), 1) << version;
        const Mesh &a = le.o.meshes[0], &b = be.o.meshes[0];
        EXPECT_EQ(a.positions, b.positions);
        EXPECT_EQ(a.normals, b.normals);
        EXPECT_EQ(a.texCoords, b.texCoords);
        EXPECT_EQ(a.parts[0].indices, b.parts[0].indices);
        EXPECT_EQ(a.parts[0].faceNormals, b.parts[0].faceNormals);
        EXPECT_EQ(a.parts[0].lightmapCoords, b.parts[0].lightmapCoords);
        EXPECT_EQ(0, std::memcmp(a.parts[0].diffuse, b.parts[0].diffuse, sizeof a.parts[0].diffuse));
    }
}

TEST(ModelGfx, VersionOneIsUpgradedOnceWithAWarning) {
    std::string path = modelTempPath("old.gfx");
    ASSERT_TRUE(writeBytes(path, buildGfx(false, 1).bytes));
    HeadlessModel m;
    TextureNames names;
    testing::internal::CaptureStderr();
    ASSERT_EQ(loadModelFile(&m.o, path.c_str(), &names), 1);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("*** warning " + path + " will be updated ***"), std::string::npos) << err;

    std::vector<uint8_t> upgraded = fileBytes(path);
    ASSERT_GT(upgraded.size(), 36u);
    EXPECT_EQ(upgraded[35], 2);
    HeadlessModel again;
    TextureNames namesAgain;
    testing::internal::CaptureStderr();
    ASSERT_EQ(loadModelFile(&again.o, path.c_str(), &namesAgain), 1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(fileBytes(path), upgraded);
    // Geometry, light-map coordinates and the texture name survive the rewrite.
    EXPECT_EQ(again.o.meshes[0].positions, m.o.meshes[0].positions);
    EXPECT_EQ(again.o.meshes[0].normals, m.o.meshes[0].normals);
    EXPECT_EQ(again.o.meshes[0].parts[0].indices, m.o.meshes[0].parts[0].indices);
    EXPECT_EQ(again.o.meshes[0].parts[0].lightmapCoords, m.o.meshes[0].parts[0].lightmapCoords);
    EXPECT_EQ(namesAgain, names);
}

TEST(ModelGfx, NamesAndTextureCoordinateCounts) {
    struct Case {
        const char* what;
        int texCoords;
        std::string name;
        const char* keptName;
    } cases[] = {
        {"eleven-character name keeps 8", 4, "abcdefghijk", "abcdefgh"},
        {"empty name reads as unknow", 4, "", "unknow"},
        {"no coordinates give zero pairs", 0, "a", "a"},
        {"too few coordinates are padded", 2, "a", "a"},
    };
    for (const Case& c : cases) {
        HeadlessModel m;
        ASSERT_EQ(readBytes(m.o, buildGfx(false, 2, c.texCoords, c.name).bytes), 1) << c.what;
        expectConsistent(m.o);
        const Mesh& mesh = m.o.meshes[0];
        EXPECT_STREQ(mesh.name, c.keptName) << c.what;
        EXPECT_EQ(mesh.texCoordCount, 4) << c.what;
        for (int i = c.texCoords; i < 4; ++i) {
            EXPECT_EQ(mesh.texCoords[i * 2], 0.0f) << c.what;
            EXPECT_EQ(mesh.texCoords[i * 2 + 1], 0.0f) << c.what;
        }
    }
}

TEST(ModelGfx, EveryTruncationIsRejectedCleanly) {
    std::vector<uint8_t> full = buildGfx(false, 2).bytes;
    for (size_t n = 0; n < full.size(); ++n) {
        HeadlessModel m;
        std::vector<uint8_t> cut(full.begin(), full.begin() + ptrdiff_t(n));
        EXPECT_EQ(readBytes(m.o, cut), 0) << n;
        EXPECT_EQ(m.o.meshCount, 0) << n;
        EXPECT_TRUE(m.o.meshes.empty()) << n;
    }
}

TEST(ModelGfx, CountsAndIndicesBeyondTheDataAreRejected) {
    struct Case {
        const char* field;
        size_t extra;  // offset inside the field's data
        int32_t value;
    } cases[] = {
        {"meshes", 0, 0x7fffffff}, {"meshes", 0, -1},       {"meshes", 0, 2},
        {"vertices", 0, 0x40000000}, {"vertices", 0, -4},   {"texcoords", 0, 0x7fffffff},
        {"texcoords", 0, -1},        {"parts", 0, 1000000}, {"parts", 0, -2},
        {"faces", 0, 0x55555555},    {"faces", 0, -1},
    };
    for (const Case& c : cases) {
        GfxFile f = buildGfx(false, 2);
        patch32(f.bytes, f.at[c.field] + c.extra, c.value);
        HeadlessModel m;
        EXPECT_EQ(readBytes(m.o, f.bytes), 0) << c.field << " = " << c.value;
        EXPECT_EQ(m.o.meshCount, 0);
    }
    // A triangle naming vertex 4 of a 4-vertex mesh.
    GfxFile f = buildGfx(false, 2);
    f.bytes[f.at["indices"] + 4] = 4;
    HeadlessModel m;
    EXPECT_EQ(readBytes(m.o, f.bytes), 0);
    // A non-zero reserved byte.
    f = buildGfx(false, 2);
    f.bytes[36] = 1;
    EXPECT_EQ(readBytes(m.o, f.bytes), 0);
    // Extra bytes after the last mesh are ignored.
    f = buildGfx(false, 2);
    f.bytes.push_back(7);
    EXPECT_EQ(readBytes(m.o, f.bytes), 1);
}

TEST(ModelGfx, WriterKeepsTextureNamesAndLightmapCoordinates) {
    HeadlessModel a;
    TextureNames names;
    ASSERT_EQ(readBytes(a.o, buildGfx(false, 2).bytes, &names), 1);
    std::string path = modelTempPath("named.3ds");
    ASSERT_EQ(writeGfxModel(&a.o, path.c_str(), &names), 1);
    std::string written = modelTempPath("named.gfx");
    EXPECT_EQ(fileBytes(written), buildGfx(false, 2).bytes);
}

TEST(ModelGfx, WriterFailuresReportZero) {
    HeadlessModel a;
    buildSmallObject(a.o);
    EXPECT_EQ(writeGfxModel(&a.o, "ab"), 0);
    EXPECT_EQ(writeGfxModel(&a.o, "/nonexistent-folder/x.gfx"), 0);
    EXPECT_EQ(writeGfxModel(&a.o, nullptr), 0);
    HeadlessModel m;
    EXPECT_EQ(loadGfxModel(&m.o, "/nonexistent-folder/x.gfx"), 0);
}
