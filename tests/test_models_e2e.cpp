// The model-format showcase against the real program: tools/examples/models.txt
// loads a glTF ring and an OBJ crate from the data folder, and the saved
// frames show their textures and material colours, lit, as they turn.
#include "demo_program.h"

using namespace demotest;

namespace {

const std::string kExamples = std::string(QUORVAL_SOURCE_DIR) + "/tools/examples/";

// Pixels of the ring's two band colours, the crate's planks and its red top,
// each counted in the half of the picture where its model stands.
struct Seen {
    int teal = 0, amber = 0, planks = 0, paint = 0, background = 0;
};

Seen look(const Image& img) {
    Seen s;
    for (int y = 0; y < img.height; ++y)
        for (int x = 0; x < img.width; ++x) {
            const uint8_t* p = img.at(x, y);
            int r = p[0], g = p[1], b = p[2];
            bool left = x < img.width / 2;
            if (left && g > r + 40 && b > r + 30) ++s.teal;
            if (left && r > b + 80 && g > b + 40 && r > 110) ++s.amber;
            if (!left && r > g + 15 && g > b + 15 && r < 230 && r > 60 && g > 35) ++s.planks;
            if (!left && r > 150 && g < 70 && b < 70) ++s.paint;
            if (r < 12 && g < 25 && b < 40 && b > 15) ++s.background;
        }
    return s;
}

class ModelsShowcase : public DemoProgram {
protected:
    void SetUp() override {
        if (!getenv("DISPLAY")) GTEST_SKIP() << "needs a display (Xvfb)";
        launch();
        ASSERT_TRUE(waitUntilAnswering()) << "the program never answered on its ring";
    }

    Image shot() {
        std::set<std::string> seen = screenshots();
        EXPECT_EQ(ctl("scene save"), 0);
        std::vector<Image> images = waitForScreenshots(seen, 1);
        return images.empty() ? Image() : images[0];
    }
};

}  // namespace

TEST_F(ModelsShowcase, GltfAndTexturedObjShowTheirMaterialsAsTheyTurn) {
    ASSERT_EQ(ctl("-f '" + kExamples + "models.txt'"), 0);
    std::vector<Seen> frames;
    std::vector<Image> images;
    for (int turn = 0; turn < 3; ++turn) {
        if (turn > 0) {
            ASSERT_EQ(ctl("object rotation 0 0 " + std::to_string(30 + 50 * turn) + " 0"), 0);
            ASSERT_EQ(ctl("object rotation 1 25 " + std::to_string(35 + 40 * turn) + " 0"), 0);
        }
        images.push_back(shot());
        ASSERT_EQ(images.back().width, 1200);
        frames.push_back(look(images.back()));
    }
    for (size_t i = 0; i < frames.size(); ++i) {
        const Seen& s = frames[i];
        // The ring's texture: both band colours, not a flat white shape.
        EXPECT_GT(s.teal, 8000) << "frame " << i;
        EXPECT_GT(s.amber, 8000) << "frame " << i;
        // The crate: its textured sides and the red top of its second material.
        EXPECT_GT(s.planks, 30000) << "frame " << i;
        EXPECT_GT(s.paint, 5000) << "frame " << i;
        EXPECT_GT(s.background, 1200 * 800 / 2) << "frame " << i;
    }
    // The models turned between the frames.
    int changed = 0;
    for (int y = 0; y < images[0].height; ++y)
        for (int x = 0; x < images[0].width; ++x)
            changed += std::abs(images[0].at(x, y)[0] - images[2].at(x, y)[0]) > 40;
    EXPECT_GT(changed, 20000);
    EXPECT_EQ(ctl("scene stop"), 0);
}
