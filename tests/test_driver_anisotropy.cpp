// Anisotropic filtering on drivers that stall on it: held back at start-up
// for every filter mode, kept where the driver handles it.
#include <cstdlib>
#include <string>

#include "assets/texture.h"
#include "core/extensions.h"
#include "core/gl.h"
#include "engine_fixture.h"
#include "test_object_draw_scene.h"

namespace {

const char* glText(GLenum name) {
    const char* text = reinterpret_cast<const char*>(glGetString(name));
    return text ? text : "";
}

bool startSmallEngine() {
    StartOptions o;
    o.placement = {0, 0, 64, 64};
    o.hidden = true;
    o.builtinScene = false;
    return startEngine(o);
}

}  // namespace

TEST(DriverAnisotropy, StallingDriversAreKnownByRendererAndVersion) {
    struct Case {
        const char* renderer;
        const char* version;
        bool stalls;
    } cases[] = {
        {"llvmpipe (LLVM 15.0.6, 256 bits)", "4.5 (Compatibility Profile) Mesa 22.3.6", true},
        {"llvmpipe (LLVM 11.0.1, 256 bits)", "3.1 Mesa 20.3.5", true},
        {"llvmpipe (LLVM 15.0.7, 256 bits)", "4.5 (Compatibility Profile) Mesa 23.0.4", true},
        {"llvmpipe (LLVM 15.0.7, 256 bits)", "4.5 (Compatibility Profile) Mesa 23.1.0", false},
        {"llvmpipe (LLVM 17.0.6, 256 bits)", "4.5 (Compatibility Profile) Mesa 24.0.5-1", false},
        {"llvmpipe (LLVM 15.0.6, 256 bits)", "4.5 (Compatibility Profile)", true},  // no Mesa version: assume the worst
        {"llvmpipe (LLVM 15.0.6, 256 bits)", "4.5 Mesa x.y", true},
        {"softpipe", "3.3 (Compatibility Profile) Mesa 22.3.6", false},
        {"Mesa Intel(R) UHD Graphics 620 (KBL GT2)", "4.6 (Compatibility Profile) Mesa 22.3.6", false},
        {"NVIDIA GeForce GTX 1060/PCIe/SSE2", "4.6.0 NVIDIA 525.147.05", false},
        {"", "", false},
    };
    for (const Case& c : cases) EXPECT_EQ(anisotropyStalls(c.renderer, c.version), c.stalls) << c.renderer << " / " << c.version;
    EXPECT_FALSE(anisotropyStalls(nullptr, nullptr));
}

TEST(DriverAnisotropy, AStallingDriverHasItHeldBackAndSaysSo) {
    testing::internal::CaptureStderr();
    bool started = startSmallEngine();
    std::string said = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(started);
    if (!anisotropyStalls(glText(GL_RENDERER), glText(GL_VERSION))) {
        shutdownEngine();
        GTEST_SKIP() << "this driver filters anisotropically without stalling: " << glText(GL_RENDERER);
    }
    EXPECT_EQ(gEngine->anisotropyHeldBack, 1);
    EXPECT_EQ(gEngine->anisotropic, 0);
    EXPECT_EQ(gEngine->anisotropy, 0);
    EXPECT_NE(said.find("anisotropic filtering held back: llvmpipe"), std::string::npos) << said;
    shutdownEngine();
}

TEST(DriverAnisotropy, ADriverWithoutTheStallKeepsIt) {
    // softpipe filters anisotropically with a bounded footprint.
    setenv("GALLIUM_DRIVER", "softpipe", 1);
    bool started = startSmallEngine();
    unsetenv("GALLIUM_DRIVER");
    ASSERT_TRUE(started);
    if (!strstr(glText(GL_RENDERER), "softpipe") || !hasExtension("GL_EXT_texture_filter_anisotropic")) {
        shutdownEngine();
        GTEST_SKIP() << "no softpipe with anisotropic filtering here";
    }
    EXPECT_EQ(gEngine->anisotropyHeldBack, 0);
    EXPECT_EQ(gEngine->anisotropic, 1);
    EXPECT_EQ(gEngine->anisotropy, 2);
    shutdownEngine();
}

// A texture repeated about a thousand times per pixel, filtered with the
// engine's default mode: on a driver that walks the whole footprint this frame
// would not finish for minutes. The "filter" command's anisotropic mode must
// not bring the stall back either.
TEST_F(EngineTest, AStronglyMinifiedTextureDrawsAtOnce) {
    setFilterMode(e, 6);
    e->anisotropy = 16;
    int texture = loadTexture(e, "Plain", GL_REPEAT);
    ASSERT_GT(texture, 0) << "the generated Plain texture is in the data folder";
    GLfloat handed = 0;
    glGetTexParameterfv(GL_TEXTURE_2D, GL_TEXTURE_MAX_ANISOTROPY_EXT, &handed);
    if (e->anisotropyHeldBack) {
        ASSERT_EQ(handed, 1.0f) << "never handed to GL (drawing would stall)";
    }

    const float white[4] = {1, 1, 1, 1};
    cObject* quad = testscene::addQuad(e, 0, 0, -3, 1.5f, white);
    ASSERT_NE(quad, nullptr);
    for (float& t : quad->meshes[0].texCoords) t *= 100000.0f;
    ASSERT_NE(quad->setPartTexture(0, 0, texture), 0);
    setClearColor(e, 1, 0, 0, 1);
    drawFrames();
    glFinish();
    Rgb c = centre();
    EXPECT_FALSE(near(c, Rgb{255, 0, 0}, 10)) << "the quad covers the centre: " << c;
}
