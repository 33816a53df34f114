// Companion maps found by suffix beside a part's base texture.
#include <FreeImage.h>

#include <cstring>
#include <filesystem>
#include <random>
#include <string>

#include "assets/material_maps.h"
#include "assets/texture.h"
#include "engine_fixture.h"
#include "scene/object.h"

namespace fs = std::filesystem;

// Checks how loadMaterialMaps fills the texture slots of a mesh part from image files named after
// a base texture plus a suffix. SetUp makes a temporary data folder, points the engine at it and
// builds a small object. A test writes PNGs with image, calls the loader with a mesh index, a part
// index and a base name, then reads the slots back through part and nameOf. A slot holds an index
// into the engine's texture table, where 0 means no texture. Images must exist before the load
// that should find them.
class MaterialMapsTest : public EngineTest {
protected:
    fs::path root;
    std::unique_ptr<cObject> o;

    void SetUp() override {
        EngineTest::SetUp();
        // The random number keeps runs on one machine from sharing a folder and finding each
        // other's images.
        root = fs::temp_directory_path() / ("quorval_maps_" + std::to_string(std::random_device{}()));
        fs::create_directories(root / "Data");
        snprintf(e->dataDir, kPathSize, "%s/", (root / "Data").c_str());
        // All the switches start on, so a slot left at 0 comes from the files present and not from
        // a disabled lookup.
        e->lightmaps = e->envMaps = e->normalMaps = e->programEffect = 1;
        o = std::make_unique<cObject>(e);
        // The counts are stored apart from the vectors and must agree with them. With two of each,
        // index 2 is the first one out of range.
        o->meshes.resize(2);
        for (Mesh& m : o->meshes) {
            m.parts.resize(2);
            m.partCount = 2;
        }
        o->meshCount = 2;
    }
    void TearDown() override {
        // The object was built with the engine pointer, so it goes before the base class takes the
        // engine down.
        o.reset();
        EngineTest::TearDown();
        std::error_code ec;
        // The error_code form does not throw, so a failed removal cannot disturb the test result.
        fs::remove_all(root, ec);
    }

    // A 64 x 64 PNG in the data folder, 3 or 4 bytes per pixel.
    void image(const std::string& name, int bpp = 24) {
        FIBITMAP* dib = FreeImage_Allocate(64, 64, bpp);
        ASSERT_TRUE(FreeImage_Save(FIF_PNG, dib, (root / "Data" / (name + ".png")).c_str(), 0));
        FreeImage_Unload(dib);
    }
    MeshPart& part(int m = 0, int p = 0) { return o->meshes[size_t(m)].parts[size_t(p)]; }
    // Index 0 gives an empty string, so an unset slot can be compared like a filled one.
    std::string nameOf(int index) { return index ? e->textures[index].name : ""; }
};

TEST_F(MaterialMapsTest, EverySuffixFillsItsSlot) {
    for (const char* n : {"stone", "stone_LITE", "stone_ENV", "stone_NORMAL"}) image(n);
    loadMaterialMaps(o.get(), 0, 1, "stone");
    MeshPart& p = part(0, 1);
    EXPECT_EQ(nameOf(p.baseTexture), "stone");
    EXPECT_EQ(nameOf(p.lightmap), "stone_LITE");
    EXPECT_EQ(nameOf(p.envMap), "stone_ENV");
    EXPECT_EQ(nameOf(p.normalMap), "stone_NORMAL");
    EXPECT_EQ(p.specularMap, 0);
    EXPECT_EQ(p.embossMap, 0);
    EXPECT_EQ(o->tangentSpace, 1);
    EXPECT_EQ(p.transparent, 0) << "a 3-channel base stays in the first pass";
    EXPECT_EQ(o->alpha, 0);
    EXPECT_EQ(part(0, 0).baseTexture, 0) << "other parts are not touched";
}

TEST_F(MaterialMapsTest, AlphaBaseSendsThePartToTheSecondPass) {
    image("glass", 32);
    loadMaterialMaps(o.get(), 1, 0, "glass");
    EXPECT_NE(part(1, 0).baseTexture, 0);
    EXPECT_EQ(part(1, 0).transparent, 1);
    EXPECT_EQ(o->alpha, 1);
}

TEST_F(MaterialMapsTest, NormalAndSpecularAndBumpChoices) {
    struct Case {
        std::vector<std::string> files;  // suffixes present besides the base
        const char* normal;              // expected normalMap name
        const char* specular;            // expected specularMap name
        const char* emboss;              // expected embossMap name
    };
    // A normal map shuts out the other two. Without it, the specular file fills both the normal
    // and the specular slot. The bump file is used only when neither of them is there.
    const Case cases[] = {
        {{"_NORMAL", "_SPECULAR", "_BUMP"}, "_NORMAL", "", ""},
        {{"_SPECULAR", "_BUMP"}, "_SPECULAR", "_SPECULAR", ""},
        {{"_BUMP"}, "", "", "_BUMP"},
        {{}, "", "", ""},
    };
    int n = 0;
    for (const Case& c : cases) {
        std::string base = "m" + std::to_string(n++);
        image(base);
        for (const std::string& s : c.files) image(base + s);
        // The same object serves every case, so the flag set by an earlier case has to be cleared
        // before the next load.
        o->tangentSpace = 0;
        loadMaterialMaps(o.get(), 0, 0, base.c_str());
        MeshPart& p = part();
        auto wanted = [&](const char* suffix) { return *suffix ? base + suffix : std::string(); };
        EXPECT_EQ(nameOf(p.normalMap), wanted(c.normal)) << base;
        EXPECT_EQ(nameOf(p.specularMap), wanted(c.specular)) << base;
        EXPECT_EQ(nameOf(p.embossMap), wanted(c.emboss)) << base;
        // The bump map takes two neighbouring records, the inverse directly after the map itself.
        EXPECT_EQ(p.embossInverse, p.embossMap ? p.embossMap + 1 : 0) << base;
        EXPECT_EQ(o->tangentSpace, p.normalMap ? 1 : 0) << base;
    }
}

