#include "command/clear_scene.h"
#include "core/camera.h"
#include "engine_fixture.h"
#include "lighting/light.h"
#include "test_object_draw_scene.h"

namespace {

class LightTest : public EngineTest {
protected:
    int run(int slot, const char* name, float p1 = 0, float p2 = 0, float p3 = 0) {
        CommandArgs a;
        a.name = name;
        a.p1 = p1, a.p2 = p2, a.p3 = p3;
        int result = -99;
        int outcome = lightCommand(e->lights[slot], a, &result);
        EXPECT_EQ(result, 0) << name;
        return outcome;
    }

    // What GL holds for a light parameter (positions in eye space).
    std::vector<float> glValue(int slot, GLenum what, int count) {
        std::vector<float> v(4, -123.0f);
        glGetLightfv(e->lights[slot]->glLight, what, v.data());
        v.resize(size_t(count));
        return v;
    }

    void clearMarks() {
        e->frustumDirty = 0;
        for (int i = 0; i < e->objectCount; ++i)
            if (e->objects[i]) e->objects[i]->moved = 0;
    }
};

using V = std::vector<float>;

TEST_F(LightTest, EightSlotsEachDrivingItsOwnGlLight) {
    for (int i = 0; i < 8; ++i) {
        ASSERT_EQ(createLight(e), i);
        EXPECT_EQ(e->lights[i]->glLight, uint32_t(GL_LIGHT0 + i));
        EXPECT_EQ(e->lights[i]->active, 0);
        EXPECT_FALSE(glIsEnabled(GL_LIGHT0 + i));
    }
    EXPECT_EQ(e->lightCount, 8);
    EXPECT_EQ(createLight(e), -1);
    EXPECT_EQ(e->lightCount, 8);

    EXPECT_EQ(destroyLight(e, 3), 1);
    EXPECT_EQ(e->lights[3], nullptr);
    EXPECT_EQ(e->lightCount, 8);
    EXPECT_EQ(createLight(e), 3);
    EXPECT_EQ(e->lights[3]->glLight, uint32_t(GL_LIGHT3));

    EXPECT_EQ(destroyLight(e, 7), 1);
    EXPECT_EQ(e->lightCount, 7);
    for (int slot : {-1, 8, 1000}) EXPECT_EQ(destroyLight(e, slot), 1);  // nothing to free
    EXPECT_EQ(e->lightCount, 7);
}

TEST_F(LightTest, NewLightHasItsDefaultsInGl) {
    int slot = createLight(e);
    EXPECT_EQ(glValue(slot, GL_DIFFUSE, 4), V({1, 1, 1, 1}));
    EXPECT_EQ(glValue(slot, GL_AMBIENT, 4), V({1, 1, 1, 1}));
    GLfloat localViewer = 0;
    glGetFloatv(GL_LIGHT_MODEL_LOCAL_VIEWER, &localViewer);
    EXPECT_EQ(localViewer, 1.0f);
    EXPECT_EQ(e->lights[slot]->object, -1);
}

TEST_F(LightTest, CommandsReachTheRecordAndGl) {
    int slot = createLight(e);
    glLoadIdentity();  // positions handed over now land in eye space unchanged
    struct Case {
        const char* name;
        float p1, p2, p3;
        GLenum what;
        int count;
        V expected;
    };
    const Case cases[] = {
        {"diffuse", 0.5f, 0.25f, 1, GL_DIFFUSE, 4, {0.5f, 0.25f, 1, 1}},
        {"ambient", 0.1f, 0.2f, 0.3f, GL_AMBIENT, 4, {0.1f, 0.2f, 0.3f, 1}},
        {"specular", 0, 1, 0, GL_SPECULAR, 4, {0, 1, 0, 1}},
        {"position", 10, 20, 30, GL_POSITION, 4, {10, 20, -30, 1}},
        {"exponent", 7, 0, 0, GL_SPOT_EXPONENT, 1, {7}},
        {"cutoff", 45, 0, 0, GL_SPOT_CUTOFF, 1, {45}},
        {"attenuation", 2, 0, 0, GL_CONSTANT_ATTENUATION, 1, {2}},
        {"direction", 0, 0, 1, GL_SPOT_DIRECTION, 3, {0, 0, 1}},  // z as given
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(run(slot, c.name, c.p1, c.p2, c.p3), CommandRecognised);
        EXPECT_EQ(glValue(slot, c.what, c.count), c.expected);
    }
    cLight* l = e->lights[slot];
    EXPECT_EQ(V(l->diffuse, l->diffuse + 4), V({0.5f, 0.25f, 1, 1}));
    EXPECT_EQ(V(l->position, l->position + 3), V({10, 20, -30}));
    EXPECT_EQ(V(l->glPosition, l->glPosition + 4), V({10, 20, -30, 1}));

    EXPECT_EQ(run(slot, "active", 0.5f), CommandRecognised);
    EXPECT_EQ(l->active, 1);
    EXPECT_TRUE(glIsEnabled(GL_LIGHT0 + slot));
    run(slot, "active", 0);
    EXPECT_EQ(l->active, 0);
    EXPECT_FALSE(glIsEnabled(GL_LIGHT0 + slot));

    EXPECT_EQ(run(slot, "object", 4.9f), CommandRecognised);
    EXPECT_EQ(l->object, 4);
    EXPECT_EQ(run(slot, "brightness", 1), CommandUnrecognised);
}

TEST_F(LightTest, AttachedLightTakesItsObjectsPositionWhileVisible) {
    const float white[4] = {1, 1, 1, 1};
    cObject* o = testscene::addQuad(e, 1, 2, -5, 1, white);
    int slot = createLight(e);
    cLight* l = e->lights[slot];
    l->object = 0;
    run(slot, "position", 10, 20, 30);
    EXPECT_EQ(V(l->position, l->position + 3), V({10, 20, 30}));  // attached: z as given

    // Visibility is worked out while objects draw, after the lights: the
    // light follows from the frame after the object was first seen.
    drawFrames(2);
    EXPECT_EQ(V(l->position, l->position + 3), V({1, 2, -5}));

    // Out of view (the last visible frame still moves the light along).
    o->position[0] = 500;
    updatePlacement(o);
    o->moved = 1;
    drawFrames(2);
    ASSERT_EQ(o->visible, 0);
    EXPECT_EQ(l->position[0], 500);
    o->position[0] = 600;
    updatePlacement(o);
    o->moved = 1;
    drawFrames();
    EXPECT_EQ(l->position[0], 500);
    // While hidden it stays where it was in the world as the camera moves.
    setCameraPosition(e, 3, 0, 0);
    drawFrames();
    EXPECT_EQ(glValue(slot, GL_POSITION, 4), V({500 - 3, 2, -5, 1}));

    // Inactive objects do not carry their light either.
    o->active = 0;
    o->position[0] = 0;
    updatePlacement(o);
    drawFrames(2);
    EXPECT_EQ(l->position[0], 500);
}

// A light whose object slot holds nothing stands exactly where a free light
// given the same command would, z negated included.
TEST_F(LightTest, LightOfAnEmptyObjectSlotStandsWhereAFreeOneWould) {
    int free = createLight(e);
    run(free, "position", 4, 5, 6);
    for (int target : {7, 998, 5000, -2}) {
        SCOPED_TRACE(target);
        int slot = createLight(e);
        cLight* l = e->lights[slot];
        l->object = target;
        run(slot, "position", 4, 5, 6);
        EXPECT_EQ(V(l->position, l->position + 3), V({4, 5, -6}));
        setCameraPosition(e, 0, 0, 0);
        drawFrames();
        EXPECT_EQ(glValue(slot, GL_POSITION, 4), V({4, 5, -6, 1}));
        EXPECT_EQ(glValue(slot, GL_POSITION, 4), glValue(free, GL_POSITION, 4));
        setCameraPosition(e, 1, 0, 0);
        drawFrames();
        EXPECT_EQ(glValue(slot, GL_POSITION, 4), V({3, 5, -6, 1}));
        destroyLight(e, slot);
    }
}

TEST_F(LightTest, FreeLightStaysInTheWorldWhileTheCameraMoves) {
    int slot = createLight(e);
    run(slot, "position", 0, 0, 10);  // scene z -10
    setCameraPosition(e, 0, 2, 0);
    drawFrames();
    EXPECT_EQ(glValue(slot, GL_POSITION, 4), V({0, -2, -10, 1}));
}

TEST_F(LightTest, OnlyRealChangesMarkTheView) {
    const float white[4] = {1, 1, 1, 1};
    cObject* o = testscene::addQuad(e, 0, 0, -5, 1, white);
    int slot = createLight(e);

    clearMarks();
    run(slot, "position", 1, 2, 3);
    EXPECT_EQ(o->moved, 1);
    EXPECT_EQ(e->frustumDirty, 1);

    clearMarks();
    run(slot, "position", 1, 2, 3);
    EXPECT_EQ(o->moved, 0);
    EXPECT_EQ(e->frustumDirty, 0);

    clearMarks();
    run(slot, "diffuse", 0.3f, 0.3f, 0.3f);
    EXPECT_EQ(o->moved, 0);

    clearMarks();
    run(slot, "active", 1);
    EXPECT_EQ(o->moved, 1);

    // An attached light that follows a still object marks nothing frame after frame.
    e->lights[slot]->object = 0;
    drawFrames(2);
    clearMarks();
    drawFrames();
    EXPECT_EQ(e->frustumDirty, 0);
}

// The spot settings exist only in GL: a light created in a slot must start
// from GL's defaults whatever the slot's previous light set, whether that
// light went by "delete" or with the whole scene.
TEST_F(LightTest, NewLightInAReusedSlotStartsFromTheSpotDefaults) {
    struct Case {
        const char* name;
        float p1, p2, p3;
        GLenum what;
        int count;
        V defaults;
    };
    const Case cases[] = {
        {"cutoff", 5, 0, 0, GL_SPOT_CUTOFF, 1, {180}},
        {"exponent", 40, 0, 0, GL_SPOT_EXPONENT, 1, {0}},
        {"attenuation", 3, 0, 0, GL_CONSTANT_ATTENUATION, 1, {1}},
        {"direction", 1, 0, 0, GL_SPOT_DIRECTION, 3, {0, 0, -1}},
    };
    for (bool wholeScene : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (wholeScene ? " then clearScene" : " then delete"));
            int slot = createLight(e);
            ASSERT_EQ(slot, 0);
            glLoadIdentity();
            run(slot, c.name, c.p1, c.p2, c.p3);
            ASSERT_NE(glValue(slot, c.what, c.count), c.defaults);
            if (wholeScene)
                clearScene(e);
            else
                destroyLight(e, slot);
            ASSERT_EQ(createLight(e), slot);
            EXPECT_EQ(glValue(slot, c.what, c.count), c.defaults);
            destroyLight(e, slot);
        }
    }
}

