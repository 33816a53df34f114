// 3DS importer: chunk walk, materials and their colour and transparency
// rules, groups, name caps, and files that lie about their sizes.
#include <algorithm>
#include <array>
#include <cmath>

#include "test_model_helpers.h"

namespace {

// Builds 3DS files in memory as trees of chunks, runs them through the importer and checks the
// meshes, parts and names that come out. A Chunk3 holds an id, its own data and its child chunks;
// the small builders make one kind each, object and file nest them, and serial turns the tree into
// bytes. The read helper passes those bytes to read3dsModel, which returns 1 on success and 0 on
// refusal. Groups refer to materials by name and to faces by index, so a test must keep these in
// step unless the mismatch is what it checks.
Chunk3 rgb(uint16_t id, uint8_t r, uint8_t g, uint8_t b) { return {id, {}, {{0x0011, {r, g, b}, {}}}}; }

// A negative percent leaves out the child chunk, which gives a transparency chunk with no value in
// it.
Chunk3 transparencyChunk(int percent) {
    if (percent < 0) return {0xA050, {}, {}};
    return {0xA050, {}, {{0x0030, Bytes().u16(uint16_t(percent)).b, {}}}};
}

Chunk3 textureChunk(const std::string& file) { return {0xA200, {}, {{0xA300, str(file), {}}}}; }

// The name comes first and the extra chunks follow in the order given.
Chunk3 material(const std::string& name, std::vector<Chunk3> extra = {}) {
    Chunk3 m{0xAFFF, {}, {{0xA000, str(name), {}}}};
    for (Chunk3& c : extra) m.kids.push_back(c);
    return m;
}

// Vertex i lies at (i, i % 2, -i), so a test can tell from a position which vertex it came from:
// vertex 5 is (5, 1, -5).
Chunk3 vertexList(int n) {
    Bytes b;
    b.u16(uint16_t(n));
    for (int i = 0; i < n; ++i) b.f32(float(i)).f32(float(i % 2)).f32(-float(i));
    return {0x4110, b.b, {}};
}

// Pair i is (0.5 + i, 0.25). The count is independent of the vertex list, so a test can supply too
// few or too many pairs.
Chunk3 mapping(int n) {
    Bytes b;
    b.u16(uint16_t(n));
    for (int i = 0; i < n; ++i) b.f32(0.5f + i).f32(0.25f);
    return {0x4140, b.b, {}};
}

// The data is the material name with its end byte, a 16-bit count, then indices into the face list
// of the same mesh.
Chunk3 group(const std::string& name, std::vector<uint16_t> faces) {
    Bytes b;
    b.cstr(name).u16(uint16_t(faces.size()));
    for (uint16_t f : faces) b.u16(f);
    return {0x4130, b.b, {}};
}

// Faces (a, b, c) with the groups nested inside the face list, as 3DS files have them.
Chunk3 faceList(const std::vector<std::array<uint16_t, 3>>& faces, std::vector<Chunk3> groups) {
    Bytes b;
    b.u16(uint16_t(faces.size()));
    // The fourth value of a face is its flags word, not a vertex index; 7 would be out of range as
    // an index in the three-vertex meshes.
    for (auto& f : faces) b.u16(f[0]).u16(f[1]).u16(f[2]).u16(7);
    return {0x4120, b.b, groups};
}

Chunk3 object(const std::string& name, std::vector<Chunk3> meshKids) {
    // The 0x4600 chunk is a sibling of the mesh with arbitrary data, which the reader has to step
    // over by its length.
    return {0x4000, str(name), {{0x4100, {}, meshKids}, {0x4600, {1, 2, 3, 4}, {}}}};
}

std::vector<uint8_t> file(std::vector<Chunk3> editorKids) {
    // The 0xB000 chunk comes last and takes 9 bytes, a 6-byte header and 3 of data. The truncation
    // test relies on both facts.
    Chunk3 main{0x4D4D, {}, {{0x0002, Bytes().i32(3).b, {}}, {0x3D3D, {}, editorKids}, {0xB000, {9, 9, 9}, {}}}};
    return serial(main);
}

const std::vector<std::array<uint16_t, 3>> kFourFaces = {{0, 1, 2}, {0, 2, 3}, {4, 5, 6}, {4, 6, 7}};

// A box-ish mesh of 8 vertices with two material groups.
std::vector<uint8_t> twoGroupFile() {
    // The groups stand in the opposite order to the materials, and "tex" lists face 3 before face
    // 1, so the result shows whose order is followed. Face 2 is in no group and must not be drawn.
    return file({material("red", {rgb(0xA020, 255, 0, 0), rgb(0xA030, 0, 0, 51)}),
                 material("tex", {rgb(0xA020, 0, 255, 0), textureChunk("wood.jpg"), transparencyChunk(50)}),
                 object("box", {vertexList(8), mapping(8), faceList(kFourFaces, {group("tex", {3, 1}), group("red", {0})}),
                                {0x4160, std::vector<uint8_t>(48, 0), {}}})});
}

int read(cObject& o, const std::vector<uint8_t>& bytes, TextureNames* names = nullptr) {
    return read3dsModel(&o, bytes.data(), bytes.size(), names);
}

}  // namespace