TEST_F(MaterialMapsTest, SwitchesDecideWhichCompanionsAreLookedFor) {
    for (const char* n : {"w", "w_LITE", "w_ENV", "w_NORMAL", "w_BUMP"}) image(n);
    e->lightmaps = e->envMaps = e->normalMaps = e->programEffect = 0;
    loadMaterialMaps(o.get(), 0, 0, "w");
    MeshPart& p = part();
    EXPECT_NE(p.baseTexture, 0);
    EXPECT_EQ(p.lightmap, 0);
    EXPECT_EQ(p.envMap, 0);
    EXPECT_EQ(p.normalMap, 0);
    EXPECT_EQ(p.embossMap, 0);
    EXPECT_EQ(findTexture(e, "w_LITE"), -1) << "nothing else was loaded";

    e->programEffect = 1;  // the bump map alone
    loadMaterialMaps(o.get(), 0, 0, "w");
    EXPECT_NE(p.embossMap, 0);
    EXPECT_EQ(p.lightmap, 0);
}

TEST_F(MaterialMapsTest, BumpPairSurvivesAnEmptyTextureTable) {
    // Without a font in the data folder every record is free; record 0
    // reads as "no texture", so the pair must start above it.
    clearTextures(e);
    image("bare_BUMP");
    loadMaterialMaps(o.get(), 0, 0, "bare");
    MeshPart& p = part();
    EXPECT_EQ(p.baseTexture, 0);
    ASSERT_NE(p.embossMap, 0);
    EXPECT_EQ(nameOf(p.embossMap), "bare_BUMP");
    EXPECT_EQ(p.embossInverse, p.embossMap + 1);
    EXPECT_EQ(e->textures[0].loaded, 0);
}

TEST_F(MaterialMapsTest, MissingBaseStillGetsItsCompanions) {
    image("ghost_LITE");
    // Stale values stand in for an earlier load: 99 must not survive when no base image is found.
    part().baseTexture = 99;
    part().transparent = 1;
    loadMaterialMaps(o.get(), 0, 0, "ghost");
    EXPECT_EQ(part().baseTexture, 0);
    EXPECT_EQ(part().transparent, 0) << "the slots are cleared first";
    EXPECT_EQ(nameOf(part().lightmap), "ghost_LITE");
}

TEST_F(MaterialMapsTest, LightMapsAreFoundWhateverTheLetterCase) {
    // The baker writes lower-case suffixes; model files ask for upper case.
    image("room_lite");
    image("room_01_lite");
    loadMaterialMaps(o.get(), 0, 0, "room");
    EXPECT_NE(part().lightmap, 0);
    // The record carries the name that was asked for, not the spelling on disk.
    EXPECT_EQ(nameOf(part().lightmap), "room_LITE");
    int baked = loadTexture(e, "room_01_LITE", GL_REPEAT);
    EXPECT_GT(baked, 0);
    EXPECT_EQ(e->textures[baked].width, 64);
}

TEST_F(MaterialMapsTest, PartsWithOneNameShareTextures) {
    for (const char* n : {"tile", "tile_ENV"}) image(n);
    loadMaterialMaps(o.get(), 0, 0, "tile");
    loadMaterialMaps(o.get(), 1, 1, "tile");
    EXPECT_EQ(part(0, 0).baseTexture, part(1, 1).baseTexture);
    EXPECT_EQ(part(0, 0).envMap, part(1, 1).envMap);
}

TEST_F(MaterialMapsTest, BadTargetsAndNamesChangeNothing) {
    image("ok");
    // Each pair has one index just outside the range 0 to 1, on either side.
    for (auto [m, p] : std::initializer_list<std::pair<int, int>>{{2, 0}, {0, 2}, {-1, 0}, {0, -1}})
        loadMaterialMaps(o.get(), m, p, "ok");
    loadMaterialMaps(nullptr, 0, 0, "ok");
    // The base is not in the table either, so bad targets are turned away before any image is
    // loaded.
    EXPECT_EQ(findTexture(e, "ok"), -1);
    loadMaterialMaps(o.get(), 0, 0, nullptr);
    EXPECT_EQ(part().baseTexture, 0);
    image("escape");
    // The image now lies one level above the data folder, exactly where "../escape" plus the
    // suffix would lead.
    fs::rename(root / "Data" / "escape.png", root / "escape_LITE.png");
    loadMaterialMaps(o.get(), 0, 0, "../escape");
    EXPECT_EQ(part().lightmap, 0);
}
