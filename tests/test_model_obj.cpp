// OBJ importer: groups and re-basing, the face forms real files use, and
// indices that name nothing.
#include <sys/stat.h>

#include <cstdlib>

#include "test_model_helpers.h"

namespace {

// One expected mesh. The default initialisers let a row stop after the indices, or pass {} for a
// list it leaves unchecked; the vertex count and the indices are compared in every row.
struct MeshExpect {
    int vertices;
    std::vector<uint16_t> indices;
    std::vector<float> texCoords = {};  // empty: not checked
    std::vector<float> positions = {};  // empty: not checked
};

// Expected meshes are matched to the imported ones by position, so their order is part of the
// expectation.
struct ObjCase {
    const char* what;
    std::string text;
    std::vector<MeshExpect> meshes;
};

const std::string kQuad = "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\n";
// Coordinate n equals the x and y of vertex n in kQuad, so a wrong pairing shows up as a wrong
// number.
const std::string kQuadUv = "vt 0 0\nvt 1 0\nvt 1 1\nvt 0 1\n";

// The length is passed explicitly, so text with zero bytes in it, such as UTF-16, reaches the
// reader whole.
int read(cObject& o, const std::string& text) { return readObjModel(&o, text.data(), text.size()); }

}  // namespace

TEST(ModelObj, ImportsFilesAsWritten) {
    // A v line after a face starts a new mesh, with or without a g line. In "groups re-based" file
    // vertex 9 is the first of the second mesh and becomes index 0. A negative index counts back
    // from the newest vertex: after seven vertices -3 is the fifth, again index 0 of its mesh. A
    // polygon is cut into triangles around its first corner, so 1 2 3 4 5 gives 0 1 2, 0 2 3 and 0
    // 3 4. A face line with fewer than three usable corners adds nothing and does not fail the
    // file.
    const ObjCase cases[] = {
        {"triangles", kQuad + "f 1 2 3\nf 1 3 4\n", {{4, {0, 1, 2, 0, 2, 3}, {0, 0, 0, 0, 0, 0, 0, 0}, {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0}}}},
        {"empty file", "", {{0, {}, {}}}},
        {"vertices only", kQuad, {{4, {}, {}}}},
        {"groups re-based",
         kQuad + "v 0 0 1\nv 1 0 1\nv 1 1 1\nv 0 1 1\nf 1 2 3\nf 5 6 7\ng second\nv 0 0 2\nv 1 0 2\nv 1 1 2\nf 9 10 11\n",
         {{8, {0, 1, 2, 4, 5, 6}, {}}, {3, {0, 1, 2}, {}, {0, 0, 2, 1, 0, 2, 1, 1, 2}}}},
        {"texture form, pair n with vertex n", kQuad + kQuadUv + "f 1/1 2/2 3/3\nf 1/1 3/3 4/4\n",
         {{4, {0, 1, 2, 0, 2, 3}, {0, 0, 1, 0, 1, 1, 0, 1}}}},
        {"normals form v/vt/vn", kQuad + kQuadUv + "vn 0 0 1\nf 1/1/1 2/2/1 3/3/1\n", {{4, {0, 1, 2}, {0, 0, 1, 0, 1, 1, 0, 1}}}},
        {"normals form v//vn", kQuad + "vn 0 0 1\nf 1//1 2//1 3//1\n", {{4, {0, 1, 2}, {0, 0, 0, 0, 0, 0, 0, 0}}}},
        {"plain corners after vt lines", kQuad + kQuadUv + "f 1 2 3\n", {{4, {0, 1, 2}, {0, 0, 1, 0, 1, 1, 0, 1}}}},
        {"quad and pentagon are fanned", kQuad + "v 2 2 0\nf 1 2 3 4\nf 1 2 3 4 5\n", {{5, {0, 1, 2, 0, 2, 3, 0, 1, 2, 0, 2, 3, 0, 3, 4}, {}}}},
        {"negative indices", kQuad + "f -4 -3 -2\nf -4 -2 -1\n", {{4, {0, 1, 2, 0, 2, 3}, {}}}},
        {"negative indices in a second group", kQuad + "f 1 2 3\nv 5 0 0\nv 6 0 0\nv 7 0 0\nf -3 -2 -1\n",
         {{4, {0, 1, 2}, {}}, {3, {0, 1, 2}, {}}}},
        {"fewer vt than v are padded", kQuad + "vt 0.5 0.5\nf 1/1 2 3\n", {{4, {0, 1, 2}, {0.5f, 0.5f, 0, 0, 0, 0, 0, 0}}}},
        {"CRLF, comments, tabs and other statements",
         "# a comment\r\nmtllib x.mtl\r\no thing\r\nv\t0 0 0\r\nv 1 0 0\r\nv 0 1 0\r\nusemtl m\r\ns 1\r\nvp 1\r\nf 1 2 3\r\n",
         {{3, {0, 1, 2}, {}}}},
        {"group whose faces count from 1", kQuad + "f 1 2 3\nv 0 0 5\nv 1 0 5\nv 1 1 5\nf 1 2 3\n", {{4, {0, 1, 2}, {}}, {3, {0, 1, 2}, {}, {0, 0, 5, 1, 0, 5, 1, 1, 5}}}},
        {"missing coordinates stay 0", "v 1\nv 2 3\nv 4 5 6\nf 1 2 3\n", {{3, {0, 1, 2}, {}, {1, 0, 0, 2, 3, 0, 4, 5, 6}}}},
        {"a remapped group after one with spare coordinates", "v 0 0 0\nvt 1 0\nvt 1 1\nf 1 1 1\nv 0 1 0\nf 1 2 2\n",
         {{1, {0, 0, 0}, {1, 0, 1, 1}}, {2, {0, 1, 1}, {0, 0, 0, 0}}}},
        {"a face line that stops at a bad corner", kQuad + "f 1 2 3 x 4\nf 1 2\n", {{4, {0, 1, 2}, {}}}},
    };
    for (const ObjCase& c : cases) {
        HeadlessModel m;
        ASSERT_EQ(read(m.o, c.text), 1) << c.what;
        expectConsistent(m.o);
        // Must stop the test on a mismatch, since the loop below indexes both lists with the same
        // i.
        ASSERT_EQ(m.o.meshes.size(), c.meshes.size()) << c.what;
        for (size_t i = 0; i < c.meshes.size(); ++i) {
            const Mesh& mesh = m.o.meshes[i];
            const MeshExpect& e = c.meshes[i];
            EXPECT_EQ(mesh.vertexCount, e.vertices) << c.what << " mesh " << i;
            // Even a file with no faces gives one part with an empty index list, so parts[0] can
            // be read below.
            ASSERT_EQ(mesh.partCount, 1) << c.what;
            EXPECT_EQ(mesh.parts[0].indices, e.indices) << c.what << " mesh " << i;
            if (!e.texCoords.empty()) {
                EXPECT_EQ(mesh.texCoords, e.texCoords) << c.what << " mesh " << i;
            }
            if (!e.positions.empty()) {
                EXPECT_EQ(mesh.positions, e.positions) << c.what << " mesh " << i;
            }
            // The text is read from memory with no library, so these defaults hold in every row,
            // including the one with mtllib and usemtl lines.
            const MeshPart& p = mesh.parts[0];
            EXPECT_EQ(p.ambient[0], 1.0f);
            EXPECT_EQ(p.diffuse[0], 0.0f);
            EXPECT_EQ(p.diffuse[3], 1.0f);
            EXPECT_EQ(p.specular[3], 1.0f);
            EXPECT_EQ(p.baseTexture, 0);
            // The name stays empty even where the text has a g or an o statement.
            EXPECT_EQ(mesh.name[0], 0);
        }
    }
}

