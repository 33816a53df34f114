// Binary model file: layout, both byte orders, version-1 upgrade, and files
// that lie about their sizes.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <map>

#include "small_tmpfs.h"
#include "test_model_helpers.h"

namespace {

// Checks reading, writing and upgrading of .gfx models by building files and cObject records in
// memory and comparing bytes and fields. Two encoders produce input without the engine's writer:
// buildGfx gives one fixed file with the offsets of its fields, and encodeByHand turns a cObject
// into bytes in either order. The first feeds the damage tests, which patch or cut the bytes and
// expect 0 with an empty object. The second checks the writer and supplies the big-endian and
// version-1 files. Tests that go through a file use names under the shared temporary directory.
const std::string kBannerText = "X86 QuorvalEngine <****wenka****>";

// One mesh "crate": a quad of 4 vertices with normals and texture coordinates,
// one part textured "brick" with 2 triangles and light-map coordinates.
struct GfxFile {
    // Whole file image, which a test may patch before handing it to readBytes.
    std::vector<uint8_t> bytes;
    // The key "indices" marks the first triangle index rather than a count. Offsets depend on the
    // version and the name length, so tests look them up here instead of hard-coding them.
    std::map<std::string, size_t> at;  // offset of each count field
};

// Builds the file front to back and notes each offset just before the field is written. Version 1
// leaves out the vertex normals and face normals, so with the default arguments it is 48 + 24
// bytes shorter than the 385 bytes of version 2. meshName goes in uncut, and its length has to fit
// in one byte.
GfxFile buildGfx(bool big, int version, int texCoords = 4, const std::string& meshName = "crate") {
    Bytes b;
    b.big = big;
    GfxFile f;
    // The length byte 34 covers the byte-order letter and the 33 banner characters. That puts the
    // version at offset 35, the reserved byte at 36 and the mesh count at 37, positions other
    // tests use directly.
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
    // The count may differ from the 4 vertices, which is how the padding cases are made. Pair i is
    // (0.25 i, 1 - 0.25 i), so pair 1 is (0.25, 0.75).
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
    // There are 12 integers per triangle, 24 for the two. They run from -30 to 131, so a lost sign
    // or a shifted read shows up.
    for (int i = 0; i < 24; ++i) b.i32(i * 7 - 30);
    f.at["colours"] = b.b.size();
    // Four values each for ambient, diffuse and specular, in that order. Almost all differ, so
    // swapped groups are noticed.
    for (float c : {0.1f, 0.2f, 0.3f, 1.0f, 0.4f, 0.5f, 0.6f, 0.75f, 0.7f, 0.8f, 0.9f, 1.0f}) b.f32(c);
    f.bytes = b.b;
    return f;
}

// Runs the reader on bytes in memory. The result is 1 on success and 0 on refusal; names, when
// given, receives the texture name of each part.
int readBytes(cObject& o, const std::vector<uint8_t>& bytes, TextureNames* names = nullptr) {
    return readGfxModel(&o, bytes.data(), bytes.size(), nullptr, names);
}

// Copies the value in the host's own byte order, so on a little-endian host it suits files built
// with big = false. Four bytes must exist from offset at onwards.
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

// One mesh "hull" of faces + 2 vertices: a part of `faces` triangles, then a
// one-triangle part, so a wrong record size in the first shows in the second.
void buildStrip(cObject& o, int faces, bool lightmapped) {
    o.meshCount = 1;
    o.meshes.resize(1);
    Mesh& m = o.meshes[0];
    std::strcpy(m.name, "hull");
    m.vertexCount = m.texCoordCount = faces + 2;
    for (int i = 0; i < faces + 2; ++i) {
        // The integer division is intended: i / 2 and i % 2 zigzag between two rows, giving (0,0),
        // (0,1), (1,0), (1,1) for the first four vertices.
        m.positions.insert(m.positions.end(), {float(i / 2), float(i % 2), 0.5f * float(i)});
        m.normals.insert(m.normals.end(), {0.0f, 0.6f, 0.8f - 0.001f * float(i)});
        m.texCoords.insert(m.texCoords.end(), {0.125f * float(i), 1.0f - 0.25f * float(i)});
    }
    m.partCount = 2;
    m.parts.resize(2);
    for (int k = 0; k < 2; ++k) {
        MeshPart& p = m.parts[size_t(k)];
        p.faceCount = k == 0 ? faces : 1;
        for (int f = 0; f < p.faceCount; ++f) {
            p.indices.insert(p.indices.end(), {uint16_t(f), uint16_t(f + 1), uint16_t(f + 2)});
            p.faceNormals.insert(p.faceNormals.end(), {0.0f, float(f % 2), 1.0f - float(f % 2)});
            // Without this the vector stays empty, which encodeByHand writes as flag 0 with no
            // data after it. The second part starts at -50, which also exercises negative numbers.
            if (lightmapped)
                for (int c = 0; c < 12; ++c) p.lightmapCoords.push_back(f * 100 + c - 50 * k);
        }
        for (int c = 0; c < 4; ++c) {
            p.ambient[c] = 0.1f * float(c + k);
            p.diffuse[c] = 0.2f * float(c) + 0.05f;
            p.specular[c] = 0.3f - 0.05f * float(c);
        }
    }
}

// The layout written out field by field in either byte order, apart from
// the engine's writer.
std::vector<uint8_t> encodeByHand(const cObject& o, const TextureNames& names, bool big, int version = 2) {
    Bytes b;
    b.big = big;
    b.u8(34).raw(big ? "M" : "I").raw(kBannerText).u8(uint8_t(version)).u8(0).i32(o.meshCount);
    for (int i = 0; i < o.meshCount; ++i) {
        const Mesh& m = o.meshes[size_t(i)];
        b.i32(i).u8(uint8_t(std::strlen(m.name))).raw(m.name).i32(m.vertexCount);
        for (float v : m.positions) b.f32(v);
        if (version >= 2)
            for (float v : m.normals) b.f32(v);
        b.i32(m.texCoordCount);
        for (float v : m.texCoords) b.f32(v);
        b.i32(m.partCount);
        for (int k = 0; k < m.partCount; ++k) {
            const MeshPart& p = m.parts[size_t(k)];
            const std::string& t = names[size_t(i)][size_t(k)];
            b.u8(uint8_t(t.size())).raw(t).i32(p.faceCount);
            for (uint16_t v : p.indices) b.u16(v);
            if (version >= 2)
                for (float v : p.faceNormals) b.f32(v);
            // The flag is a full 32-bit integer, and the coordinates follow only when it is 1.
            b.i32(p.lightmapCoords.empty() ? 0 : 1);
            for (int32_t v : p.lightmapCoords) b.i32(v);
            for (const float* c : {p.ambient, p.diffuse, p.specular})
                for (int k2 = 0; k2 < 4; ++k2) b.f32(c[k2]);
        }
    }
    return b.b;
}

// Compares exactly, without a float tolerance, because the format stores the 32 bits of each float
// unchanged. The counts use ASSERT since the loops index b by the sizes of a's vectors. A failed
// ASSERT leaves only this helper, and the calling test goes on.
void expectSameModel(const cObject& a, const cObject& b, const std::string& what) {
    ASSERT_EQ(a.meshCount, b.meshCount) << what;
    for (size_t i = 0; i < a.meshes.size(); ++i) {
        const Mesh &x = a.meshes[i], &y = b.meshes[i];
        EXPECT_STREQ(x.name, y.name) << what;
        EXPECT_EQ(x.vertexCount, y.vertexCount) << what;
        EXPECT_EQ(x.texCoordCount, y.texCoordCount) << what;
        EXPECT_EQ(x.positions, y.positions) << what;
        EXPECT_EQ(x.normals, y.normals) << what;
        EXPECT_EQ(x.texCoords, y.texCoords) << what;
        ASSERT_EQ(x.partCount, y.partCount) << what;
        for (size_t k = 0; k < x.parts.size(); ++k) {
            const MeshPart &p = x.parts[k], &q = y.parts[k];
            EXPECT_EQ(p.faceCount, q.faceCount) << what << " part " << k;
            EXPECT_EQ(p.indices, q.indices) << what << " part " << k;
            EXPECT_EQ(p.faceNormals, q.faceNormals) << what << " part " << k;
            EXPECT_EQ(p.lightmapCoords, q.lightmapCoords) << what << " part " << k;
            EXPECT_EQ(0, std::memcmp(p.ambient, q.ambient, sizeof p.ambient)) << what << " part " << k;
            EXPECT_EQ(0, std::memcmp(p.diffuse, q.diffuse, sizeof p.diffuse)) << what << " part " << k;
            EXPECT_EQ(0, std::memcmp(p.specular, q.specular, sizeof p.specular)) << what << " part " << k;
        }
    }
}

}  // namespace

