// Stencil shadows as the viewer sees them: a box between a light and a wall
// darkens the wall where its shadow falls and nowhere else.

#include <algorithm>
#include <cmath>
#include <functional>
#include <vector>

#include "animation/water.h"
#include "effects/skybox.h"
#include "core/camera.h"
#include "core/gl.h"
#include "effects/shadow.h"
#include "platform/platform.h"
#include "test_stencil_scene.h"

using namespace stencilscene;

namespace {

const float kWall[4] = {0.8f, 0.8f, 0.8f, 1};
const float kBlue[4] = {0.2f, 0.4f, 0.9f, 1};

// Points of the 128x96 frame. The view stands 100 above the light, which
// stands right of the box; the box's shadow falls on the wall to the left.
struct At {
    int x, y;
};
const At kInShadow = {30, 62};     // wall, behind the box as the light sees it
const At kLitWall = {104, 48};     // wall right of the box
const At kAboveShadow = {30, 30};  // wall above the shadow
const At kBoxFront = {64, 80};     // the box's lit front face
const At kVolumeOnly = {30, 84};   // wall below the shadow, behind the volume's lower side

// The wall darkened by the default colour (0, 0, 0, 0.6).
const Rgb kWallSeen = {204, 204, 204}, kShadowSeen = {82, 82, 82};

}  // namespace

class ShadowTest : public StencilEffectsTest {
protected:
    cObject* wall = nullptr;
    cObject* box = nullptr;
    cLight* light = nullptr;

    void SetUp() override {
        StencilEffectsTest::SetUp();
        if (HasFatalFailure()) return;
        wall = testscene::addQuad(e, 0, 0, -600, 1000, kWall);  // slot 0
        box = addBox(e, 0, 0, -300, 50, kBlue);                // slot 1
        light = addLight(e, 200, 0, 0);
        ASSERT_TRUE(wall && box && light);
        e->camTranslation[1] = -100;  // the view from above the light
        markViewChanged(e);
    }

    Rgb at(At p) { return pixel(p.x, p.y); }
    bool shadowed(At p) { return near(at(p), kShadowSeen, 4); }
    bool plainWall(At p) { return near(at(p), kWallSeen, 4); }

    // A shadow of the box (slot 1) with its own mesh, switched on and built.
    int boxShadow() {
        int slot = cmd(KindCreate, "cShadow", 1, -1);
        EXPECT_GE(slot, 0);
        cmd(KindShadow, "active", float(slot));
        EXPECT_EQ(cmd(KindStatus, "cShadow", float(slot)), 1);
        cmd(KindShadow, "defobj", float(slot), 1, -1);
        return slot;
    }
};

TEST_F(ShadowTest, ABoxBetweenTheLightAndAWallDarkensTheWallWhereItsShadowFallsAndNowhereElse) {
    drawFrames(1);
    const Rgb boxSeen = at(kBoxFront);
    ASSERT_TRUE(plainWall(kInShadow)) << at(kInShadow);
    boxShadow();
    drawFrames(2);
    EXPECT_TRUE(shadowed(kInShadow)) << at(kInShadow);
    EXPECT_TRUE(plainWall(kLitWall)) << at(kLitWall);
    EXPECT_TRUE(plainWall(kAboveShadow)) << at(kAboveShadow);
    EXPECT_TRUE(plainWall(kVolumeOnly)) << at(kVolumeOnly);
    EXPECT_TRUE(near(at(kBoxFront), boxSeen)) << "the lit face stays as it was: " << at(kBoxFront);
    // The shadow follows the box: moved left, its shadow leaves the view.
    box->position[0] = -200;
    updatePlacement(box);
    box->moved = 1;
    drawFrames(1);
    EXPECT_TRUE(plainWall(kInShadow)) << at(kInShadow);
}

