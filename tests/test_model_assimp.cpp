// Models read through Assimp (glTF 2.0 and the other formats it knows): node
// transforms flattened, materials, generated normals, meshes cut at 16-bit
// indices, every named file kept inside the model's folder, and bad files
// refused with a message.
#include <sys/stat.h>

#include <cmath>

#include "gltf_builder.h"
#include "test_model_helpers.h"

namespace {

std::string freshFolder(const std::string& name) {
    std::string dir = modelTempPath(name + "/");
    mkdir(dir.c_str(), 0755);
    return dir;
}

int triangleCount(const cObject& o) {
    int n = 0;
    for (const Mesh& m : o.meshes)
        for (const MeshPart& p : m.parts) n += p.faceCount;
    return n;
}

// Loads path as the model tool would; the debug output goes into `messages`.
int load(cObject& o, const std::string& path, std::string* messages = nullptr, TextureNames* names = nullptr) {
    testing::internal::CaptureStderr();
    int r = loadModelFile(&o, path.c_str(), names);
    std::string out = testing::internal::GetCapturedStderr();
    if (messages) *messages = out;
    return r;
}

// The corners of mesh i, part 0, as positions.
std::vector<float> cornerPositions(const Mesh& m) {
    std::vector<float> out;
    for (uint16_t i : m.parts[0].indices) out.insert(out.end(), &m.positions[i * 3u], &m.positions[i * 3u] + 3);
    return out;
}

}  // namespace

TEST(ModelAssimp, GltfNodesAreFlattenedWithTheirMaterialAndTexCoords) {
    std::string dir = freshFolder("gltf_nodes");
    GltfMesh m = gltfTriangle();
    m.baseColour[0] = 1, m.baseColour[1] = 0.5f, m.baseColour[2] = 0.25f;
    m.image = "skin.png";
    // Node 0 moves the mesh by +10 in x; node 1 (a child of node 2, which
    // lifts by 5 in y) mirrors it in x.
    m.nodes = R"([{"children":[1,3]},{"mesh":0,"translation":[10,0,0]},{"mesh":0,"scale":[-1,1,1]},{"children":[2],"translation":[0,5,0]}])";
    ASSERT_TRUE(writeBytes(dir + "tri.bin", gltfBuffer(m)));
    ASSERT_TRUE(writeText(dir + "tri.gltf", gltfJson(m, "tri.bin")));

    HeadlessModel h;
    TextureNames names;
    ASSERT_EQ(load(h.o, dir + "tri.gltf", nullptr, &names), 1);
    expectConsistent(h.o);
    ASSERT_EQ(h.o.meshCount, 2);
    EXPECT_EQ(cornerPositions(h.o.meshes[0]), (std::vector<float>{10, 0, 0, 11, 0, 0, 10, 1, 0}));
    // Mirrored: the winding turns so the face still looks along +z.
    EXPECT_EQ(cornerPositions(h.o.meshes[1]), (std::vector<float>{0, 5, 0, 0, 6, 0, -1, 5, 0}));
    for (const Mesh& mesh : h.o.meshes) {
        const MeshPart& p = mesh.parts[0];
        EXPECT_FLOAT_EQ(p.faceNormals[2], 1.0f);
        // The file has no normals: they are made, facing the same way.
        for (int v = 0; v < 3; ++v) EXPECT_NEAR(mesh.normals[v * 3 + 2], 1.0f, 1e-5) << v;
        EXPECT_FLOAT_EQ(p.diffuse[0], 1.0f);
        EXPECT_FLOAT_EQ(p.diffuse[1], 0.5f);
        EXPECT_FLOAT_EQ(p.diffuse[2], 0.25f);
    }
    // Texture coordinates in GL's convention (v up): v = 1 - the file's v.
    const Mesh& first = h.o.meshes[0];
    std::vector<float> uv;
    for (uint16_t i : first.parts[0].indices) uv.push_back(first.texCoords[i * 2u]), uv.push_back(first.texCoords[i * 2u + 1]);
    EXPECT_EQ(uv, (std::vector<float>{0, 0.75f, 1, 0.75f, 0, 0}));
    ASSERT_EQ(names.size(), 2u);
    EXPECT_EQ(names[0][0], "skin.png");
}