TEST(ModelGfx, RoundTripOfEveryPartSizeLightmapAndByteOrder) {
    // One mesh with two parts, the second untextured, to match what buildStrip creates.
    const TextureNames names{{"plate", ""}};
    for (int faces : {1, 2, 3, 100})
        for (bool lightmapped : {false, true}) {
            std::string what = std::to_string(faces) + " faces" + (lightmapped ? " with light-map coordinates" : "");
            HeadlessModel src;
            buildStrip(src.o, faces, lightmapped);
            std::vector<uint8_t> written = encodeGfxModel(&src.o, &names);
            // Checking against the separate encoder matters: a writer and reader sharing the same
            // layout mistake would still pass a plain round trip.
            EXPECT_EQ(written, encodeByHand(src.o, names, false)) << what;
            for (bool big : {false, true}) {
                // The engine's writer produces little-endian output, so the big-endian input has
                // to come from encodeByHand.
                std::vector<uint8_t> bytes = big ? encodeByHand(src.o, names, true) : written;
                HeadlessModel back;
                TextureNames backNames;
                ASSERT_EQ(readBytes(back.o, bytes, &backNames), 1) << what << (big ? " big-endian" : "");
                expectSameModel(src.o, back.o, what + (big ? " big-endian" : ""));
                EXPECT_EQ(backNames, names) << what;
            }
            // And through a file on disk.
            std::string path = modelTempPath("strip.gfx");
            ASSERT_EQ(writeGfxModel(&src.o, path.c_str(), &names), 1);
            HeadlessModel disk;
            ASSERT_EQ(loadGfxModel(&disk.o, path.c_str()), 1) << what;
            expectSameModel(src.o, disk.o, what + " on disk");
        }
}