TEST_F(ShadowTest, TheLightIsTakenIntoTheTurnedObjectsOwnSpace) {
    // A box turned a quarter about y or x is the same box: the same shadow.
    boxShadow();
    const float turns[][3] = {{0, 90, 0}, {90, 0, 0}, {0, -90, 0}};
    for (const auto& r : turns) {
        for (int k = 0; k < 3; ++k) box->rotation[k] = r[k];
        updatePlacement(box);
        box->moved = 1;
        drawFrames(1);
        EXPECT_TRUE(shadowed(kInShadow)) << r[0] << " " << r[1] << ": " << at(kInShadow);
        EXPECT_TRUE(plainWall(kVolumeOnly)) << r[0] << " " << r[1] << ": " << at(kVolumeOnly);
        EXPECT_TRUE(plainWall(kAboveShadow)) << r[0] << " " << r[1] << ": " << at(kAboveShadow);
    }
}

TEST_F(ShadowTest, AnActiveShadowShowsOnlyOnceDefobjOrAMoveBuildsItsVolume) {
    drawFrames(2);  // every moved flag is cleared
    int slot = cmd(KindCreate, "cShadow", 1, -1);
    cmd(KindShadow, "active", float(slot));
    drawFrames(2);
    EXPECT_TRUE(plainWall(kInShadow)) << "nothing built yet: " << at(kInShadow);
    cmd(KindShadow, "defobj", float(slot), 1, -1);
    drawFrames(1);
    EXPECT_TRUE(shadowed(kInShadow)) << at(kInShadow);

    int other = cmd(KindCreate, "cShadow", 1, -1);
    cmd(KindShadow, "active", float(other));
    cmd(KindShadow, "color", float(other), 1, 0, 0, 0.5f);
    cmd(KindDelete, "cShadow", float(slot));
    drawFrames(1);
    EXPECT_TRUE(plainWall(kInShadow)) << at(kInShadow);
    box->moved = 1;  // as after any placement
    drawFrames(1);
    EXPECT_TRUE(near(at(kInShadow), {230, 102, 102}, 4)) << "built by the move, red: " << at(kInShadow);
}

TEST_F(ShadowTest, LightsThatAreOffCastOnlyWithNoLight) {
    int slot = boxShadow();
    light->setActive(false);  // a light change rebuilds every volume
    drawFrames(1);
    EXPECT_TRUE(plainWall(kInShadow)) << "every light off: " << at(kInShadow);
    cmd(KindShadow, "nolight", float(slot), 1);
    box->moved = 1;
    drawFrames(1);
    EXPECT_TRUE(shadowed(kInShadow)) << "noLight set: " << at(kInShadow);
    EXPECT_TRUE(plainWall(kLitWall)) << at(kLitWall);
}

TEST_F(ShadowTest, ShowVolumeCountsOnlyFrontFacesSoTheVolumeItselfShows) {
    int slot = boxShadow();
    cmd(KindShadow, "volume", float(slot), 1);
    drawFrames(1);
    EXPECT_TRUE(shadowed(kVolumeOnly)) << at(kVolumeOnly);
    EXPECT_TRUE(shadowed(kInShadow)) << at(kInShadow);
    EXPECT_TRUE(plainWall(kAboveShadow)) << at(kAboveShadow);
    cmd(KindShadow, "volume", float(slot), 0);
    drawFrames(1);
    EXPECT_TRUE(plainWall(kVolumeOnly)) << at(kVolumeOnly);
}

TEST_F(ShadowTest, TwoShadowsDarkenTheUnionOfTheirVolumesInTheLastSlotsColour) {
    // A second box high on the right throws a small shadow of its own.
    ASSERT_NE(addBox(e, 250, 100, -450, 30, kBlue), nullptr);  // slot 2
    int first = boxShadow();
    int second = cmd(KindCreate, "cShadow", 2, -1);
    cmd(KindShadow, "active", float(second));
    cmd(KindShadow, "defobj", float(second), 2, -1);
    cmd(KindShadow, "color", float(first), 0, 0, 1, 0.9f);
    cmd(KindShadow, "color", float(second), 1, 0, 0, 0.5f);
    drawFrames(1);
    const Rgb red = {230, 102, 102};
    EXPECT_TRUE(near(at(kInShadow), red, 4)) << "the first box's shadow: " << at(kInShadow);
    EXPECT_TRUE(near(pixel(98, 40), red, 4)) << "the second box's shadow: " << pixel(98, 40);
    EXPECT_TRUE(plainWall(kAboveShadow)) << at(kAboveShadow);
}