// Mesh vertices are numbered by the first use of each position and coordinate pair. 1/1, 2/2 and
// 3/3 become 0, 1 and 2; 1/5 is a new pair and becomes 3; 3/3 is found again as 2; 4/4 becomes 4.
// Four positions therefore end as five vertices.
TEST(ModelObj, TextureIndicesThatDifferGiveOneVertexPerPair) {
    // A quad whose corners share positions but not texture coordinates on the
    // seam: vertex 1 appears with two coordinates.
    std::string text = kQuad + "vt 0 0\nvt 1 0\nvt 1 1\nvt 0 1\nvt 0.5 0.5\nf 1/1 2/2 3/3\nf 1/5 3/3 4/4\n";
    HeadlessModel m;
    ASSERT_EQ(read(m.o, text), 1);
    expectConsistent(m.o);
    ASSERT_EQ(m.o.meshCount, 1);
    const Mesh& mesh = m.o.meshes[0];
    ASSERT_EQ(mesh.vertexCount, 5);
    EXPECT_EQ(mesh.parts[0].indices, (std::vector<uint16_t>{0, 1, 2, 3, 2, 4}));
    // Every corner carries the position and the coordinate the file gave it.
    const float want[6][5] = {{0, 0, 0, 0, 0}, {1, 0, 0, 1, 0}, {1, 1, 0, 1, 1},
                              {0, 0, 0, 0.5f, 0.5f}, {1, 1, 0, 1, 1}, {0, 1, 0, 0, 1}};
    // Looks each corner up through the index list, as drawing would. A row of want is x, y, z,
    // then the texture coordinate in columns 3 and 4.
    for (int k = 0; k < 6; ++k) {
        int v = mesh.parts[0].indices[k];
        EXPECT_EQ(mesh.positions[v * 3], want[k][0]) << k;
        EXPECT_EQ(mesh.positions[v * 3 + 1], want[k][1]) << k;
        EXPECT_EQ(mesh.texCoords[v * 2], want[k][3]) << k;
        EXPECT_EQ(mesh.texCoords[v * 2 + 1], want[k][4]) << k;
    }
}

