// Models written by other exporters (Debian's assimp-testmodels, and the
// game models of gl-117-data): every file
// either imports consistently or is rejected cleanly, known ones import with
// the counts their files hold, and every format Assimp reads gives Assimp's
// own triangle count.
#include <gtest/gtest.h>

#include <assimp/Importer.hpp>
#include <assimp/postprocess.h>
#include <assimp/scene.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>

#include "assets/model_readers.h"
#include "scene/object.h"

namespace fs = std::filesystem;

static const fs::path kCorpus = "/usr/share/assimp/models";

static int triangles(const cObject& o) {
    int n = 0;
    for (const Mesh& m : o.meshes)
        for (const MeshPart& p : m.parts) n += p.faceCount;
    return n;
}

static void expectConsistent(const cObject& o, const std::string& file) {
    ASSERT_EQ(size_t(o.meshCount), o.meshes.size()) << file;
    for (const Mesh& m : o.meshes) {
        EXPECT_EQ(m.positions.size(), size_t(m.vertexCount) * 3) << file;
        EXPECT_EQ(m.normals.size(), m.positions.size()) << file;
        EXPECT_GE(m.texCoordCount, m.vertexCount) << file;
        EXPECT_EQ(m.parts.size(), size_t(m.partCount)) << file;
        for (const MeshPart& p : m.parts) {
            ASSERT_EQ(p.indices.size(), size_t(p.faceCount) * 3) << file;
            for (uint16_t i : p.indices) ASSERT_LT(i, m.vertexCount) << file;
        }
    }
}

TEST(ModelCorpus, FilesFromOtherExportersImportConsistently) {
    if (!fs::is_directory(kCorpus)) GTEST_SKIP() << "assimp-testmodels is not installed";
    int tried = 0, imported = 0;
    for (const char* folder : {"OBJ", "3DS"}) {
        std::error_code ec;
        for (const auto& entry : fs::directory_iterator(kCorpus / folder, ec)) {
            std::string ext = entry.path().extension().string();
            for (char& c : ext) c = char(tolower(c));
            if (ext != ".obj" && ext != ".3ds") continue;
            cObject o(nullptr);
            TextureNames names;
            ++tried;
            if (loadModelFile(&o, entry.path().c_str(), &names)) {
                ++imported;
                expectConsistent(o, entry.path().filename().string());
                // Written as a binary model file, it reads back the same.
                std::vector<uint8_t> gfx = encodeGfxModel(&o, &names);
                cObject back(nullptr);
                ASSERT_EQ(readGfxModel(&back, gfx.data(), gfx.size(), nullptr, nullptr), 1) << entry.path();
                ASSERT_EQ(back.meshCount, o.meshCount) << entry.path();
                for (size_t i = 0; i < o.meshes.size(); ++i) {
                    EXPECT_EQ(back.meshes[i].vertexCount, o.meshes[i].vertexCount) << entry.path();
                    ASSERT_EQ(back.meshes[i].partCount, o.meshes[i].partCount) << entry.path();
                    for (size_t k = 0; k < o.meshes[i].parts.size(); ++k)
                        EXPECT_EQ(back.meshes[i].parts[k].indices, o.meshes[i].parts[k].indices) << entry.path();
                }
            } else {
                EXPECT_TRUE(o.meshes.empty()) << entry.path();
            }
        }
    }
    EXPECT_GT(tried, 20);
    EXPECT_GE(imported * 10, tried * 9) << imported << " of " << tried << " imported";
}

TEST(ModelCorpus, KnownFilesKeepTheirTriangles) {
    if (!fs::is_directory(kCorpus)) GTEST_SKIP() << "assimp-testmodels is not installed";
    // Triangle counts as the files state them (one "f" line per triangle, or
    // the faces of the 3DS face list that its material groups name).
    const std::map<std::string, int> expected = {
        {"OBJ/spider.obj", 1368},
        {"OBJ/WusonOBJ.obj", 3732},
        {"OBJ/regr01.obj", 2710},
        {"OBJ/box.obj", 12},
        {"3DS/test1.3ds", 108},
    };
    for (const auto& [file, count] : expected) {
        cObject o(nullptr);
        ASSERT_EQ(loadModelFile(&o, (kCorpus / file).c_str(), nullptr), 1) << file;
        EXPECT_EQ(triangles(o), count) << file;
    }
}

