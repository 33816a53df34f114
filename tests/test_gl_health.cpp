// GL health over a few hundred frames: a scene with models, quads, a light,
// a transparent part, every overlay (statistics, fade, annotations) and stereo
// switched on and off. After every frame GL reports no error and every matrix
// and attribute stack is back where it started: a pass that leaves one entry
// pushed grows the stack each frame until the scene vanishes.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "command/fade.h"
#include "core/camera.h"
#include "engine_fixture.h"
#include "lighting/light.h"
#include "scene/object.h"
#include "test_object_draw_scene.h"

namespace {

struct GlHealth {
    GLint modelview, projection, texture, attrib, clientAttrib, matrixMode, activeTexture;

    static GlHealth now() {
        GlHealth h{};
        glGetIntegerv(GL_MODELVIEW_STACK_DEPTH, &h.modelview);
        glGetIntegerv(GL_PROJECTION_STACK_DEPTH, &h.projection);
        glGetIntegerv(GL_TEXTURE_STACK_DEPTH, &h.texture);
        glGetIntegerv(GL_ATTRIB_STACK_DEPTH, &h.attrib);
        glGetIntegerv(GL_CLIENT_ATTRIB_STACK_DEPTH, &h.clientAttrib);
        glGetIntegerv(GL_MATRIX_MODE, &h.matrixMode);
        glGetIntegerv(GL_ACTIVE_TEXTURE, &h.activeTexture);
        return h;
    }
    std::string differences(const GlHealth& start) const {
        std::string out;
        auto check = [&out](const char* what, GLint was, GLint is) {
            if (was != is) out += std::string(what) + " " + std::to_string(was) + " -> " + std::to_string(is) + "; ";
        };
        check("modelview stack", start.modelview, modelview);
        check("projection stack", start.projection, projection);
        check("texture stack", start.texture, texture);
        check("attribute stack", start.attrib, attrib);
        check("client attribute stack", start.clientAttrib, clientAttrib);
        check("matrix mode", start.matrixMode, matrixMode);
        check("active texture unit", start.activeTexture, activeTexture);
        return out;
    }
};

// Every GL error queued since the last call, as text ("" when none).
std::string glErrors() {
    std::string out;
    for (int i = 0; i < 16; ++i) {
        GLenum error = glGetError();
        if (error == GL_NO_ERROR) break;
        char text[16];
        snprintf(text, sizeof text, "0x%04X ", error);
        out += text;
    }
    return out;
}

class GlHealthTest : public EngineTest {};

TEST_F(GlHealthTest, HundredsOfFramesWithEveryOverlayLeaveNoErrorAndNoStackBehind) {
    const float red[4] = {1, 0.2f, 0.2f, 1}, green[4] = {0.2f, 1, 0.2f, 0.5f};
    setClearColor(e, 0.1f, 0.1f, 0.3f, 1.0f);
    for (int k = 0; k < 3; ++k) {
        int slot = createObject(e, "cube");
        ASSERT_GE(slot, 0);
        cObject* cube = e->objects[slot];
        ASSERT_GT(cube->meshCount, 0) << "the cube model from the data folder";
        cube->position[0] = -150.0f + 150.0f * k;
        cube->position[2] = -600.0f;
        cube->rotation[1] = 30.0f * k;
        cube->active = 1;
        cube->unlit = 0;
        updatePlacement(cube);
    }
    testscene::addQuad(e, -1, 0.5f, -5, 0.8f, red);
    cObject* glass = testscene::addQuad(e, 0.5f, -0.3f, -4, 1, green);
    glass->setOpacity(0.5f);  // drawn in the second, blended pass
    ASSERT_EQ(glass->alpha, 1);
    int light = createLight(e);
    ASSERT_GE(light, 0);
    e->lights[light]->active = 1;
    e->showStats = 1;

    drawFrames();
    ASSERT_EQ(glErrors(), "") << "after the first frame";
    const GlHealth start = GlHealth::now();
    Rgb firstCentre = centre();

    for (int frame = 0; frame < 320; ++frame) {
        SCOPED_TRACE("frame " + std::to_string(frame));
        e->geometryOverlay = (frame / 20) % 5;  // off, boxes, vertex labels, face labels, paths
        e->stereo = (frame / 80) % 2;
        if (!e->fadeActive && frame % 40 < 30) fade(e, 0.5f, 0.2f, 0.1f, 0.3f, 0.001f);
        drawFrames();
        ASSERT_EQ(glErrors(), "");
        std::string changed = GlHealth::now().differences(start);
        ASSERT_EQ(changed, "");
    }
    e->stereo = 0, e->geometryOverlay = 0, e->fadeActive = 0;
    drawFrames();
    EXPECT_TRUE(near(centre(), firstCentre, 12)) << "the scene looks as it did: " << centre() << " then "
                                                  << firstCentre;
}

}  // namespace