TEST(Model3ds, GroupsBecomePartsInFileOrder) {
    HeadlessModel m;
    TextureNames names;
    ASSERT_EQ(read(m.o, twoGroupFile(), &names), 1);
    expectConsistent(m.o);
    ASSERT_EQ(m.o.meshCount, 1);
    const Mesh& mesh = m.o.meshes[0];
    EXPECT_STREQ(mesh.name, "box");
    EXPECT_EQ(mesh.vertexCount, 8);
    // Index 17 is the z of vertex 5; index 6 below is the u of vertex 3, which is 0.5 + 3.
    EXPECT_FLOAT_EQ(mesh.positions[3 * 5 + 2], -5.0f);
    EXPECT_FLOAT_EQ(mesh.texCoords[2 * 3], 3.5f);
    ASSERT_EQ(mesh.partCount, 2);
    // Group "tex" names faces 3 and 1, so the corners of face 3 (4, 6, 7) come before those of
    // face 1 (0, 2, 3).
    EXPECT_EQ(mesh.parts[0].indices, (std::vector<uint16_t>{4, 6, 7, 0, 2, 3}));
    EXPECT_EQ(mesh.parts[1].indices, (std::vector<uint16_t>{0, 1, 2}));
    // Colours with the material alpha in every fourth component.
    const MeshPart& tex = mesh.parts[0];
    EXPECT_FLOAT_EQ(tex.diffuse[1], 1.0f);
    EXPECT_FLOAT_EQ(tex.diffuse[3], 0.5f);
    EXPECT_FLOAT_EQ(tex.ambient[3], 0.5f);
    const MeshPart& red = mesh.parts[1];
    EXPECT_FLOAT_EQ(red.diffuse[0], 1.0f);
    EXPECT_FLOAT_EQ(red.diffuse[1], 0.0f);
    // A colour byte is divided by 255: 51 / 255 = 0.2.
    EXPECT_FLOAT_EQ(red.specular[2], 0.2f);
    // This material has no transparency chunk, which leaves it opaque.
    EXPECT_FLOAT_EQ(red.diffuse[3], 1.0f);
    EXPECT_EQ(red.ambient[0], 0.0f);
    // Without a window no image is loaded; the bare texture name is kept.
    EXPECT_EQ(tex.baseTexture, 0);
    // The list holds one entry per mesh with one name per part. The extension is dropped, and the
    // untextured part keeps an empty name so that positions still match the parts.
    EXPECT_EQ(names, (TextureNames{{"wood", ""}}));
}

// The percentage ends up as the alpha itself: 50 gives 0.5 and 1 gives 0.01. Both ends of the
// scale, 0 and 100, give an opaque part, and a chunk without a value gives 0.1.
TEST(Model3ds, TransparencyRules) {
    struct Case {
        int percent;  // -1: chunk without a percentage
        float alpha;
    } cases[] = {{0, 1.0f}, {50, 0.5f}, {100, 1.0f}, {-1, 0.1f}, {1, 0.01f}};
    for (const Case& c : cases) {
        HeadlessModel m;
        auto bytes = file({material("m", {rgb(0xA020, 10, 20, 30), transparencyChunk(c.percent)}),
                           object("o", {vertexList(3), faceList({{0, 1, 2}}, {group("m", {0})})})});
        ASSERT_EQ(read(m.o, bytes), 1) << c.percent;
        EXPECT_FLOAT_EQ(m.o.meshes[0].parts[0].diffuse[3], c.alpha) << c.percent;
    }
}