// As a viewer sees it: a quad off to the side of a 5 degree spot is dark; the
// light that next takes the slot lights it.
TEST_F(LightTest, NewLightAfterANarrowSpotLightsTheWholeScene) {
    const float white[4] = {1, 1, 1, 1};
    cObject* o = testscene::addQuad(e, 2, 0, -5, 1, white);
    o->unlit = 0;
    auto addLight = [&] {
        int slot = createLight(e);
        run(slot, "ambient", 0, 0, 0);
        run(slot, "position", 0, 0, 0);
        run(slot, "active", 1);
        return slot;
    };
    int slot = addLight();
    drawFrames();
    const int x = e->width / 2 + 30, y = e->height / 2;
    Rgb lit = pixel(x, y);
    run(slot, "cutoff", 5);
    drawFrames();
    Rgb dark = pixel(x, y);  // only the scene's ambient share
    ASSERT_LT(dark.r + 60, lit.r) << dark << " vs " << lit << ": outside the narrow spot";
    destroyLight(e, slot);
    addLight();
    drawFrames();
    EXPECT_TRUE(near(pixel(x, y), lit)) << pixel(x, y) << " vs " << lit;
}

TEST_F(LightTest, DestroyedLightIsSwitchedOffInGl) {
    int slot = createLight(e);
    run(slot, "active", 1);
    ASSERT_TRUE(glIsEnabled(GL_LIGHT0 + slot));
    destroyLight(e, slot);
    EXPECT_FALSE(glIsEnabled(GL_LIGHT0 + slot));
    EXPECT_EQ(e->lightCount, 0);
}

}  // namespace
