// The quorval-model program: what it prints for a small file and the binary
// model file it writes.
#include <sys/wait.h>

#include <sys/stat.h>

#include "gltf_builder.h"
#include "platform/files.h"
#include "test_model_helpers.h"

namespace {

// Runs the program; returns its exit status and fills `out` with its standard output.
int runTool(const std::string& args, std::string& out) {
    // The shell splits args at spaces, so the paths in it must not contain any. Error output is
    // dropped here; a test that needs it runs its own command.
    std::string cmd = std::string(QUORVAL_BIN_DIR) + "/quorval-model " + args + " 2>/dev/null";
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return -1;
    char buf[4096];
    size_t n;
    out.clear();
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    int status = pclose(p);
    // Only a normal exit carries a status. A program ended by a signal gives -1, which cannot be
    // mistaken for the codes 1, 2 and 3 the tests expect.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

TEST(ModelTool, PrintsCountsAndConvertsToGfx) {
    std::string obj = modelTempPath("tool.obj");
    // Corners 3 and 4 name no texture coordinate and there are only two vt lines, so the mesh is
    // expected to pad them with zeros and still report four.
    ASSERT_TRUE(writeText(obj, "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nvt 0 0\nvt 1 0\nf 1/1 2/2 3 4\n"));
    std::string gfx = modelTempPath("tool_out.gfx");
    // Removes the result of an earlier run, which could otherwise hide a failed write.
    std::remove(gfx.c_str());
    std::string out;
    ASSERT_EQ(runTool("--write-gfx " + gfx + " " + obj, out), 0) << out;
    EXPECT_NE(out.find("meshes 1\n"), std::string::npos) << out;
    EXPECT_NE(out.find("mesh 0 \"\" vertices 4 texcoords 4 parts 1\n"), std::string::npos) << out;
    EXPECT_NE(out.find("  part 0 faces 2 ambient 1 1 1 1 diffuse 0 0 0 1 specular 0 0 0 1 texture none\n"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("wrote " + gfx), std::string::npos) << out;

    // Reads the written file back to check the data itself, not only what the program printed
    // about it.
    HeadlessModel m;
    ASSERT_EQ(loadGfxModel(&m.o, gfx.c_str()), 1);
    EXPECT_EQ(m.o.meshes[0].vertexCount, 4);
    EXPECT_EQ(m.o.meshes[0].parts[0].indices, (std::vector<uint16_t>{0, 1, 2, 0, 2, 3}));
    EXPECT_EQ(m.o.meshes[0].texCoords, (std::vector<float>{0, 0, 1, 0, 0, 0, 0, 0}));
}

TEST(ModelTool, NamesTexturesOfAGfxFileAndRejectsGarbage) {
    // A gfx file with a textured part, written through the engine's writer.
    HeadlessModel src;
    src.o.meshCount = 1;
    src.o.meshes.resize(1);
    Mesh& mesh = src.o.meshes[0];
    std::strcpy(mesh.name, "hull");
    mesh.vertexCount = mesh.texCoordCount = 3;
    mesh.positions = {0, 0, 0, 1, 0, 0, 0, 1, 0};
    mesh.normals.assign(9, 0.0f);
    mesh.texCoords.assign(6, 0.0f);
    mesh.partCount = 1;
    mesh.parts.resize(1);
    mesh.parts[0].faceCount = 1;
    mesh.parts[0].indices = {0, 1, 2};
    mesh.parts[0].faceNormals = {0, 0, 1};
    // Only the first component is set; the other three keep the defaults of MeshPart, hence
    // "diffuse 0.5 1 1 1" below.
    mesh.parts[0].diffuse[0] = 0.5f;
    TextureNames names{{"steel"}};
    std::string gfx = modelTempPath("tool_named.gfx");
    ASSERT_EQ(writeGfxModel(&src.o, gfx.c_str(), &names), 1);

    std::string out;
    ASSERT_EQ(runTool(gfx, out), 0);
    EXPECT_NE(out.find("mesh 0 \"hull\" vertices 3 texcoords 3 parts 1\n"), std::string::npos) << out;
    EXPECT_NE(out.find("diffuse 0.5 1 1 1"), std::string::npos) << out;
    EXPECT_NE(out.find("texture \"steel\"\n"), std::string::npos) << out;

    std::string junk = modelTempPath("junk.3ds");
    ASSERT_TRUE(writeText(junk, "this is no model"));
    // Exit status 1 stands for a file that cannot be read as a model, 2 for a call without
    // arguments.
    EXPECT_EQ(runTool(junk, out), 1);
    EXPECT_EQ(runTool("", out), 2);
}

TEST(ModelTool, LeavesItsInputAloneUnlessAskedToUpgrade) {
    // A version-1 file of three faces without light-map coordinates.
    Bytes b;
    // The first byte is the length of the 34-character text after it, so the version byte that
    // follows is at offset 35. The 5 at the end of this line is the vertex count.
    b.u8(34).raw("IX86 QuorvalEngine <****wenka****>").u8(1).u8(0).i32(1).i32(0).u8(0).i32(5);
    for (int i = 0; i < 15; ++i) b.f32(float(i % 4));
    b.i32(0).i32(1).u8(0).i32(3);
    // Face f uses vertices f, f + 1 and f + 2, so the highest index is 4, within the five
    // vertices.
    for (int f = 0; f < 3; ++f) b.u16(uint16_t(f)).u16(uint16_t(f + 1)).u16(uint16_t(f + 2));
    b.i32(0);
    for (int c = 0; c < 12; ++c) b.f32(1);
    std::string gfx = modelTempPath("tool_old.gfx");
    ASSERT_TRUE(writeBytes(gfx, b.b));
    std::string out;
    ASSERT_EQ(runTool(gfx, out), 0) << out;
    EXPECT_NE(out.find("part 0 faces 3"), std::string::npos) << out;
    // This must be checked before the --upgrade run, which rewrites the same file in place.
    EXPECT_EQ(fileBytes(gfx), b.b) << "inspecting changes nothing";
    ASSERT_EQ(runTool("--upgrade " + gfx, out), 0) << out;
    std::vector<uint8_t> upgraded = fileBytes(gfx);
    ASSERT_GT(upgraded.size(), b.b.size());
    // The version byte, raised from 1 to 2.
    EXPECT_EQ(upgraded[35], 2);
    ASSERT_EQ(runTool(gfx, out), 0) << "the upgraded file reads back";
    EXPECT_NE(out.find("part 0 faces 3"), std::string::npos) << out;
}

TEST(ModelTool, ConvertsEveryFormatAndWritesExactlyThePathGiven) {
    std::string dir = modelTempPath("tool_formats/");
    mkdir(dir.c_str(), 0755);
    GltfMesh m = gltfTriangle();
    m.image = "hull.png";
    ASSERT_TRUE(writeBytes(dir + "tri.glb", glbBytes(m)));
    ASSERT_TRUE(writeText(dir + "tri.ply",
                          "ply\nformat ascii 1.0\nelement vertex 3\nproperty float x\nproperty float y\nproperty float z\n"
                          "element face 1\nproperty list uchar int vertex_indices\nend_header\n0 0 0\n1 0 0\n0 1 0\n3 0 1 2\n"));
    for (const char* file : {"tri.glb", "tri.ply"}) {
        // The output keeps the name it is given, whatever its ending.
        std::string target = dir + "converted_" + file + ".ab";
        // A leftover from an earlier run must not pass for this one's output.
        std::remove(target.c_str());
        std::string out;
        ASSERT_EQ(runTool("--write-gfx " + target + " " + dir + file, out), 0) << file << ": " << out;
        EXPECT_NE(out.find("part 0 faces 1"), std::string::npos) << out;
        EXPECT_NE(out.find("wrote " + target + "\n"), std::string::npos) << out;
        HeadlessModel back;
        // Reads from bytes, so the unusual file ending plays no part. The temporary vector behind
        // the pointer lives until the call has finished.
        ASSERT_EQ(readGfxModel(&back.o, fileBytes(target).data(), fileBytes(target).size(), nullptr, nullptr), 1) << file;
        EXPECT_EQ(back.o.meshes[0].parts[0].faceCount, 1);
    }
    std::string out;
    ASSERT_EQ(runTool(dir + "tri.glb", out), 0);
    EXPECT_NE(out.find("texture \"hull.png\""), std::string::npos) << out;

    // A folder that does not exist, or a folder named as the file: exit 3 with a message.
    for (const std::string& bad : {dir + "no/such/folder/out.gfx", dir}) {
        // The order of the redirections matters: error output goes to the pipe first, then
        // standard output is discarded. The other way round both would be lost.
        std::string cmd = std::string(QUORVAL_BIN_DIR) + "/quorval-model --write-gfx " + bad + " " + dir + "tri.glb 2>&1 >/dev/null";
        FILE* p = popen(cmd.c_str(), "r");
        ASSERT_NE(p, nullptr);
        char buf[512] = {};
        // Reads one byte less than the buffer holds, so the zeroed last byte still ends the text.
        size_t n = fread(buf, 1, sizeof buf - 1, p);
        int status = pclose(p);
        EXPECT_EQ(WEXITSTATUS(status), 3) << bad;
        EXPECT_NE(std::string(buf, n).find("cannot write " + bad), std::string::npos) << std::string(buf, n);
    }
    // The failed write must not have created the missing parent folder on its way.
    EXPECT_FALSE(platform::pathTaken((dir + "no").c_str()));
}