TEST(ModelGfx, NonFiniteValuesAreRefused) {
    struct Case {
        const char* field;
        // A plain function pointer is enough because the lambdas capture nothing. Each returns the
        // address of one float inside the object, valid until that vector is resized.
        float* (*at)(cObject&);
    } cases[] = {
        {"position", [](cObject& o) { return &o.meshes[0].positions[4]; }},
        {"normal", [](cObject& o) { return &o.meshes[0].normals[0]; }},
        {"texture coordinate", [](cObject& o) { return &o.meshes[0].texCoords[5]; }},
        {"face normal", [](cObject& o) { return &o.meshes[0].parts[1].faceNormals[2]; }},
    };
    const TextureNames names{{"", ""}};
    for (const Case& c : cases)
        for (float bad : {NAN, INFINITY, -INFINITY}) {
            HeadlessModel src;
            // Three faces give 5 vertices and a second part, so positions[4], texCoords[5] and
            // parts[1].faceNormals[2] all exist.
            buildStrip(src.o, 3, false);
            *c.at(src.o) = bad;
            HeadlessModel back;
            // GoogleTest allows one stderr capture at a time, so each CaptureStderr must be paired
            // with GetCapturedStderr before the next one starts.
            testing::internal::CaptureStderr();
            EXPECT_EQ(readBytes(back.o, encodeGfxModel(&src.o, &names)), 0) << c.field << " " << bad;
            std::string err = testing::internal::GetCapturedStderr();
            // The message must name the field that was spoiled, which proves the refusal came from
            // that check and not from another one.
            EXPECT_NE(err.find(std::string("non-finite ") + c.field), std::string::npos) << err;
            EXPECT_TRUE(back.o.meshes.empty());
        }
}

TEST(ModelGfx, EmptyMeshesCannotClaimMemoryBeyondTheBound) {
    // 17 bytes of file per empty mesh, far more as a mesh record.
    auto emptyMeshes = [](int n) {
        Bytes b;
        b.u8(34).raw("I" + kBannerText).u8(2).u8(0).i32(n);
        // Per mesh: index 4 bytes, name length 1, then vertex, texture coordinate and part counts
        // of 4 each, 17 in all. A million meshes thus make a genuine file of about 17 MB whose
        // counts are all backed by data, so only a limit on memory can refuse it.
        for (int i = 0; i < n; ++i) b.i32(i).u8(0).i32(0).i32(0).i32(0);
        return b.b;
    };
    HeadlessModel m;
    testing::internal::CaptureStderr();
    EXPECT_EQ(readBytes(m.o, emptyMeshes(1000000)), 0);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("more memory"), std::string::npos);
    EXPECT_TRUE(m.o.meshes.empty());
    // The same object is loaded again after the refusal, so a failed read must leave it usable. A
    // thousand empty meshes stay within the bound.
    ASSERT_EQ(readBytes(m.o, emptyMeshes(1000)), 1);
    EXPECT_EQ(m.o.meshCount, 1000);
}

