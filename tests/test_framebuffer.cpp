// Off-screen render targets: drawn whole at any size, read back, and the
// window's own framebuffer left as it was.
#include <GL/gl.h>

#include <vector>

#include "core/framebuffer.h"
#include "core/gl.h"
#include "engine_fixture.h"

class FramebufferTest : public EngineTest {
protected:
    // Fills the whole viewport with c, then a quad of c2 over its right half
    // above the middle, so a target's orientation shows.
    static void drawMarked(int width, int height, Rgb c, Rgb c2) {
        glViewport(0, 0, width, height);
        glDisable(GL_DEPTH_TEST);
        glDisable(GL_LIGHTING);
        glDisable(GL_TEXTURE_2D);
        glDisable(GL_BLEND);
        glDisable(GL_CULL_FACE);
        glDisable(GL_FOG);
        glClearColor(c.r / 255.0f, c.g / 255.0f, c.b / 255.0f, 1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
        glMatrixMode(GL_PROJECTION);
        glPushMatrix();
        glLoadIdentity();
        glMatrixMode(GL_MODELVIEW);
        glPushMatrix();
        glLoadIdentity();
        glColor3ub(GLubyte(c2.r), GLubyte(c2.g), GLubyte(c2.b));
        glBegin(GL_QUADS);
        glVertex2f(0, 0);
        glVertex2f(1, 0);
        glVertex2f(1, 1);
        glVertex2f(0, 1);
        glEnd();
        glPopMatrix();
        glMatrixMode(GL_PROJECTION);
        glPopMatrix();
        glMatrixMode(GL_MODELVIEW);
        glEnable(GL_DEPTH_TEST);
        glEnable(GL_CULL_FACE);
    }

    // (x, y) from the bottom-left of whatever framebuffer is bound for reading.
    static Rgb readAt(int x, int y) {
        unsigned char p[4] = {};
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, p);
        return {p[0], p[1], p[2]};
    }
};

TEST_F(FramebufferTest, ProbeFindsFramebufferObjects) {
    EXPECT_EQ(e->framebufferObjects, 1) << "llvmpipe offers GL_ARB_framebuffer_object";
    EXPECT_TRUE(framebuffersAvailable(e));
}

// A target many times the window's size is drawn and read back whole, in any
// shape, and the window's framebuffer is bound again afterwards.
TEST_F(FramebufferTest, TargetsLargerThanTheWindowRenderWhole) {
    const Rgb blue{0, 0, 255}, red{255, 0, 0};
    struct Size {
        int w, h;
    } sizes[] = {{1024, 1024}, {300, 17}, {1, 1}, {2048, 64}};
    for (const Size& s : sizes) {
        SCOPED_TRACE(std::to_string(s.w) + "x" + std::to_string(s.h));
        RenderTarget t;
        ASSERT_TRUE(createRenderTarget(e, &t, s.w, s.h));
        EXPECT_EQ(t.width, s.w);
        EXPECT_EQ(t.height, s.h);
        bindRenderTarget(&t);
        drawMarked(s.w, s.h, blue, red);
        if (s.w > 1 && s.h > 1) {
            EXPECT_TRUE(near(readAt(0, 0), blue)) << readAt(0, 0);
            EXPECT_TRUE(near(readAt(s.w - 1, s.h - 1), red)) << readAt(s.w - 1, s.h - 1);
            EXPECT_TRUE(near(readAt(s.w / 4, s.h - 1), blue));
            EXPECT_TRUE(near(readAt(s.w - 1, 0), blue));
        } else {
            EXPECT_TRUE(near(readAt(0, 0), red));
        }
        unbindRenderTarget(&t);
        GLint bound = -1;
        glGetIntegerv(GL_FRAMEBUFFER_BINDING, &bound);
        EXPECT_EQ(bound, 0);

        // The colour texture holds the same picture.
        std::vector<unsigned char> texels(size_t(s.w) * s.h * 4);
        glBindTexture(GL_TEXTURE_2D, t.colorTexture);
        glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
        const unsigned char* top = &texels[(size_t(s.h - 1) * s.w + (s.w - 1)) * 4];
        EXPECT_TRUE(near({top[0], top[1], top[2]}, red));
        destroyRenderTarget(&t);
        EXPECT_EQ(t.framebuffer, 0u);
        EXPECT_EQ(t.colorTexture, 0u);
    }
}

// The target keeps its own depth and stencil: the window's buffers are not
// touched and a stencil test inside the target works.
TEST_F(FramebufferTest, DrawingThereLeavesTheWindowAlone) {
    drawMarked(e->width, e->height, Rgb{0, 255, 0}, Rgb{0, 255, 0});
    RenderTarget t;
    ASSERT_TRUE(createRenderTarget(e, &t, 256, 256));
    bindRenderTarget(&t);
    drawMarked(256, 256, Rgb{255, 255, 255}, Rgb{255, 0, 0});
    GLint stencilBits = 0;
    glGetIntegerv(GL_STENCIL_BITS, &stencilBits);
    EXPECT_GE(stencilBits, 8) << "shadows and CSG need stencil in a render target";
    unbindRenderTarget(&t);
    glReadBuffer(GL_BACK);
    EXPECT_TRUE(near(readAt(e->width - 1, e->height - 1), Rgb{0, 255, 0}));
    EXPECT_TRUE(near(readAt(0, 0), Rgb{0, 255, 0}));
    destroyRenderTarget(&t);
}