// The second group owns only file vertex 5, yet its face also names 1 and 2 of the first group. A
// mesh can index only its own vertices, so the two are copied in, in the order the face names
// them: 5, 1, 2.
TEST(ModelObj, FacesReachingIntoAnEarlierGroupCopyThoseVertices) {
    std::string text = kQuad + "f 1 2 3\nv 5 5 5\nf 5 1 2\n";
    HeadlessModel m;
    ASSERT_EQ(read(m.o, text), 1);
    expectConsistent(m.o);
    ASSERT_EQ(m.o.meshCount, 2);
    const Mesh& second = m.o.meshes[1];
    ASSERT_EQ(second.vertexCount, 3);
    EXPECT_EQ(second.positions, (std::vector<float>{5, 5, 5, 0, 0, 0, 1, 0, 0}));
}

// In turn: one past the last vertex, one before the first, a texture index past the only vt line,
// a number too large for 32 bits, and a face in a file with no vertices.
TEST(ModelObj, IndicesNamingNothingRejectTheFile) {
    const char* cases[] = {
        "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 4\n",
        "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 -4\n",
        "v 0 0 0\nv 1 0 0\nv 0 1 0\nvt 0 0\nf 1/1 2/2 3/1\n",
        "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 99999999999999\n",
        "f 1 2 3\n",
    };
    for (const char* text : cases) {
        HeadlessModel m;
        EXPECT_EQ(read(m.o, text), 0) << text;
        // A refused file must leave the object without meshes, not with those read before the bad
        // line.
        EXPECT_EQ(m.o.meshCount, 0) << text;
        EXPECT_TRUE(m.o.meshes.empty()) << text;
    }
}