TEST_F(ShadowTest, AShadowWhoseObjectsAreMissingDrawsNothingAndNeverReadsThem) {
    // A stand-in mesh in slot 2 casts the shadow of the box.
    cObject* standIn = addBox(e, 0, 0, 0, 50, kBlue);
    ASSERT_NE(standIn, nullptr);
    standIn->active = 0;
    int slot = cmd(KindCreate, "cShadow", 1, 2);
    cmd(KindShadow, "active", float(slot));
    cmd(KindShadow, "defobj", float(slot), 1, 2);
    drawFrames(1);
    EXPECT_TRUE(shadowed(kInShadow)) << "the stand-in's silhouette at the box's place: " << at(kInShadow);

    EXPECT_EQ(cmd(KindDelete, "cObject", 2), 1);  // the geometry object
    drawFrames(2);
    EXPECT_TRUE(plainWall(kInShadow)) << at(kInShadow);
    EXPECT_EQ(cmd(KindStatus, "cShadow", float(slot)), 1) << "still on, waiting for its objects";

    cmd(KindShadow, "defobj", float(slot), 1, -1);
    drawFrames(1);
    EXPECT_TRUE(shadowed(kInShadow)) << at(kInShadow);
    EXPECT_EQ(cmd(KindDelete, "cObject", 1), 1);  // the casting object
    drawFrames(2);
    EXPECT_TRUE(plainWall(kInShadow)) << at(kInShadow);

    // Slots that never held an object, far out of range or negative.
    const float missing[][2] = {{1, -1}, {500, -1}, {-7, -1}, {0, 700}, {100000, 3}};
    for (const auto& m : missing) {
        cmd(KindShadow, "defobj", float(slot), m[0], m[1]);
        drawFrames(1);
        int other = cmd(KindCreate, "cShadow", m[0], m[1]);
        cmd(KindShadow, "active", float(other));
        drawFrames(1);
        cmd(KindDelete, "cShadow", float(other));
    }
    EXPECT_TRUE(plainWall(kInShadow)) << at(kInShadow);
}

TEST_F(ShadowTest, ActiveIsRefusedWithoutStencilEffectsALightOrTheGeometryObject) {
    addBox(e, 0, 0, -900, 10, kBlue);  // slots 2 and 3; 2 emptied again below the count
    addBox(e, 0, 0, -900, 10, kBlue);
    deleteObject(e, 2);
    ASSERT_EQ(e->objectCount, 4);
    struct Case {
        const char* what;
        int geometry;
        bool stencil, lights;
    } cases[] = {
        {"stencil effects off", 1, false, true}, {"no light", 1, true, false},
        {"an empty slot", 2, true, true},        {"past the object count", 4, true, true},
        {"far out of range", 30000, true, true},
    };
    for (const Case& c : cases) {
        e->stencilEffects = c.stencil;
        if (!c.lights) destroyLight(e, 0);
        int slot = cmd(KindCreate, "cShadow", 1, float(c.geometry));
        ASSERT_GE(slot, 0);
        cmd(KindShadow, "active", float(slot));
        EXPECT_EQ(cmd(KindStatus, "cShadow", float(slot)), 0) << c.what;
        cmd(KindDelete, "cShadow", float(slot));
        if (!c.lights) light = addLight(e, 200, 0, 0);
    }
    e->stencilEffects = 1;
    int slot = cmd(KindCreate, "cShadow", 1, 3);
    cmd(KindShadow, "active", float(slot));
    EXPECT_EQ(cmd(KindStatus, "cShadow", float(slot)), 1) << "all conditions hold";
}

