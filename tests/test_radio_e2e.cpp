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

// The data folder's files, screenshots left out.
std::set<std::string> dataFiles() {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(kData)) {
        std::string n = entry.path().filename().string();
        if (n.rfind("screen", 0) != 0) names.insert(n);
    }
    return names;
}

// The files that appeared in the data folder since `shipped`, screenshots left out.
std::set<std::string> filesAddedSince(const std::set<std::string>& shipped) {
    std::set<std::string> fresh;
    for (const std::string& n : dataFiles())
        if (!shipped.count(n)) fresh.insert(n);
    return fresh;
}

void removeBakedFiles() {
    std::error_code ignored;
    for (const std::string& f : bakedFiles()) fs::remove(kData + f, ignored);
}

int brightness(const Image& img, int x, int y) {
    const uint8_t* p = img.at(x, y);
    return p[0] + p[1] + p[2];
}

// Share of the sampled pixels whose brightness differs by more than 30.
double changedShare(const Image& a, const Image& b) {
    if (a.width != b.width || a.height != b.height || a.width == 0) return 1;
    int changed = 0, total = 0;
    for (int y = 0; y < a.height; y += 4)
        for (int x = 0; x < a.width; x += 4, ++total)
            if (abs(brightness(a, x, y) - brightness(b, x, y)) > 30) ++changed;
    return double(changed) / total;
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

// The showcase bakes without writing, so it runs again as often as wanted
// and leaves the data folder as the build made it; a bake that saves writes
// its files, and the room loads back from them.
TEST_F(BakeShowcase, TheShowcaseBakesAndRunsAgainABakeThatSavesLoadsBack) {
    if (!getenv("DISPLAY")) GTEST_SKIP() << "needs a display (Xvfb)";
    std::set<std::string> shipped = dataFiles();
    launch();
    ASSERT_TRUE(waitUntilAnswering()) << "the program never answered on its ring";

    ASSERT_EQ(ctl("-f '" + kExamples + "bake_room.txt'"), 0);
    std::vector<Image> shots = waitForScreenshots(before, 1);
    ASSERT_EQ(shots.size(), 1u);
    ASSERT_EQ(ctl("-f '" + kExamples + "bake.txt'", 600000), 0) << "the bake answers when done";
    shots = waitForScreenshots(before, 2);
    ASSERT_EQ(shots.size(), 2u);
    const Image unbaked = shots[0], baked = shots[1];  // copies: `shots` is read again below
    ASSERT_EQ(baked.width, 1200);

    // Baked: the floor is brightest under the panel and falls off towards the walls.
    int under = brightness(baked, kUnderLampX, kUnderLampY);
    int corners = std::max(brightness(baked, kBackLeftX, kBackY), brightness(baked, kBackRightX, kBackY));
    EXPECT_GT(under, 120) << "the floor under the panel is lit";
    EXPECT_GT(under, corners + 40) << "and brighter than the far corners";
    EXPECT_GT(changedShare(baked, unbaked), 0.1) << "the bake changed the picture";
    EXPECT_EQ(filesAddedSince(shipped), std::set<std::string>()) << "the showcase wrote nothing";

    // Run again: the unbaked room once more.
    ASSERT_EQ(ctl("-f '" + kExamples + "bake_room.txt'"), 0);
    shots = waitForScreenshots(before, 3);
    ASSERT_EQ(shots.size(), 3u);
    EXPECT_LT(changedShare(shots[2], unbaked), 0.01) << "the second run shows the unbaked room";

    // The same bake with saving on writes the files and the room loads back from them.
    for (const char* command : {"new cRad", "radio litpower 24", "radio savemode 1"}) ASSERT_EQ(ctl(command), 0);
    ASSERT_EQ(ctl("radio calc", 600000), 0);
    ASSERT_EQ(ctl("delete cRadio"), 0);
    for (const std::string& f : bakedFiles()) EXPECT_TRUE(fs::exists(kData + f)) << f << " was written";
    for (const std::string& f : bakedFiles()) EXPECT_FALSE(fs::exists(kData + f + ".tmp")) << f;
    Image floorMap = loadPng(kData + "bakeroom_00_lite.png");
    EXPECT_EQ(floorMap.width, 256);
    EXPECT_EQ(floorMap.height, 256);

    ASSERT_EQ(ctl("-f '" + kExamples + "bake_room.txt'"), 0);
    ASSERT_EQ(ctl("object lighted 0 0"), 0);
    ASSERT_EQ(ctl("object lighted 1 0"), 0);
    ASSERT_EQ(ctl("light active 0 0"), 0);
    ASSERT_EQ(ctl("scene save"), 0);
    shots = waitForScreenshots(before, 5);
    ASSERT_EQ(shots.size(), 5u);
    const Image& loaded = shots[4];
    int loadedUnder = brightness(loaded, kUnderLampX, kUnderLampY);
    EXPECT_NEAR(loadedUnder, under, 30) << "the loaded lightmap shows as baked";
    EXPECT_GT(loadedUnder, std::max(brightness(loaded, kBackLeftX, kBackY), brightness(loaded, kBackRightX, kBackY)) + 40);

    EXPECT_EQ(ctl("scene stop"), 0);
    EXPECT_EQ(waitForExit(30), 0);
}

}  // namespace