TEST(ModelObj, GroupsBeyond16BitIndicesAreSplit) {
    // A strip of 70 000 vertices in one group.
    const int n = 70000;
    std::string text;
    text.reserve(size_t(n) * 40);
    char line[64];
    // The vertices zigzag between y = 0 and y = 1, with x growing by one every second vertex, so x
    // tells where in the strip a vertex lies.
    for (int i = 0; i < n; ++i) {
        std::snprintf(line, sizeof line, "v %d %d 0\n", i / 2, i % 2);
        text += line;
    }
    // File indices count from 1, so i runs from 1 to n - 2 and gives n - 2 triangles, each sharing
    // two vertices with the next.
    for (int i = 1; i + 2 <= n; ++i) {
        std::snprintf(line, sizeof line, "f %d %d %d\n", i, i + 1, i + 2);
        text += line;
    }
    HeadlessModel m;
    ASSERT_EQ(read(m.o, text), 1);
    expectConsistent(m.o);
    ASSERT_EQ(m.o.meshCount, 2);
    // Read from a file the text arrives in pieces whose seams cut lines.
    std::string path = modelTempPath("strip.obj");
    ASSERT_TRUE(writeText(path, text));
    HeadlessModel streamed;
    ASSERT_EQ(loadObjModel(&streamed.o, path.c_str()), 1);
    ASSERT_EQ(streamed.o.meshCount, 2);
    for (int i = 0; i < 2; ++i) {
        // Both ways of reading must split the group at the same place and number the vertices
        // alike, so the arrays are compared whole.
        EXPECT_EQ(streamed.o.meshes[i].positions, m.o.meshes[i].positions);
        EXPECT_EQ(streamed.o.meshes[i].parts[0].indices, m.o.meshes[i].parts[0].indices);
    }
    int faces = 0;
    for (const Mesh& mesh : m.o.meshes) {
        // 65536 vertices have the indices 0 to 65535, the full range of uint16_t.
        EXPECT_LE(mesh.vertexCount, 65536);
        faces += mesh.parts[0].faceCount;
    }
    // A triangle lost or doubled at the split would change this sum.
    EXPECT_EQ(faces, n - 2);
    // The last triangle still joins the file's last three vertices.
    const Mesh& last = m.o.meshes[1];
    size_t t = last.parts[0].indices.size() - 3;
    // The last corner is file vertex 70000, number 69999 from zero, so its x is 69999 / 2 = 34999
    // in whole numbers.
    EXPECT_EQ(last.positions[last.parts[0].indices[t + 2] * 3], float((n - 1) / 2));
}

TEST(ModelObj, LoadsFromAFile) {
    std::string path = modelTempPath("quad.obj");
    ASSERT_TRUE(writeText(path, kQuad + "f 1 2 3 4\n"));
    HeadlessModel m;
    ASSERT_EQ(loadObjModel(&m.o, path.c_str()), 1);
    // The four-cornered face becomes two triangles.
    EXPECT_EQ(m.o.meshes[0].parts[0].faceCount, 2);
    HeadlessModel missing;
    EXPECT_EQ(loadObjModel(&missing.o, modelTempPath("missing.obj").c_str()), 0);
    EXPECT_EQ(missing.o.meshCount, 0);
}

TEST(ModelObj, CoordinatesReadAsTheCLibraryReadsThem) {
    // The list covers signs, missing digits on either side of the point, exponents, and values
    // that need rounding: 16777217 is 2^24 + 1, which a float cannot hold. The last entry is the
    // largest finite float.
    const char* numbers[] = {"0.1",     "-12.375",  "+3.25",   ".5",        "5.",        "16777216",   "16777217",
                             "0.3333333", "1e5",    "-2.5E-3", "123456789.5", "0.00000001", "7.0000001",  "-0",
                             "99999999", "0.1234567891", "3.4028235e38"};
    for (const char* n : numbers) {
        HeadlessModel m;
        // One vertex named three times is a valid face, which keeps the file down to the number
        // under test.
        ASSERT_EQ(read(m.o, std::string("v ") + n + " 0 0\nf 1 1 1\n"), 1) << n;
        float got = m.o.meshes[0].positions[0];
        float want = std::strtof(n, nullptr);
        // Compares bits because == would accept 0 for "-0" and so miss a lost sign.
        EXPECT_EQ(std::memcmp(&got, &want, 4), 0) << n << ": " << got << " vs " << want;
    }
}