TEST(Model3ds, BlackOrMissingColoursImportWhite) {
    // Explicit black and no colour at all must lead to the same result.
    std::vector<Chunk3> materials[] = {
        {material("m", {rgb(0xA020, 0, 0, 0), rgb(0xA030, 0, 0, 0)})},
        {material("m")},
    };
    for (auto& mats : materials) {
        HeadlessModel m;
        std::vector<Chunk3> kids = mats;
        kids.push_back(object("o", {vertexList(3), faceList({{0, 1, 2}}, {group("m", {0})})}));
        ASSERT_EQ(read(m.o, file(kids)), 1);
        const MeshPart& p = m.o.meshes[0].parts[0];
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(p.diffuse[i], 1.0f);
            EXPECT_EQ(p.ambient[i], 0.0f);
        }
    }
    // One coloured material anywhere keeps a black one black.
    HeadlessModel m;
    // A single step of blue (1 of 255) is enough, even though no group uses the material "lit".
    ASSERT_EQ(read(m.o, file({material("black", {rgb(0xA020, 0, 0, 0)}), material("lit", {rgb(0xA020, 0, 0, 1)}),
                              object("o", {vertexList(3), faceList({{0, 1, 2}}, {group("black", {0})})})})),
              1);
    EXPECT_EQ(m.o.meshes[0].parts[0].diffuse[0], 0.0f);
}

TEST(Model3ds, NameCapsKeepTheRestOfTheFileAligned) {
    // The names are longer than the reader keeps, but it must still consume them whole. Stopping
    // at the cap would read the leftover letters as the next field, and the second object would be
    // lost.
    std::string longMaterial(100, 'm');
    HeadlessModel m;
    TextureNames names;
    auto bytes = file({material(longMaterial, {textureChunk(std::string(90, 't') + ".png")}),
                       object("averyveryverylongobjectname", {vertexList(3), faceList({{0, 1, 2}}, {group(longMaterial, {0})})}),
                       object("tenletters", {vertexList(3), faceList({{0, 1, 2}}, {group(longMaterial, {0})})})});
    ASSERT_EQ(read(m.o, bytes, &names), 1);
    ASSERT_EQ(m.o.meshCount, 2);
    // Object names keep 7 characters.
    EXPECT_STREQ(m.o.meshes[0].name, "averyve");
    EXPECT_STREQ(m.o.meshes[1].name, "tenlett");
    // The group's 100-character name and the material's both keep 79: they still match.
    EXPECT_EQ(m.o.meshes[0].partCount, 1);
    EXPECT_EQ(names[0][0], std::string(79, 't'));
}

TEST(Model3ds, TextureCoordinatesPerVertex) {
    struct Case {
        int mapped;
    } cases[] = {{0}, {3}, {8}, {10}};
    for (const Case& c : cases) {
        HeadlessModel m;
        std::vector<Chunk3> kids = {vertexList(8), faceList(kFourFaces, {group("m", {0})})};
        // The mapping follows the face list here, while twoGroupFile puts it before; the reader
        // has to accept both orders.
        if (c.mapped) kids.push_back(mapping(c.mapped));
        ASSERT_EQ(read(m.o, file({material("m"), object("o", kids)})), 1);
        expectConsistent(m.o);
        const Mesh& mesh = m.o.meshes[0];
        // There is at least one pair per vertex, and surplus pairs are kept: 3 mapped gives 8, 10
        // mapped gives 10.
        EXPECT_EQ(mesh.texCoordCount, std::max(8, c.mapped));
        // Vertices past the end of the mapping get zeros, so with 3 pairs the vertices 3 to 7 are
        // checked.
        for (int i = c.mapped; i < 8; ++i) EXPECT_EQ(mesh.texCoords[i * 2], 0.0f) << c.mapped;
    }
}

TEST(Model3ds, GroupsThatGiveNoPart) {
    HeadlessModel m;
    // One group names an unknown material and one has no faces, so only the third yields a part,
    // from face 2. The object "bare" has faces but no groups: its vertices are imported with no
    // part to draw.
    ASSERT_EQ(read(m.o, file({material("m"), object("o", {vertexList(8), faceList(kFourFaces, {group("nomatch", {0}), group("m", {}), group("m", {2})})}),
                              object("bare", {vertexList(3), faceList({{0, 1, 2}}, {})})})),
              1);
    ASSERT_EQ(m.o.meshCount, 2);
    ASSERT_EQ(m.o.meshes[0].partCount, 1);
    EXPECT_EQ(m.o.meshes[0].parts[0].indices, (std::vector<uint16_t>{4, 5, 6}));
    EXPECT_EQ(m.o.meshes[1].partCount, 0);
    EXPECT_EQ(m.o.meshes[1].vertexCount, 3);
}