TEST_F(ShadowTest, CommandsSetTheirFieldsAndTheTableHolds999Shadows) {
    int slot = cmd(KindCreate, "cShadow", 1, -1);
    ASSERT_EQ(slot, 0);
    cShadow* s = e->shadows[slot];
    EXPECT_EQ(s->castingObject, 1);
    EXPECT_EQ(s->geometryObject, 1) << "a negative p1 names the casting object";
    EXPECT_EQ(s->length, 100);
    EXPECT_EQ(s->active, 0);
    EXPECT_FLOAT_EQ(s->color[3], 0.6f);
    cmd(KindShadow, "setlen", float(slot), 2.9f);
    EXPECT_EQ(s->length, 2);
    cmd(KindShadow, "color", float(slot), 0.1f, 0.2f, 0.3f, 0.4f);
    EXPECT_FLOAT_EQ(s->color[2], 0.3f);
    EXPECT_FLOAT_EQ(s->color[3], 0.4f);
    cmd(KindShadow, "nolight", float(slot), 0.5f);
    EXPECT_EQ(s->noLight, 1);
    cmd(KindShadow, "volume", float(slot), -1);
    EXPECT_EQ(s->showVolume, 1);
    cmd(KindShadow, "defobj", float(slot), 0, -3);
    EXPECT_EQ(s->castingObject, 0);
    EXPECT_EQ(s->geometryObject, 0);
    cmd(KindShadow, "defobj", float(slot), 1, 0);
    EXPECT_EQ(s->geometryObject, 0);
    int result = 0;
    EXPECT_EQ(dispatch(e, KindShadow, "bogus", float(slot), 0, 0, 0, 0, &result), CommandUnrecognised);
    EXPECT_EQ(dispatch(e, KindShadow, "bogus", 5, 0, 0, 0, 0, &result), CommandRecognised) << "empty slot";

    // New with p1 0 uses object 0's mesh; p1 is taken as a signed 16-bit value.
    int zero = cmd(KindCreate, "cShadow", 1, 0);
    EXPECT_EQ(e->shadows[zero]->geometryObject, 0);
    int wrapped = cmd(KindCreate, "cShadow", 1, 65536 + 1);
    EXPECT_EQ(e->shadows[wrapped]->geometryObject, 1);

    // Delete frees the volume list.
    cmd(KindShadow, "active", float(slot));
    cmd(KindShadow, "defobj", float(slot), 1, -1);
    GLuint list = s->displayList;
    ASSERT_NE(list, 0u);
    EXPECT_TRUE(glIsList(list));
    EXPECT_EQ(cmd(KindDelete, "cShadow", float(slot)), 1);
    EXPECT_FALSE(glIsList(list));
    EXPECT_EQ(cmd(KindStatus, "cShadow", float(slot)), 0);

    for (int i = 0; i < kTableSize - 2; ++i) ASSERT_GE(createShadow(e, 1, 1), 0);
    EXPECT_EQ(e->shadows[kTableSize - 1] != nullptr, true) << "the 999th slot is used";
    EXPECT_EQ(cmd(KindCreate, "cShadow", 1, 1), -1);
    EXPECT_EQ(e->shadowCount, kTableSize);
    drawFrames(1);
}