TEST(ModelGfx, SmallObjectIs229BytesAndRoundTripsByteForByte) {
    HeadlessModel a;
    buildSmallObject(a.o);
    std::string path = modelTempPath("small.gfx");
    ASSERT_EQ(writeGfxModel(&a.o, path.c_str()), 1);
    std::vector<uint8_t> first = fileBytes(path);
    // Header and mesh count take 41 bytes; index, empty name and vertex count 9; positions and
    // normals 36 each; texture coordinates 4 + 24; part count 4; texture name 1; face count 4;
    // indices 6; face normal 12; flag 4; colours 48. The sum is 229.
    ASSERT_EQ(first.size(), 229u);

    Bytes expect;
    expect.u8(34).raw("I" + kBannerText).u8(2).u8(0).i32(1).i32(0).u8(0).i32(3);
    for (float v : a.o.meshes[0].positions) expect.f32(v);
    for (float v : a.o.meshes[0].normals) expect.f32(v);
    expect.i32(3);
    for (float v : a.o.meshes[0].texCoords) expect.f32(v);
    expect.i32(1).u8(0).i32(1).u16(0).u16(1).u16(2).f32(0).f32(0).f32(1).i32(0);
    // The default colours: ambient and specular are (0, 0, 0, 1), and diffuse, where c is 1, is
    // (1, 1, 1, 1).
    for (int c = 0; c < 3; ++c)
        for (float v : {c == 1 ? 1.0f : 0.0f, c == 1 ? 1.0f : 0.0f, c == 1 ? 1.0f : 0.0f, 1.0f}) expect.f32(v);
    EXPECT_EQ(first, expect.b);

    HeadlessModel b;
    ASSERT_EQ(loadGfxModel(&b.o, path.c_str()), 1);
    // The empty name turns into this placeholder on loading. The writer has to store the
    // placeholder as an empty name again, or the second file would be longer than the first.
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
    // Element 6 is the x of vertex 2, which is (1, 1, 0). Likewise texCoords[2] below is the first
    // value of pair 1.
    EXPECT_FLOAT_EQ(mesh.positions[6], 1.0f);
    EXPECT_FLOAT_EQ(mesh.normals[2], 1.0f);
    EXPECT_FLOAT_EQ(mesh.texCoords[2], 0.25f);
    const MeshPart& p = mesh.parts[0];
    EXPECT_EQ(p.faceCount, 2);
    EXPECT_EQ(p.indices, (std::vector<uint16_t>{0, 1, 2, 0, 2, 3}));
    ASSERT_EQ(p.lightmapCoords.size(), 24u);
    // The last coordinate, 131, is right only if all 24 were read from the correct offset.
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
    // Version 1 stores no normals, so for it the comparison covers whatever the reader puts in
    // their place.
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
    ASSERT_EQ(loadModelFile(&m.o, path.c_str(), &names, true), 1);
    std::string err = testing::internal::GetCapturedStderr();
    // The warning must contain the path, so the user knows which file on disk is about to change.
    EXPECT_NE(err.find("*** warning " + path + " will be updated ***"), std::string::npos) << err;

    std::vector<uint8_t> upgraded = fileBytes(path);
    ASSERT_GT(upgraded.size(), 36u);
    // Offset 35 is the version byte; the size check above keeps this index in range.
    EXPECT_EQ(upgraded[35], 2);
    HeadlessModel again;
    TextureNames namesAgain;
    testing::internal::CaptureStderr();
    ASSERT_EQ(loadModelFile(&again.o, path.c_str(), &namesAgain, true), 1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    // The second load must be silent and leave every byte alone, which shows the upgrade does not
    // repeat itself.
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
        // The file holds the full eleven characters, so the reader must step over the three it
        // drops; otherwise the vertex count would be read from the middle of the name.
        ASSERT_EQ(readBytes(m.o, buildGfx(false, 2, c.texCoords, c.name).bytes), 1) << c.what;
        expectConsistent(m.o);
        const Mesh& mesh = m.o.meshes[0];
        EXPECT_STREQ(mesh.name, c.keptName) << c.what;
        EXPECT_EQ(mesh.texCoordCount, 4) << c.what;
        // Checks only the pairs the file did not supply. With 2 in the file, pairs 2 and 3 must be
        // zero; with 4 the loop does not run.
        for (int i = c.texCoords; i < 4; ++i) {
            EXPECT_EQ(mesh.texCoords[i * 2], 0.0f) << c.what;
            EXPECT_EQ(mesh.texCoords[i * 2 + 1], 0.0f) << c.what;
        }
    }
}