TEST(Model3ds, MalformedFilesAreRejected) {
    std::vector<uint8_t> notMain = serial({0x3D3D, {}, {}});
    std::vector<uint8_t> shortChunk = file({material("m")});
    // The main chunk's header takes bytes 0 to 5. The sub-chunk's id follows in bytes 6 and 7, and
    // its 4-byte length starts at byte 8.
    shortChunk[6 + 2] = 3;  // the first sub-chunk claims 3 bytes, less than its own header
    shortChunk[6 + 3] = shortChunk[6 + 4] = shortChunk[6 + 5] = 0;
    // The last two cases are off by just one: face 1 of a one-face list, and vertex 3 of a
    // three-vertex list.
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"not a main chunk", notMain},
        {"empty file", {}},
        {"chunk shorter than its header", shortChunk},
        {"group names a face beyond the list",
         file({material("m"), object("o", {vertexList(3), faceList({{0, 1, 2}}, {group("m", {1})})})})},
        {"face names a vertex beyond the list",
         file({material("m"), object("o", {vertexList(3), faceList({{0, 1, 3}}, {group("m", {0})})})})},
    };
    for (const Case& c : cases) {
        HeadlessModel m;
        EXPECT_EQ(read(m.o, c.bytes), 0) << c.what;
        // A refusal leaves the object empty, with no meshes from the part of the file that did
        // parse.
        EXPECT_EQ(m.o.meshCount, 0) << c.what;
        EXPECT_TRUE(m.o.meshes.empty()) << c.what;
    }
}

TEST(Model3ds, TruncationsAreRejectedUnlessOnlyTheKeyframesAreCut) {
    std::vector<uint8_t> full = twoGroupFile();
    const size_t keyframes = full.size() - 9;  // the trailing 0xB000 chunk of 3 data bytes
    HeadlessModel whole;
    ASSERT_EQ(read(whole.o, full), 1);
    // Each shorter length is tried. In all of them the main chunk claims more bytes than there
    // are, so that alone must not be a reason to refuse.
    for (size_t n = 0; n < full.size(); ++n) {
        HeadlessModel m;
        std::vector<uint8_t> cut(full.begin(), full.begin() + ptrdiff_t(n));
        testing::internal::CaptureStderr();
        int got = read(m.o, cut);
        std::string err = testing::internal::GetCapturedStderr();
        if (n < keyframes) {
            EXPECT_EQ(got, 0) << n;
            EXPECT_EQ(m.o.meshCount, 0) << n;
            continue;
        }
        // Every mesh chunk is intact: the meshes are kept.
        ASSERT_EQ(got, 1) << n;
        ASSERT_EQ(m.o.meshCount, whole.o.meshCount) << n;
        EXPECT_EQ(m.o.meshes[0].positions, whole.o.meshes[0].positions) << n;
        EXPECT_EQ(m.o.meshes[0].parts[1].indices, whole.o.meshes[0].parts[1].indices) << n;
        // A cut exactly at the boundary leaves no damaged keyframe chunk to report. One byte
        // further there is a partial chunk, and the message has to give the offset where it
        // starts.
        if (n > keyframes) {
            EXPECT_NE(err.find("offset " + std::to_string(keyframes)), std::string::npos) << err;
        }
    }
    // The same cut inside the editor's last mesh loses data and is refused.
    std::vector<uint8_t> inMesh(full.begin(), full.begin() + ptrdiff_t(keyframes - 1));
    HeadlessModel m0;
    EXPECT_EQ(read(m0.o, inMesh), 0);
    // Bytes after the main chunk are not part of the model.
    full.push_back(0);
    HeadlessModel m;
    EXPECT_EQ(read(m.o, full), 1);
}

TEST(Model3ds, PaddingAfterLeafChunkDataIsSkipped) {
    // Other exporters pad some chunks with two bytes after their data.
    auto padded = [](Chunk3 c) {
        c.data.push_back(0);
        c.data.push_back(0);
        return c;
    };
    Chunk3 name = padded({0xA000, str("pad"), {}});
    Chunk3 map{0xA200, {}, {padded({0xA300, str("wood.png"), {}})}};
    Chunk3 mat{0xAFFF, {}, {name, rgb(0xA020, 0, 0, 255), map}};
    std::vector<uint8_t> bytes = file({mat, object("o", {padded(vertexList(3)), padded(mapping(3)),
                                                        faceList({{0, 1, 2}}, {group("pad", {0})})})});
    HeadlessModel m;
    TextureNames names;
    ASSERT_EQ(read(m.o, bytes, &names), 1);
    ASSERT_EQ(m.o.meshCount, 1);
    const Mesh& mesh = m.o.meshes[0];
    // Vertex 0 has z = -0.0, which compares equal to 0.
    EXPECT_EQ(mesh.positions, (std::vector<float>{0, 0, 0, 1, 1, -1, 2, 0, -2}));
    EXPECT_EQ(mesh.texCoords, (std::vector<float>{0.5f, 0.25f, 1.5f, 0.25f, 2.5f, 0.25f}));
    ASSERT_EQ(mesh.partCount, 1) << "the padded material name still matches its group";
    EXPECT_FLOAT_EQ(mesh.parts[0].diffuse[2], 1.0f);
    EXPECT_EQ(names[0][0], "wood");
}