TEST_F(ShadowTest, VolumesExtrudeEveryLitEdgeWithoutALitNeighbour) {
    // Light at (200, 0, 0); the box at (0, 0, -300) sees it in its +x and +z
    // faces: the silhouette is 6 edges. An open quad facing the light has 4
    // border edges and no inner silhouette; one that sees the light edge-on
    // is not lit at all.
    ASSERT_NE(testscene::addQuad(e, 0, 0, -300, 50, kWall), nullptr);  // slot 2, facing +z
    ASSERT_NE(testscene::addQuad(e, -300, 0, 0, 50, kWall), nullptr);  // slot 3, edge-on
    struct Case {
        const char* what;
        int object;
        int quads;      // from the light at (200, 0, 0)
        int mirrored;   // from a second one at (-200, 0, 0)
    } cases[] = {{"closed box", 1, 6, 6}, {"open quad", 2, 4, 4}, {"edge-on quad", 3, 0, 0}};
    for (const Case& c : cases) {
        int slot = cmd(KindCreate, "cShadow", float(c.object), -1);
        cmd(KindShadow, "active", float(slot));
        int before = e->drawnCount;
        cmd(KindShadow, "defobj", float(slot), float(c.object), -1);
        EXPECT_EQ(e->drawnCount - before, 2 * c.quads) << c.what;
        // Every light casts with noLight, also one that is switched off.
        cLight* second = addLight(e, -200, 0, 0);
        second->setActive(false);
        cmd(KindShadow, "nolight", float(slot), 1);
        before = e->drawnCount;
        e->shadows[slot]->buildVolumes();
        EXPECT_EQ(e->drawnCount - before, 2 * (c.quads + c.mirrored)) << c.what << " with two lights";
        destroyLight(e, 1);
        cmd(KindDelete, "cShadow", float(slot));
    }
}

// ---- volumes cut at the scene's bounds ---------------------------------------

// A smaller scene with background all around: a backdrop that leaves the
// corners of the view empty, three boxes, and a light that swings over the
// frames, so that volumes run past the backdrop's edges into empty space.
class CutVolumeTest : public StencilEffectsTest {
protected:
    cObject* backdrop = nullptr;
    cLight* light = nullptr;
    std::vector<cObject*> boxes;

    void SetUp() override {
        StencilEffectsTest::SetUp();
        if (HasFatalFailure()) return;
        setClearColor(e, 0.1f, 0.3f, 0.5f, 1);
        backdrop = testscene::addQuad(e, 0, 0, -600, 260, kWall);
        for (float x : {-90.0f, 0.0f, 90.0f}) boxes.push_back(addBox(e, x, 20, -300, 25, kBlue));
        light = addLight(e, 250, 60, 100);
        ASSERT_TRUE(backdrop && light);
        for (size_t i = 0; i < boxes.size(); ++i) {
            int slot = cmd(KindCreate, "cShadow", float(i + 1), -1);
            cmd(KindShadow, "active", float(slot));
            ASSERT_EQ(cmd(KindStatus, "cShadow", float(slot)), 1);
        }
    }

    std::vector<uint8_t> frame() {
        drawFrames(1);
        std::vector<uint8_t> rgb(size_t(e->width) * e->height * 3);
        glReadBuffer(GL_BACK);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(0, 0, e->width, e->height, GL_RGB, GL_UNSIGNED_BYTE, rgb.data());
        return rgb;
    }
    // The same frame drawn again with every volume at its full length: an
    // object scaled at drawing is one the bounds cannot describe.
    std::vector<uint8_t> uncutFrame() {
        backdrop->useScale = 1;
        markViewChanged(e);
        std::vector<uint8_t> rgb = frame();
        backdrop->useScale = 0;
        markViewChanged(e);
        return rgb;
    }
    void swing(int step) {
        light->setPosition(250 - 120.0f * step, 60 + 40.0f * step, -(100 + 60.0f * step));
        markViewChanged(e);
    }
    // Pixels whose colours differ by more than rounding; with `where`, only
    // those where it is true (by pixel index).
    template <class Where>
    static int differing(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, Where where) {
        int n = 0;
        for (size_t i = 0; i < a.size(); i += 3)
            for (int k = 0; k < 3 && where(i / 3); ++k)
                if (std::abs(int(a[i + size_t(k)]) - int(b[i + size_t(k)])) > 8) {
                    ++n;
                    break;
                }
        return n;
    }
    static int differing(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
        return differing(a, b, [](size_t) { return true; });
    }
};