TEST(ModelCorpus, InvalidFilesAreRejectedOrEmpty) {
    if (!fs::is_directory(kCorpus / "invalid")) GTEST_SKIP() << "assimp-testmodels is not installed";
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(kCorpus / "invalid", ec)) {
        cObject o(nullptr);
        if (loadModelFile(&o, entry.path().c_str(), nullptr))
            expectConsistent(o, entry.path().filename().string());
        else
            EXPECT_TRUE(o.meshes.empty()) << entry.path();
    }
}

// Triangles Assimp itself makes of a file, counted over the meshes the node
// tree places (a mesh placed twice counts twice); -1 when it refuses the file.
static long assimpTriangles(const fs::path& file) {
    Assimp::Importer importer;
    importer.SetPropertyInteger(AI_CONFIG_PP_SBP_REMOVE, aiPrimitiveType_POINT | aiPrimitiveType_LINE);
    const aiScene* s = importer.ReadFile(file.string(), aiProcess_Triangulate | aiProcess_SortByPType);
    if (!s || !s->mRootNode) return -1;
    long n = 0;
    std::vector<const aiNode*> stack{s->mRootNode};
    while (!stack.empty()) {
        const aiNode* node = stack.back();
        stack.pop_back();
        for (unsigned i = 0; i < node->mNumMeshes; ++i) {
            if (node->mMeshes[i] >= s->mNumMeshes) return -1;
            const aiMesh* m = s->mMeshes[node->mMeshes[i]];
            for (unsigned f = 0; f < m->mNumFaces; ++f) n += m->mFaces[f].mNumIndices == 3 ? 1 : 0;
        }
        // Some importers leave empty child slots (RAW files).
        for (unsigned i = 0; i < node->mNumChildren; ++i)
            if (node->mChildren[i]) stack.push_back(node->mChildren[i]);
    }
    return n;
}

static std::string lowerExtension(const fs::path& p) {
    std::string ext = p.extension().string();
    if (!ext.empty()) ext.erase(0, 1);
    for (char& c : ext) c = char(tolower(c));
    return ext;
}

// Every model file of every format in the corpus: it loads with the triangles
// Assimp makes of it, or it is refused with a message. Files the engine's own
// readers take ("obj", "3ds") are held to Assimp's count too.
TEST(ModelCorpus, EveryFileLoadsWithAssimpsTrianglesOrIsRefusedWithAMessage) {
    if (!fs::is_directory(kCorpus)) GTEST_SKIP() << "assimp-testmodels is not installed";
    const std::vector<std::string>& assimp = assimpExtensions();
    std::vector<fs::path> files;
    // The game models of Debian's gl-117-data too, when it is installed.
    for (const fs::path& root : {kCorpus, fs::path("/usr/share/games/gl-117/models")}) {
        std::error_code ec;
        for (const auto& entry : fs::recursive_directory_iterator(root, ec)) {
            if (!entry.is_regular_file()) continue;
            std::string ext = lowerExtension(entry.path());
            if (ext == "obj" || ext == "3ds" || std::find(assimp.begin(), assimp.end(), ext) != assimp.end())
                files.push_back(entry.path());
        }
    }
    std::sort(files.begin(), files.end());
    // Where the engine's own readers count differently: the 3DS reader draws
    // only the faces a material group names, and these files have none.
    const std::map<std::string, long> ownCount = {
        {"3DS/CameraRollAnim.3ds", 0},
        {"3DS/CameraRollAnimWithChildObject.3ds", 0},
        {"3DS/RotatingCube.3DS", 0},
        {"3DS/TargetCameraAnim.3ds", 0},
    };
    int loaded = 0, refused = 0;
    for (const fs::path& file : files) {
        std::string name = file.lexically_relative(kCorpus).string();
        if (name.rfind("..", 0) == 0) name = file.string();
        cObject o(nullptr);
        TextureNames names;
        testing::internal::CaptureStderr();
        int r = loadModelFile(&o, file.c_str(), &names);
        std::string messages = testing::internal::GetCapturedStderr();
        if (!r) {
            ++refused;
            EXPECT_TRUE(o.meshes.empty()) << name;
            EXPECT_FALSE(messages.empty()) << name << ": refused without a message";
            continue;
        }
        ++loaded;
        expectConsistent(o, name);
        long expected = ownCount.count(name) ? ownCount.at(name) : assimpTriangles(file);
        if (expected >= 0) {
            EXPECT_EQ(triangles(o), expected) << name;
        }
    }
    EXPECT_GT(files.size(), 300u);
    EXPECT_GT(loaded, 250) << refused << " refused";
}