TEST(Model3ds, NonFiniteCoordinatesAreRefused) {
    for (float bad : {NAN, INFINITY, -INFINITY}) {
        for (uint16_t id : {uint16_t(0x4110), uint16_t(0x4140)}) {
            Chunk3 verts = vertexList(3), map = mapping(3);
            // The reference changes one of the two lists in place, so the other stays valid and
            // the refusal can only come from the damaged one.
            Chunk3& target = id == 0x4110 ? verts : map;
            // The offset skips the 2-byte count and the first 4-byte float, landing on the y of
            // vertex 0 or the v of the first pair.
            std::memcpy(&target.data[2 + 4], &bad, 4);  // the second value
            HeadlessModel m;
            testing::internal::CaptureStderr();
            EXPECT_EQ(read(m.o, file({material("m"), object("o", {verts, map, faceList({{0, 1, 2}}, {group("m", {0})})})})), 0)
                << std::hex << id << " " << bad;
            std::string err = testing::internal::GetCapturedStderr();
            char want[16];
            // The message must name the faulty chunk by its id in four hex digits, such as 0x4110.
            std::snprintf(want, sizeof want, "0x%04X", id);
            EXPECT_NE(err.find(want), std::string::npos) << err;
            EXPECT_TRUE(m.o.meshes.empty());
        }
    }
    // Finite but so large that the normals overflow.
    Bytes b;
    b.u16(3);
    // The two edges from vertex 0 are 3e38 long, and their cross product needs 9e76, far beyond
    // the float limit of about 3.4e38. Checking the coordinates alone would let this through.
    for (float v : {0.0f, 0.0f, 0.0f, 3e38f, 0.0f, 0.0f, 0.0f, 3e38f, 0.0f}) b.f32(v);
    HeadlessModel m;
    testing::internal::CaptureStderr();
    EXPECT_EQ(read(m.o, file({material("m"), object("o", {{0x4110, b.b, {}}, faceList({{0, 1, 2}}, {group("m", {0})})})})), 0);
    testing::internal::GetCapturedStderr();
}

TEST(Model3ds, AMillionEmptyMeshesAreRefusedWithinTheMemoryBound) {
    // Each named object of one empty triangle mesh takes 13 bytes of file.
    std::vector<uint8_t> one = serial({0x4000, str(""), {{0x4100, {}, {}}}});
    std::vector<uint8_t> body;
    for (int i = 0; i < 1000000; ++i) body.insert(body.end(), one.begin(), one.end());
    Bytes head;
    // A chunk's length includes its own header, so the editor chunk counts 6 bytes more than the
    // body and the main chunk 12.
    head.u16(0x4D4D).i32(int32_t(12 + body.size())).u16(0x3D3D).i32(int32_t(6 + body.size()));
    head.append(body);
    HeadlessModel m;
    testing::internal::CaptureStderr();
    EXPECT_EQ(read(m.o, head.b), 0);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("more memory"), std::string::npos);
    // A few thousand are well within it.
    head.b.resize(12 + one.size() * 5000);
    uint32_t editor = uint32_t(6 + one.size() * 5000), main = editor + 6;
    // Both stored lengths still describe the million objects and must be rewritten. Each follows a
    // 2-byte id, so they lie at bytes 2 and 8.
    std::memcpy(&head.b[2], &main, 4);
    std::memcpy(&head.b[8], &editor, 4);
    EXPECT_EQ(read(m.o, head.b), 1);
    EXPECT_EQ(m.o.meshCount, 5000);
}

TEST(Model3ds, LoadsFromAFile) {
    std::string path = modelTempPath("box.3ds");
    ASSERT_TRUE(writeBytes(path, twoGroupFile()));
    HeadlessModel m;
    ASSERT_EQ(load3dsModel(&m.o, path.c_str()), 1);
    EXPECT_EQ(m.o.meshes[0].partCount, 2);
    // A file that cannot be opened gives the same 0 as a malformed one.
    EXPECT_EQ(load3dsModel(&m.o, modelTempPath("missing.3ds").c_str()), 0);
}