// On every surface the cut volumes darken what full-length ones do. Where
// nothing was drawn, full-length volumes without caps darken the empty
// background wherever a view ray ends inside one (a shadow in the air); the
// closed cut volumes leave it as it is.
TEST_F(CutVolumeTest, CutVolumesDarkenEverySurfaceAsFullLengthOnesAndNeverTheBackground) {
    const std::vector<uint8_t> unshadowed = [&] {
        for (int i = 0; i < 3; ++i) cmd(KindShadow, "color", float(i), 0, 0, 0, 0);
        return frame();
    }();
    for (int i = 0; i < 3; ++i) cmd(KindShadow, "color", float(i), 0, 0, 0, 0.6f);
    const Rgb sky = {26, 77, 128};
    auto background = [&](size_t p) { return near({unshadowed[p * 3], unshadowed[p * 3 + 1], unshadowed[p * 3 + 2]}, sky, 2); };
    auto surface = [&](size_t p) { return !background(p); };
    const int pixels = e->width * e->height;
    int darkenedSky = 0;
    for (int step = 0; step < 5; ++step) {
        SCOPED_TRACE(step);
        swing(step);
        if (step == 4) {
            // Low and left of the view: the middle box's shadow reaches over
            // the backdrop's top-right corner, where the cut bevels the
            // bounds' corner with its long far edges.
            light->setPosition(-200, -200, 0);
            markViewChanged(e);
        }
        std::vector<uint8_t> cut = frame();
        std::vector<uint8_t> full = uncutFrame();
        EXPECT_GT(differing(full, unshadowed, surface), pixels / 50) << "the frame has shadows to compare";
        // Only single pixels along silhouette edges may round the other way.
        EXPECT_LE(differing(cut, full, surface), pixels / 2000);
        EXPECT_EQ(differing(cut, unshadowed, background), 0);
        darkenedSky += differing(full, unshadowed, background);
    }
    EXPECT_GT(darkenedSky, 0) << "the scene shows the full-length volumes' shadows in the air";
}

// Two-sided stencil counts both faces in one pass; drivers without it take
// the two passes. The frames are the same.
TEST_F(CutVolumeTest, OnePassAndTwoPassCountingShowTheSameShadows) {
    const GlEntryPoints saved = ext;
    struct Path {
        const char* name;
        bool separate, activeFace;
    };
    std::vector<Path> paths = {{"two passes", false, false}};
    if (saved.glStencilOpSeparate) paths.push_back({"separate operations", true, false});
    if (hasExtension("GL_EXT_stencil_two_side")) {
        if (!saved.glActiveStencilFaceEXT)
            ext.glActiveStencilFaceEXT =
                reinterpret_cast<PFNGLACTIVESTENCILFACEEXTPROC>(platform::getProcAddress("glActiveStencilFaceEXT"));
        if (ext.glActiveStencilFaceEXT) paths.push_back({"active stencil face", false, true});
    }
    const PFNGLACTIVESTENCILFACEEXTPROC activeFace = ext.glActiveStencilFaceEXT;
    ASSERT_GE(paths.size(), 2u) << "this driver offers one-pass counting";
    for (int step = 0; step < 3; ++step) {
        swing(step);
        std::vector<uint8_t> reference;
        for (const Path& p : paths) {
            SCOPED_TRACE(testing::Message() << step << " " << p.name);
            ext.glStencilOpSeparate = p.separate ? saved.glStencilOpSeparate : nullptr;
            ext.glActiveStencilFaceEXT = p.activeFace ? activeFace : nullptr;
            std::vector<uint8_t> seen = frame();
            if (reference.empty())
                reference = seen;
            else
                EXPECT_EQ(differing(seen, reference), 0);
            EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
        }
    }
    ext = saved;
}