TEST(ModelObj, LineEndsAndByteOrderMarks) {
    // The plain LF text is the reference for every other form below.
    const std::string lf = kQuad + kQuadUv + "f 1/1 2/2 3/3\nf 1/1 3/3 4/4\n";
    HeadlessModel want;
    ASSERT_EQ(read(want.o, lf), 1);
    // Swaps each line feed for the given ending and leaves all other characters alone.
    auto replaced = [&](const std::string& ending) {
        std::string out;
        for (char c : lf) out += c == '\n' ? ending : std::string(1, c);
        return out;
    };
    // Each line ends differently from the one before.
    std::string mixed;
    const char* endings[] = {"\n", "\r", "\r\n"};
    int line = 0;
    // The endings take turns: the first line ends in LF, the second in CR, the third in CRLF, and
    // the fourth in LF again.
    for (char c : lf) mixed += c == '\n' ? endings[line++ % 3] : std::string(1, c);
    // The fourth row drops the last CR, so the final face line is ended only by the end of the
    // text.
    const std::pair<const char*, std::string> cases[] = {
        {"CRLF", replaced("\r\n")},
        {"bare CR", replaced("\r")},
        {"UTF-8 byte-order mark", "\xEF\xBB\xBF" + lf},
        {"mark and CR without a final end", "\xEF\xBB\xBF" + replaced("\r").substr(0, replaced("\r").size() - 1)},
        {"LF, CR and CRLF mixed", mixed},
    };
    for (const auto& [what, text] : cases) {
        HeadlessModel m;
        ASSERT_EQ(read(m.o, text), 1) << what;
        ASSERT_EQ(m.o.meshCount, 1) << what;
        EXPECT_EQ(m.o.meshes[0].positions, want.o.meshes[0].positions) << what;
        EXPECT_EQ(m.o.meshes[0].texCoords, want.o.meshes[0].texCoords) << what;
        EXPECT_EQ(m.o.meshes[0].parts[0].indices, want.o.meshes[0].parts[0].indices) << what;
    }
    // Streamed from a file, a CRLF pair cut between two reads is one line end.
    std::string big;
    // Each line is 9 bytes, so the 9000 lines make 81000 bytes, meant to need more than one read.
    for (int i = 0; i < 9000; ++i) big += "v " + std::to_string(i % 7) + " 0 0\r\n";
    // The v line after the first face opens a second mesh. Its face names the new vertex 9001 and
    // reaches back for 1 and 2, so a miscounted vertex anywhere before it would show.
    big += "f 1 2 3\r\nv 1 1 1\r\nf 9001 1 2\r\n";
    std::string path = modelTempPath("crlf.obj");
    // Each further # in the leading comment line moves everything after it by one byte, so a read
    // that ends at a fixed offset cuts the 9-byte lines at a different place each time.
    for (size_t shift = 0; shift < 8; ++shift) {
        std::string text = std::string(shift, '#') + "\r\n" + big;
        ASSERT_TRUE(writeText(path, text));
        HeadlessModel streamed, inMemory;
        ASSERT_EQ(loadObjModel(&streamed.o, path.c_str()), 1) << shift;
        // The same text read in one piece serves as the reference for the streamed result.
        ASSERT_EQ(read(inMemory.o, text), 1);
        ASSERT_EQ(streamed.o.meshCount, 2) << shift;
        EXPECT_EQ(streamed.o.meshes[0].positions, inMemory.o.meshes[0].positions) << shift;
        EXPECT_EQ(streamed.o.meshes[1].parts[0].indices, inMemory.o.meshes[1].parts[0].indices) << shift;
    }
}