TEST(ModelGfx, EveryTruncationIsRejectedCleanly) {
    std::vector<uint8_t> full = buildGfx(false, 2).bytes;
    // Tries each prefix from 0 to 384 bytes of the 385-byte file, so the data ends once inside or
    // just before each field.
    for (size_t n = 0; n < full.size(); ++n) {
        HeadlessModel m;
        std::vector<uint8_t> cut(full.begin(), full.begin() + ptrdiff_t(n));
        EXPECT_EQ(readBytes(m.o, cut), 0) << n;
        EXPECT_EQ(m.o.meshCount, 0) << n;
        EXPECT_TRUE(m.o.meshes.empty()) << n;
    }
}

TEST(ModelGfx, CountsAndIndicesBeyondTheDataAreRejected) {
    // The large values are chosen so that size arithmetic in 32 bits would wrap: 0x40000000
    // vertices of 12 bytes come to 0 modulo 2^32, and 0x55555555 faces times 3 indices gives
    // 0xffffffff, or -1 when signed. Small lies such as 2 meshes fail only because the data runs
    // out.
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
        // Overwrites only the count; the data behind it keeps its true length, so the file claims
        // more than it holds.
        patch32(f.bytes, f.at[c.field] + c.extra, c.value);
        HeadlessModel m;
        EXPECT_EQ(readBytes(m.o, f.bytes), 0) << c.field << " = " << c.value;
        EXPECT_EQ(m.o.meshCount, 0);
    }
    // A triangle naming vertex 4 of a 4-vertex mesh.
    GfxFile f = buildGfx(false, 2);
    // Two bytes per index make offset 4 the low byte of the third one, turning the first triangle
    // from 0, 1, 2 into 0, 1, 4. The highest valid index is 3.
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
    // The writer was given a .3ds path, yet the result is expected under .gfx: it swaps the
    // extension, so the path passed in is not the one to open.
    std::string written = modelTempPath("named.gfx");
    EXPECT_EQ(fileBytes(written), buildGfx(false, 2).bytes);
}

TEST(ModelGfx, WriterFailuresReportZero) {
    HeadlessModel a;
    buildSmallObject(a.o);
    // Too short to hold a name with a three-letter extension. This, an unreachable folder and a
    // null path must all give 0 rather than crash.
    EXPECT_EQ(writeGfxModel(&a.o, "ab"), 0);
    EXPECT_EQ(writeGfxModel(&a.o, "/nonexistent-folder/x.gfx"), 0);
    EXPECT_EQ(writeGfxModel(&a.o, nullptr), 0);
    HeadlessModel m;
    EXPECT_EQ(loadGfxModel(&m.o, "/nonexistent-folder/x.gfx"), 0);
}

TEST(ModelGfx, VersionOneOfManyFacesLoadsAgainAfterItsUpgrade) {
    HeadlessModel src;
    buildStrip(src.o, 100, false);
    const TextureNames names{{"plate", ""}};
    std::string path = modelTempPath("old_strip.gfx");
    // Big-endian and version 1 together, so the upgrade has to handle both differences at once.
    ASSERT_TRUE(writeBytes(path, encodeByHand(src.o, names, true, 1)));
    // Pass 0 reads the old file and rewrites it in place; pass 1 reads what that rewrite left on
    // disk. The warning may appear only in pass 0.
    for (int pass = 0; pass < 2; ++pass) {
        HeadlessModel m;
        testing::internal::CaptureStderr();
        ASSERT_EQ(loadGfxModel(&m.o, path.c_str()), 1) << "pass " << pass;
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(err.find("will be updated") != std::string::npos, pass == 0) << err;
        EXPECT_EQ(m.o.meshes[0].parts[0].faceCount, 100);
        EXPECT_EQ(m.o.meshes[0].positions, src.o.meshes[0].positions);
        // The second part sits behind 100 triangles and, after the upgrade, their 1200 bytes of
        // face normals. Any wrong size in the first part would shift these indices.
        EXPECT_EQ(m.o.meshes[0].parts[1].indices, src.o.meshes[0].parts[1].indices);
    }
    EXPECT_EQ(fileBytes(path)[35], 2);
}