TEST(ModelAssimp, GltfBuffersComeFromBesideTheFileFromADataUriOrFromTheGlb) {
    std::string dir = freshFolder("gltf_forms");
    GltfMesh m = gltfTriangle();
    m.normals = {0, 0, -1, 0, 0, -1, 0, 0, -1};  // the file's own normals are kept
    ASSERT_TRUE(writeBytes(dir + "a.bin", gltfBuffer(m)));
    ASSERT_TRUE(writeText(dir + "beside.gltf", gltfJson(m, "a.bin")));
    ASSERT_TRUE(writeText(dir + "inline.gltf", gltfJson(m, "data:application/octet-stream;base64," + base64(gltfBuffer(m)))));
    ASSERT_TRUE(writeBytes(dir + "binary.glb", glbBytes(m)));
    for (const char* file : {"beside.gltf", "inline.gltf", "binary.glb"}) {
        HeadlessModel h;
        ASSERT_EQ(load(h.o, dir + file), 1) << file;
        ASSERT_EQ(h.o.meshCount, 1) << file;
        EXPECT_EQ(cornerPositions(h.o.meshes[0]), m.positions) << file;
        EXPECT_FLOAT_EQ(h.o.meshes[0].normals[2], -1.0f) << file;
    }
    // From memory the GLB reads whole; a .gltf whose buffer is a file reaches nothing.
    std::vector<uint8_t> glb = glbBytes(m);
    HeadlessModel h;
    EXPECT_EQ(readAssimpModel(&h.o, glb.data(), glb.size(), "glb", nullptr), 1);
    std::string json = gltfJson(m, "a.bin");
    testing::internal::CaptureStderr();
    EXPECT_EQ(readAssimpModel(&h.o, (const uint8_t*)json.data(), json.size(), "gltf", nullptr), 0);
    testing::internal::GetCapturedStderr();
    EXPECT_TRUE(h.o.meshes.empty());
}

TEST(ModelAssimp, FilesTheModelNamesNeverLeaveItsFolder) {
    std::string outside = freshFolder("gltf_outside");
    std::string dir = freshFolder("gltf_outside/models");
    GltfMesh m = gltfTriangle();
    ASSERT_TRUE(writeBytes(outside + "secret.bin", gltfBuffer(m)));
    symlink((outside + "secret.bin").c_str(), (dir + "link.bin").c_str());
    for (const std::string& uri : {std::string("../secret.bin"), outside + "secret.bin", std::string("link.bin")}) {
        ASSERT_TRUE(writeText(dir + "escape.gltf", gltfJson(m, uri)));
        HeadlessModel h;
        std::string messages;
        EXPECT_EQ(load(h.o, dir + "escape.gltf", &messages), 0) << uri;
        EXPECT_TRUE(h.o.meshes.empty()) << uri;
        EXPECT_NE(messages.find("outside"), std::string::npos) << uri << ": " << messages;
    }
}

TEST(ModelAssimp, MeshesBeyondSixteenBitIndicesAreCutNeverTruncated) {
    // 30000 separate triangles: 90000 vertices in one STL mesh.
    constexpr int kTriangles = 30000;
    Bytes b;
    b.raw(std::string(80, ' ')).i32(kTriangles);
    std::vector<float> expected;
    for (int t = 0; t < kTriangles; ++t) {
        for (int k = 0; k < 3; ++k) b.f32(k == 2 ? 1.0f : 0.0f);
        float x = float(t % 200), y = float(t / 200);
        const float corners[9] = {x, y, 0, x + 1, y, 0, x, y + 1, 0};
        for (float c : corners) b.f32(c), expected.push_back(c);
        b.u16(0);
    }
    std::string dir = freshFolder("stl_big");
    ASSERT_TRUE(writeBytes(dir + "big.stl", b.b));
    HeadlessModel h;
    ASSERT_EQ(load(h.o, dir + "big.stl"), 1);
    expectConsistent(h.o);
    EXPECT_EQ(triangleCount(h.o), kTriangles);
    ASSERT_GE(h.o.meshCount, 2);
    std::vector<float> got;
    for (const Mesh& m : h.o.meshes) {
        EXPECT_LE(m.vertexCount, 65536);
        std::vector<float> c = cornerPositions(m);
        got.insert(got.end(), c.begin(), c.end());
    }
    EXPECT_EQ(got, expected);
}