TEST(ModelObj, Utf16TextIsRefusedWithAMessage) {
    // Widens ASCII text to two bytes per character, with the zero byte first for big-endian and
    // last for little-endian. The braces build two-character strings; a C string would end at the
    // zero.
    auto utf16 = [](const std::string& text, bool big, bool mark) {
        std::string out = mark ? (big ? "\xFE\xFF" : "\xFF\xFE") : "";
        for (char c : text) out += big ? std::string{'\0', c} : std::string{c, '\0'};
        return out;
    };
    const std::string text = kQuad + "f 1 2 3\n";
    // Without a mark the reader has only the zero bytes to go by, and it must refuse those texts
    // too.
    for (bool big : {false, true})
        for (bool mark : {false, true}) {
            HeadlessModel m;
            // Each capture must be closed by GetCapturedStderr before the next begins, as
            // googletest allows only one at a time.
            testing::internal::CaptureStderr();
            EXPECT_EQ(read(m.o, utf16(text, big, mark)), 0) << big << mark;
            EXPECT_NE(testing::internal::GetCapturedStderr().find("UTF-16"), std::string::npos);
            EXPECT_TRUE(m.o.meshes.empty());
            std::string path = modelTempPath("utf16.obj");
            ASSERT_TRUE(writeText(path, utf16(text, big, mark)));
            testing::internal::CaptureStderr();
            EXPECT_EQ(loadObjModel(&m.o, path.c_str()), 0);
            // Closes the capture; for the file route only the refusal is checked, not the wording.
            testing::internal::GetCapturedStderr();
        }
}

TEST(ModelObj, NonFiniteValuesAreRefusedNamingTheLine) {
    // Covers spelled-out values in several letter cases and numbers out of range: 1e39 is too
    // large for a float, whose limit is about 3.4e38, and 1e400 is too large even for a double.
    const char* bad[] = {"v nan 0 0", "v 0 inf 0", "v 0 0 -infinity", "v 1e39 0 0", "v -1e39 0 0", "vt 0 NaN",
                         "vt inf 0", "v 0 0 1e400"};
    for (const char* line : bad)
        for (const char* ending : {"\n", "\r\n"}) {  // a CRLF is one line end in the count
            std::string text;
            for (char c : kQuad + line + "\nf 1 2 3\n") text += c == '\n' ? std::string(ending) : std::string(1, c);
            HeadlessModel m;
            testing::internal::CaptureStderr();
            EXPECT_EQ(read(m.o, text), 0) << line;
            std::string err = testing::internal::GetCapturedStderr();
            EXPECT_NE(err.find("line 5"), std::string::npos) << line << ": " << err;
            EXPECT_TRUE(m.o.meshes.empty());
        }
    // Too small for a float is 0, as before.
    HeadlessModel m;
    // 1e-50 lies below the smallest float above zero, about 1.4e-45. Underflow is accepted where
    // overflow is refused.
    ASSERT_EQ(read(m.o, "v 1e-50 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n"), 1);
    EXPECT_EQ(m.o.meshes[0].positions[0], 0.0f);
    // Finite coordinates whose normals overflow.
    HeadlessModel huge;
    testing::internal::CaptureStderr();
    // 3e38 still fits in a float, but the cross product of the two edges would need 9e76, so the
    // file is refused although each number in it is valid.
    EXPECT_EQ(read(huge.o, "v 0 0 0\nv 3e38 0 0\nv 0 3e38 0\nf 1 2 3\n"), 0);
    testing::internal::GetCapturedStderr();
}

TEST(ModelObj, EmptyGroupsCannotClaimMemoryBeyondTheBound) {
    std::string text;
    // Each pair costs four bytes of text, yet its bare f lets the following v open another mesh. A
    // million pairs ask for a million meshes from a 4 MB text.
    for (int i = 0; i < 1000000; ++i) text += "f\nv\n";
    HeadlessModel m;
    testing::internal::CaptureStderr();
    EXPECT_EQ(read(m.o, text), 0);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("more memory"), std::string::npos);
    EXPECT_TRUE(m.o.meshes.empty());
    // A thousand such groups fit.
    text.resize(4000);
    ASSERT_EQ(read(m.o, text), 1);
    // The first f falls in the initial mesh, which has no vertices, and each of the 1000 v lines
    // then opens one more.
    EXPECT_EQ(m.o.meshCount, 1001);
}