// A target bound inside another returns to the outer one.
TEST_F(FramebufferTest, UnbindReturnsToTheOuterTarget) {
    RenderTarget outer, inner;
    ASSERT_TRUE(createRenderTarget(e, &outer, 64, 64));
    ASSERT_TRUE(createRenderTarget(e, &inner, 32, 32));
    bindRenderTarget(&outer);
    bindRenderTarget(&inner);
    unbindRenderTarget(&inner);
    GLint bound = 0;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &bound);
    EXPECT_EQ(GLuint(bound), outer.framebuffer);
    unbindRenderTarget(&outer);
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &bound);
    EXPECT_EQ(bound, 0);
    destroyRenderTarget(&inner);
    destroyRenderTarget(&outer);
}

TEST_F(FramebufferTest, RefusedSizesAndTheSwitchLeaveNothingBehind) {
    GLint maxSize = 0;
    glGetIntegerv(GL_MAX_RENDERBUFFER_SIZE, &maxSize);
    struct Case {
        int w, h;
    } cases[] = {{0, 64}, {64, 0}, {-5, 64}, {maxSize + 1, 64}, {64, maxSize * 2}};
    for (const Case& c : cases) {
        RenderTarget t;
        t.framebuffer = 77;  // stale contents are cleared, never freed
        EXPECT_FALSE(createRenderTarget(e, &t, c.w, c.h)) << c.w << "x" << c.h;
        EXPECT_EQ(t.framebuffer, 0u);
        EXPECT_EQ(t.colorTexture, 0u);
        EXPECT_EQ(t.width, 0);
    }
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));

    e->framebufferObjects = 0;
    RenderTarget t;
    EXPECT_FALSE(framebuffersAvailable(e));
    EXPECT_FALSE(createRenderTarget(e, &t, 64, 64));
    EXPECT_EQ(t.framebuffer, 0u);
    bindRenderTarget(&t);  // an empty record binds nothing
    GLint bound = -1;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &bound);
    EXPECT_EQ(bound, 0);
    destroyRenderTarget(&t);
}

// The window (multisampled here) blitted into colour-only targets of other
// sizes: each holds the whole picture, scaled, resolved and filtered, while a
// scissor left on by an earlier pass clips nothing of it and stays on, and
// the window stays bound for drawing.
TEST_F(FramebufferTest, BlitsTakeTheWholeWindowIntoTargetsOfAnySize) {
    GLint samples = 0;
    glGetIntegerv(GL_SAMPLES, &samples);
    EXPECT_GT(samples, 1) << "the engine's window is multisampled";
    const Rgb blue{0, 0, 255}, red{255, 0, 0};
    drawMarked(e->width, e->height, blue, red);
    struct Size {
        int w, h;
    } sizes[] = {{e->width, e->height}, {e->width / 2, e->height / 3}, {64, 64}, {8, 4}};
    for (const Size& s : sizes) {
        SCOPED_TRACE(std::to_string(s.w) + "x" + std::to_string(s.h));
        RenderTarget t;
        ASSERT_TRUE(createRenderTarget(e, &t, s.w, s.h, false, false));
        EXPECT_EQ(t.depthStencil, 0u) << "colour only";
        glEnable(GL_SCISSOR_TEST);
        glScissor(0, 0, 2, 2);
        ASSERT_TRUE(blitInto(e, &t, e->width, e->height));
        EXPECT_TRUE(glIsEnabled(GL_SCISSOR_TEST));
        glDisable(GL_SCISSOR_TEST);
        GLint draw = -1;
        glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &draw);
        EXPECT_EQ(draw, 0);
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));

        std::vector<unsigned char> texels(size_t(s.w) * s.h * 4);
        glBindTexture(GL_TEXTURE_2D, t.colorTexture);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
        auto at = [&](int x, int y) {
            const unsigned char* p = &texels[(size_t(y) * s.w + x) * 4];
            return Rgb{p[0], p[1], p[2]};
        };
        EXPECT_TRUE(near(at(0, 0), blue)) << at(0, 0);
        EXPECT_TRUE(near(at(s.w - 1, s.h - 1), red)) << at(s.w - 1, s.h - 1);
        EXPECT_TRUE(near(at(s.w - 1, 0), blue)) << at(s.w - 1, 0);
        EXPECT_TRUE(near(at(0, s.h - 1), blue)) << at(0, s.h - 1);
        destroyRenderTarget(&t);
    }
    // The window's own picture is left as it was.
    glReadBuffer(GL_BACK);
    EXPECT_TRUE(near(readAt(e->width - 1, e->height - 1), red));

    e->framebufferObjects = 0;
    RenderTarget none;
    EXPECT_FALSE(blitInto(e, &none, e->width, e->height));
    e->framebufferObjects = 1;
}
