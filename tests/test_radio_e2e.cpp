// The lightmap showcase against the real program: the room script, the bake
// script, the files the bake writes, and the room loaded back from them.
#include <filesystem>

#include "demo_program.h"

using namespace demotest;
namespace fs = std::filesystem;

namespace {

const std::string kExamples = std::string(QUORVAL_SOURCE_DIR) + "/tools/examples/";

// What the bake writes into the data folder: one lightmap per part (the room
// has five meshes of one part, the crate five) and both model files.
std::vector<std::string> bakedFiles() {
    std::vector<std::string> files = {"bakeroom.gfx", "bakebox.gfx"};
    for (const char* model : {"bakeroom", "bakebox"})
        for (int mesh = 0; mesh < 5; ++mesh) files.push_back(std::string(model) + "_" + std::to_string(mesh) + "0_lite.png");
    return files;
}

void removeBakedFiles() {
    std::error_code ignored;
    for (const std::string& f : bakedFiles()) fs::remove(kData + f, ignored);
}

int brightness(const Image& img, int x, int y) {
    const uint8_t* p = img.at(x, y);
    return p[0] + p[1] + p[2];
}

class BakeShowcase : public DemoProgram {
protected:
    void SetUp() override { removeBakedFiles(); }
    void TearDown() override {
        DemoProgram::TearDown();
        removeBakedFiles();
    }
};

// Screen points of the showcase view (1200 x 800): the floor
// right under the panel, the floor's back corners.
constexpr int kUnderLampX = 600, kUnderLampY = 700;
constexpr int kBackLeftX = 330, kBackRightX = 870, kBackY = 592;

TEST_F(BakeShowcase, TheRoomBakesWritesItsFilesAndLoadsBack) {
    if (!getenv("DISPLAY")) GTEST_SKIP() << "needs a display (Xvfb)";
    launch();
    ASSERT_TRUE(waitUntilAnswering()) << "the program never answered on its ring";

    ASSERT_EQ(ctl("-f '" + kExamples + "bake_room.txt'"), 0);
    std::vector<Image> shots = waitForScreenshots(before, 1);
    ASSERT_EQ(shots.size(), 1u);
    ASSERT_EQ(ctl("-f '" + kExamples + "bake.txt'", 600000), 0) << "the bake answers when done";
    shots = waitForScreenshots(before, 2);
    ASSERT_EQ(shots.size(), 2u);
    const Image &unbaked = shots[0], &baked = shots[1];
    ASSERT_EQ(baked.width, 1200);

    for (const std::string& f : bakedFiles()) EXPECT_TRUE(fs::exists(kData + f)) << f << " was written";
    for (const std::string& f : bakedFiles()) EXPECT_FALSE(fs::exists(kData + f + ".tmp")) << f;
    Image floorMap = loadPng(kData + "bakeroom_00_lite.png");
    EXPECT_EQ(floorMap.width, 256);
    EXPECT_EQ(floorMap.height, 256);

    // Baked: the floor is brightest under the panel and falls off towards the walls.
    int under = brightness(baked, kUnderLampX, kUnderLampY);
    int corners = std::max(brightness(baked, kBackLeftX, kBackY), brightness(baked, kBackRightX, kBackY));
    EXPECT_GT(under, 120) << "the floor under the panel is lit";
    EXPECT_GT(under, corners + 40) << "and brighter than the far corners";
    int changed = 0;
    for (int y = 0; y < baked.height; y += 4)
        for (int x = 0; x < baked.width; x += 4)
            if (abs(brightness(baked, x, y) - brightness(unbaked, x, y)) > 30) ++changed;
    EXPECT_GT(changed, (baked.width / 4) * (baked.height / 4) / 10) << "the bake changed the picture";

    // A fresh scene loads the written model files and their lightmaps.
    ASSERT_EQ(ctl("-f '" + kExamples + "bake_room.txt'"), 0);
    ASSERT_EQ(ctl("object lighted 0 0"), 0);
    ASSERT_EQ(ctl("object lighted 1 0"), 0);
    ASSERT_EQ(ctl("light active 0 0"), 0);
    ASSERT_EQ(ctl("scene save"), 0);
    shots = waitForScreenshots(before, 4);
    ASSERT_EQ(shots.size(), 4u);
    const Image& loaded = shots[3];
    int loadedUnder = brightness(loaded, kUnderLampX, kUnderLampY);
    EXPECT_NEAR(loadedUnder, under, 30) << "the loaded lightmap shows as baked";
    EXPECT_GT(loadedUnder, std::max(brightness(loaded, kBackLeftX, kBackY), brightness(loaded, kBackRightX, kBackY)) + 40);

    EXPECT_EQ(ctl("scene stop"), 0);
    EXPECT_EQ(waitForExit(30), 0);
}

}  // namespace