TEST(ModelGfx, AFailedUpgradeLeavesTheOldFileReadable) {
    HeadlessModel src;
    buildStrip(src.o, 3, false);
    const TextureNames names{{"", ""}};
    const std::vector<uint8_t> old = encodeByHand(src.o, names, false, 1);
    struct Case {
        const char* what;
        // With 2 inodes, the folder itself takes one and old.gfx the other, so the old file fits
        // but a second file does not.
        int kilobytes, inodes;  // 0: a folder of the usual temporary directory
        // Puts the folder into its failing state and tells whether that worked. disk is null for
        // the case that uses no small disk, so only lambdas of disk cases may use it.
        bool (*prepare)(const std::string& dir, const SmallTmpfs* disk);
    } cases[] = {
        // Every write fails as on a full disk; the old file is already there.
        {"full disk", 256, 0, [](const std::string&, const SmallTmpfs* d) { return d->fill(); }},
        // The copy cannot even be created: no inode left for it.
        {"no room for the copy", 256, 2, [](const std::string&, const SmallTmpfs*) { return true; }},
        // A folder without write permission (not binding for root).
        {"read-only folder", 0, 0, [](const std::string& d, const SmallTmpfs*) { return chmod(d.c_str(), 0555) == 0; }},
    };
    for (const Case& c : cases) {
        std::unique_ptr<SmallTmpfs> disk;
        std::string dir = modelTempPath("upgrade_dir/");
        if (c.kilobytes > 0) {
            disk = std::make_unique<SmallTmpfs>("upgrade", c.kilobytes, c.inodes);
            // Mounting may not be permitted where the tests run, so the case is reported and
            // skipped instead of failing.
            if (!disk->mounted) {
                std::printf("skipping the %s case: %s\n", c.what, disk->why.c_str());
                continue;
            }
            dir = disk->dir;
        }
        std::string path = dir + "old.gfx";
        // The folder may already exist, as a mount point or from an earlier run, and then mkdir
        // does nothing. The chmod that follows restores write permission in that event.
        mkdir(dir.c_str(), 0755);
        chmod(dir.c_str(), 0755);
        // The old file must be written before prepare runs, because afterwards the disk is full or
        // the folder is closed to writing.
        ASSERT_TRUE(writeBytes(path, old));
        ASSERT_TRUE(c.prepare(dir, disk.get())) << c.what;
        // Root ignores the missing write permission, so the upgrade would succeed and there would
        // be no failure to observe. Permissions are restored before moving on.
        if (std::string(c.what) == "read-only folder" && geteuid() == 0) {
            chmod(dir.c_str(), 0755);
            continue;
        }
        HeadlessModel m;
        testing::internal::CaptureStderr();
        // Loading still succeeds: the model was read in full, and only the rewrite on disk failed.
        EXPECT_EQ(loadGfxModel(&m.o, path.c_str()), 1) << c.what;
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_NE(err.find("left as it was"), std::string::npos) << c.what << ": " << err;
        // Write permission returns before the checks, so a later run can put old.gfx here again.
        chmod(dir.c_str(), 0755);
        EXPECT_EQ(fileBytes(path), old) << c.what;
        std::vector<std::string> left;
        for (const auto& entry : std::filesystem::directory_iterator(dir)) left.push_back(entry.path().filename());
        // Directory iteration has no defined order, so the names are sorted before comparing.
        std::sort(left.begin(), left.end());
        std::vector<std::string> expected{"old.gfx"};
        // Filling the disk leaves a file of its own. It goes in front because "filler" sorts
        // before "old.gfx".
        if (disk && c.inodes == 0) expected.insert(expected.begin(), "filler");
        EXPECT_EQ(left, expected) << c.what << ": no temporary file stays behind";
        HeadlessModel again;
        testing::internal::CaptureStderr();
        EXPECT_EQ(loadGfxModel(&again.o, path.c_str()), 1) << c.what;
        // The text is dropped on purpose, but the call is still needed to end the capture before
        // the next case starts one.
        testing::internal::GetCapturedStderr();
        EXPECT_EQ(again.o.meshes[0].positions, src.o.meshes[0].positions) << c.what;
    }
}