// The volumes' far ends stay near the objects' bounds (within a margin below
// the scene's extent); shown as they are ("volume"), and for a scene the
// bounds cannot describe, they keep the full length.
TEST_F(CutVolumeTest, VolumesEndAtTheSceneBoundsUnlessShownOrUndescribed) {
    // Every corner the list sends, in world space, through GL's feedback.
    auto farthest = [&](int slot) {
        const cShadow* s = e->shadows[slot];
        std::vector<GLfloat> buffer(1 << 16);
        glFeedbackBuffer(GLsizei(buffer.size()), GL_3D, buffer.data());
        glRenderMode(GL_FEEDBACK);
        GLint viewport[4];
        glGetIntegerv(GL_VIEWPORT, viewport);
        glViewport(0, 0, 2, 2);  // window = world / 1e6 + 1 through the projection below
        glMatrixMode(GL_PROJECTION);
        glPushMatrix();
        glLoadIdentity();
        glOrtho(-1e6, 1e6, -1e6, 1e6, -1e6, 1e6);
        glMatrixMode(GL_MODELVIEW);
        glPushMatrix();
        glLoadMatrixf(e->objects[s->castingObject]->modelMatrix);
        glDisable(GL_CULL_FACE);
        glCallList(s->displayList);
        glPopMatrix();
        glMatrixMode(GL_PROJECTION);
        glPopMatrix();
        glMatrixMode(GL_MODELVIEW);
        glViewport(viewport[0], viewport[1], viewport[2], viewport[3]);
        GLint values = glRenderMode(GL_RENDER);
        float most = 0;
        for (GLint i = 0; i < values;) {
            GLint token = GLint(buffer[size_t(i++)]);
            int corners = token == GL_POLYGON_TOKEN ? int(buffer[size_t(i++)]) : 0;
            for (int c = 0; c < corners; ++c, i += 3) {
                // Window x and y are world / 1e6 + 1, window z (1 - world z / 1e6) / 2.
                for (int k = 0; k < 2; ++k) most = std::max(most, std::abs((buffer[size_t(i + k)] - 1) * 1e6f));
                most = std::max(most, std::abs((1 - 2 * buffer[size_t(i + 2)]) * 1e6f));
            }
            if (token != GL_POLYGON_TOKEN) break;
        }
        return most;
    };
    drawFrames(1);
    // Objects span x and y within 260 and z down to -600 (the backdrop),
    // 520 across; uncut, the volumes run on a hundred times their distance
    // from the light.
    for (int step = 0; step < 3; ++step) {
        swing(step);
        drawFrames(1);
        for (int slot = 0; slot < 3; ++slot) {
            SCOPED_TRACE(testing::Message() << step << " " << slot);
            EXPECT_GT(farthest(slot), 600) << "the volumes reach past the backdrop";
            EXPECT_LT(farthest(slot), 600 + 520) << slot;
        }
    }
    cmd(KindShadow, "volume", 0, 1);
    EXPECT_GT(farthest(0), 5000) << "shown as it is: full length";
    cmd(KindShadow, "volume", 0, 0);
    EXPECT_LT(farthest(0), 1120);
    // What the object boxes cannot describe: an object placed relative to
    // the camera, a water surface moving its object's vertices, a skybox.
    struct Undescribed {
        const char* what;
        std::function<void()> add, remove;
    };
    const Undescribed cases[] = {
        {"fixed object", [&] { backdrop->fixed = 1; }, [&] { backdrop->fixed = 0; }},
        {"water", [&] { ASSERT_EQ(createWater(e), 0); }, [&] { destroyWater(e, 0); }},
        {"skybox", [&] { ASSERT_EQ(createSkybox(e), 1); }, [&] { destroySkybox(e); }},
    };
    for (const Undescribed& c : cases) {
        SCOPED_TRACE(c.what);
        c.add();
        markViewChanged(e);
        drawFrames(1);
        EXPECT_GT(farthest(1), 5000);
        c.remove();
        markViewChanged(e);
        drawFrames(1);
        EXPECT_LT(farthest(1), 1120) << "cut again";
    }
}