namespace {

// An empty texture means that the part names none. The fourth diffuse value is the opacity.
struct PartExpect {
    int faces;
    float diffuse[4];
    std::string texture;
};

// Loads `obj` written beside `mtl` (named "lib.mtl") and returns the parts of mesh 0.
std::vector<PartExpect> materialParts(const std::string& obj, const std::string& mtl, int* meshes = nullptr) {
    std::string dir = modelTempPath("mtl/");
    // The result is ignored because the folder remains from the previous call; both files are
    // overwritten each time.
    mkdir(dir.c_str(), 0755);
    EXPECT_TRUE(writeText(dir + "lib.mtl", mtl));
    EXPECT_TRUE(writeText(dir + "model.obj", obj));
    HeadlessModel m;
    TextureNames names;
    testing::internal::CaptureStderr();
    // EXPECT is used since googletest's ASSERT macros need a function returning void. The caller
    // sees a failed load as an empty list.
    EXPECT_EQ(loadObjModel(&m.o, (dir + "model.obj").c_str(), nullptr, &names), 1);
    testing::internal::GetCapturedStderr();
    std::vector<PartExpect> out;
    if (meshes) *meshes = m.o.meshCount;
    if (m.o.meshes.empty()) return out;
    const Mesh& mesh = m.o.meshes[0];
    for (size_t k = 0; k < mesh.parts.size(); ++k) {
        const MeshPart& p = mesh.parts[k];
        // names is indexed by mesh, then by part, in step with mesh.parts.
        out.push_back({p.faceCount, {p.diffuse[0], p.diffuse[1], p.diffuse[2], p.diffuse[3]}, names[0][k]});
    }
    return out;
}

}  // namespace