TEST(ModelAssimp, BadFilesAreRefusedWithAMessage) {
    std::string dir = freshFolder("assimp_bad");
    GltfMesh outOfRange = gltfTriangle();
    outOfRange.indices = {0, 1, 7};
    ASSERT_TRUE(writeBytes(dir + "range.glb", glbBytes(outOfRange)));
    // A vertex no face uses, at a position no float holds: the face normals stay finite.
    GltfMesh notFinite = gltfTriangle();
    notFinite.positions.insert(notFinite.positions.end(), {0, std::nanf(""), 0});
    notFinite.uvs.insert(notFinite.uvs.end(), {0, 0});
    ASSERT_TRUE(writeBytes(dir + "nan.glb", glbBytes(notFinite)));
    // A GLB whose first chunk claims 4 GB: Assimp would allocate that before reading.
    std::vector<uint8_t> huge = glbBytes(gltfTriangle());
    huge[12] = huge[13] = huge[14] = 0xF0, huge[15] = 0xFF;
    ASSERT_TRUE(writeBytes(dir + "chunk.glb", huge));
    const struct {
        const char* file;
        std::string text;
    } cases[] = {
        // Element counts no file of that size holds: refused before any reserve.
        {"many.ply", "ply\nformat ascii 1.0\nelement vertex 4000000000\nproperty float x\nproperty float y\n"
                     "property float z\nend_header\n0 0 0\n"},
        {"many.off", "OFF\n2000000000 1 0\n0 0 0\n"},
        // A face whose index list Assimp cannot read: a later step of its own aborted on it.
        {"face.off", "OFF\n4 1 0\n0 0 0 1 0\n0 1 0\n4 0. 1 2 3\n"},
        // A property line out of the grammar: Assimp's reader loops on it without end.
        {"header.ply", "ply\nformat ascii 1.0\nelement vertex 3\nproperty AA=\"}],\"buffer float x\nproperty float y\n"
                       "property float z\nelement face 1\nproperty list ucharirrmeshrtex_indices\nenffers\":[{\"b\n"
                       "0 0 0\n1 0 0\n0 1 0\n3 0 1 2\n"},
        // Its mesh claims polygons it does not have: triangulation aborted on it.
        {"types.ply", "ply\nformat ascii 1.0\nelement vertex 3\nproperty float .x\nproperty float y\nproperty float z\n"
                      "element face 1\nproperty list uchar int vertex_indices\nend_header\n0 0 0\n1 0 0\n0 1 0\v3 0 1 2\n"},
        // "ply" without its line end and a header that never ends: Assimp loops on it.
        {"start.ply", std::string("plyn\0\0\0\nformat ascii 1.0\nelement face 1\nproperty list uchar int vertex_indices\n"
                                  "end_head\xff\xff" "er\n0 0 0\n1 0 0\n0 1 0\n3 0 1 2\n", 118)},
        {"junk.gltf", "{ not json"},
        {"empty.stl", "solid nothing\nendsolid nothing\n"},
        {"range.glb", ""},
        {"nan.glb", ""},
        {"chunk.glb", ""},
        // Assimp takes "plY" for PLY too, and loops on this header.
        {"upper.ply", "plY\nformat ascii 1.0\nelemenly\nformat ascierty lehe1adr\n0 1 0\n3 0 1 2\n"},
    };
    for (const auto& c : cases) {
        if (!c.text.empty()) {
            ASSERT_TRUE(writeText(dir + c.file, c.text));
        }
        HeadlessModel h;
        std::string messages;
        EXPECT_EQ(load(h.o, dir + c.file, &messages), 0) << c.file;
        EXPECT_TRUE(h.o.meshes.empty()) << c.file;
        EXPECT_NE(messages.find(c.file), std::string::npos) << c.file << ": " << messages;
    }
}