TEST(ModelObj, MaterialsGiveOnePartEachWithTheirColoursAndTextures) {
    const std::string quads = kQuad + "v 0 0 1\nv 1 0 1\nv 1 1 1\nv 0 1 1\n";
    const struct {
        const char* what;
        std::string obj, mtl;
        std::vector<PartExpect> parts;
    } cases[] = {
        {"no usemtl: one part in the default colours", "mtllib lib.mtl\n" + kQuad + "f 1 2 3\nf 1 3 4\n",
         "newmtl a\nKd 1 0 0\n", {{2, {0, 0, 0, 1}, ""}}},
        {"parts in the order the materials first appear; a material used again joins its part",
         "mtllib lib.mtl\n" + quads + "usemtl b\nf 1 2 3\nusemtl a\nf 1 3 4\nf 5 6 7\nusemtl b\nf 5 7 8\n",
         "newmtl a\nKd 1 0 0\nnewmtl b\nKd 0 0.5 0\nd 0.25\n", {{2, {0, 0.5f, 0, 0.25f}, ""}, {2, {1, 0, 0, 1}, ""}}},
        {"Tr is the opposite of d; one Kd value sets all three; colours are clamped",
         "mtllib lib.mtl\nusemtl a\n" + kQuad + "f 1 2 3\n", "newmtl a\nKd 0.5\nTr 0.75\nKs 7 7 7\n",
         {{1, {0.5f, 0.5f, 0.5f, 0.25f}, ""}}},
        {"map_Kd options before the name, spaces and backslashes in it; no Kd shows the texture as painted",
         "mtllib lib.mtl\nusemtl a\n" + kQuad + "f 1 2 3\n", "newmtl a\nmap_Kd -o 0.5 0.5 -clamp on -bm 2 .\\tex\\old stone.png\n",
         {{1, {1, 1, 1, 1}, "tex/old stone.png"}}},
        {"the first definition of a name wins; an undefined name keeps the default",
         "mtllib lib.mtl\n" + kQuad + "usemtl a\nf 1 2 3\nusemtl ghost\nf 1 3 4\n",
         "# comment\nnewmtl a\nKd 0 0 1\nnewmtl a\nKd 1 1 0\n", {{1, {0, 0, 1, 1}, ""}, {1, {0, 0, 0, 1}, ""}}},
        {"library named after usemtl, statements in any letter case",
         kQuad + "usemtl a\nf 1 2 3\nmtllib lib.mtl\n", "NEWMTL a\nKD 0.25 0.5 0.75\n",
         {{1, {0.25f, 0.5f, 0.75f, 1}, ""}}},
    };
    for (const auto& c : cases) {
        std::vector<PartExpect> got = materialParts(c.obj, c.mtl);
        // Stops here on a mismatch, because the loop indexes both lists.
        ASSERT_EQ(got.size(), c.parts.size()) << c.what;
        for (size_t k = 0; k < got.size(); ++k) {
            EXPECT_EQ(got[k].faces, c.parts[k].faces) << c.what << " part " << k;
            for (int i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(got[k].diffuse[i], c.parts[k].diffuse[i]) << c.what << " part " << k;
            EXPECT_EQ(got[k].texture, c.parts[k].texture) << c.what << " part " << k;
        }
    }
}

TEST(ModelObj, MaterialPartsKeepEveryTriangleAcrossGroupsAndSplitMeshes) {
    // Two groups, the second beyond 16-bit indices (remapped into further
    // meshes), materials alternating per triangle.
    std::string text = "mtllib lib.mtl\nv 0 0 0\nv 1 0 0\nv 0 1 0\nusemtl a\nf 1 2 3\nusemtl b\nf 1 3 2\n";
    // Three separate vertices per triangle make 72000, more than the 65536 one mesh can index.
    constexpr int kTriangles = 24000;
    for (int i = 0; i < kTriangles * 3; ++i) text += "v " + std::to_string(i) + " 0 1\n";
    // The first group holds vertices 1 to 3, so triangle t uses 4 + 3t to 6 + 3t. The material
    // changes at every triangle, which makes both materials appear in each split mesh.
    for (int t = 0; t < kTriangles; ++t)
        text += std::string(t % 2 ? "usemtl b\n" : "usemtl a\n") + "f " + std::to_string(4 + 3 * t) + " " +
                std::to_string(5 + 3 * t) + " " + std::to_string(6 + 3 * t) + "\n";
    std::string dir = modelTempPath("mtl_big/");
    mkdir(dir.c_str(), 0755);
    ASSERT_TRUE(writeText(dir + "lib.mtl", "newmtl a\nKd 1 0 0\nnewmtl b\nKd 0 1 0\n"));
    ASSERT_TRUE(writeText(dir + "model.obj", text));
    HeadlessModel m;
    ASSERT_EQ(loadObjModel(&m.o, (dir + "model.obj").c_str(), nullptr, nullptr), 1);
    expectConsistent(m.o);
    // One mesh for the first group and at least two for the second.
    ASSERT_GE(m.o.meshCount, 3);
    int red = 0, green = 0;
    for (const Mesh& mesh : m.o.meshes) {
        ASSERT_EQ(mesh.partCount, 2);
        for (const MeshPart& p : mesh.parts) {
            (p.diffuse[0] == 1 ? red : green) += p.faceCount;
            // Triangle t of the second group starts at x = 3t: even ones are red.
            for (size_t i = 0; i < p.indices.size(); i += 3) {
                const float* corner = &mesh.positions[p.indices[i] * 3u];
                // Only the second group lies at z = 1. The corners of triangle t have x = 3t to 3t
                // + 2, so x / 3 in whole numbers gives t back: x = 7 is triangle 2, which must be
                // red.
                if (corner[2] == 1) {
                    EXPECT_EQ(int(corner[0]) / 3 % 2 == 0, p.diffuse[0] == 1) << corner[0];
                }
            }
        }
    }
    // One triangle of each colour comes from the first group, and half of the 24000 from the
    // second.
    EXPECT_EQ(red, 1 + kTriangles / 2);
    EXPECT_EQ(green, 1 + kTriangles / 2);
}
