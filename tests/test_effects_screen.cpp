// Blur, glow and bloom as a viewer sees them: trails, glowing light maps and
// spilling bright areas in finished frames, through their ring commands.
#include <algorithm>
#include <cstdlib>

#include "effects/bloom.h"
#include "effects/blur.h"
#include "effects/glow.h"
#include "effects/screen_pass.h"
#include "effects_fixture.h"

namespace {

// Pixels of two samplings of the same places that differ by more than
// `bound` in a channel; the largest difference goes into `worst`.
int countDiffering(const std::vector<Rgb>& one, const std::vector<Rgb>& other, int bound, int* worst) {
    int differing = 0;
    for (size_t i = 0; i < one.size() && i < other.size(); ++i) {
        const Rgb &a = one[i], &b = other[i];
        int d = std::max({std::abs(a.r - b.r), std::abs(a.g - b.g), std::abs(a.b - b.b)});
        *worst = std::max(*worst, d);
        differing += d > bound ? 1 : 0;
    }
    return differing;
}

// ---- commands shared by the three effects ----------------------------------

struct SingleEffect {
    int kind;
    const char* record;
    const char* setting;  // a command that changes a value
    float value;
};

class ScreenEffectCommands : public EffectsTest, public ::testing::WithParamInterface<SingleEffect> {};

TEST_P(ScreenEffectCommands, OneInstanceWhoseSettingsSurviveASecondNewAndDeleteEndsIt) {
    const SingleEffect& c = GetParam();
    // Without the effect its commands do nothing and are not errors.
    EXPECT_EQ(run(c.kind, "active", 0, 1), 0);
    EXPECT_EQ(run(KindStatus, c.record), 0);

    EXPECT_EQ(run(KindCreate, c.record), 1);
    EXPECT_EQ(run(c.kind, c.setting, 0, c.value), 0);
    EXPECT_EQ(run(c.kind, "active", 0, 1), 0);
    EXPECT_EQ(run(KindCreate, c.record), 0) << "a second new changes nothing";
    EXPECT_EQ(run(KindStatus, c.record), 1) << "still the first, active";

    int result = -1;
    EXPECT_EQ(dispatch(e, c.kind, "nosuchcommand", 0, 0, 0, 0, 0, &result), CommandUnrecognised);

    EXPECT_EQ(run(KindDelete, c.record), 1);
    EXPECT_EQ(run(KindStatus, c.record), 0);
    EXPECT_EQ(run(KindDelete, c.record), 1) << "deleting nothing still answers 1";
}

INSTANTIATE_TEST_SUITE_P(Effects, ScreenEffectCommands,
                         ::testing::Values(SingleEffect{KindBlur, "cBlur", "duration", 3},
                                           SingleEffect{KindGlow, "cGlow", "numelems", 2},
                                           SingleEffect{KindBloom, "cBloom", "offset", 5}));

// Each blur copy is a full pass over the effect texture: a count from the ring
// beyond the bound is refused whole, so the next frame neither stalls nor
// draws with half a setting.
TEST_F(EffectsTest, SampleCountsBeyondTheBoundAreRefusedAndTheStoredValuesKept) {
    struct Stored {
        int32_t* size;
        int32_t* count;
        int32_t* offset;
    };
    ASSERT_EQ(run(KindCreate, "cGlow"), 1);
    ASSERT_EQ(run(KindCreate, "cBloom"), 1);
    const struct {
        int kind;
        Stored s;
    } effects[] = {
        {KindGlow, {&e->glow->size, &e->glow->sampleCount, &e->glow->sampleOffset}},
        {KindBloom, {&e->bloom->size, &e->bloom->sampleCount, &e->bloom->sampleOffset}},
    };
    const float refused[] = {65, 1e9f, 3e10f, -1, -1e9f};
    cObject* box = quad(-3, 2, 1, 1, 1, 1);
    box->meshes[0].parts[0].lightmap = int16_t(solidTexture(255, 255, 255));
    for (const auto& fx : effects) {
        SCOPED_TRACE(fx.kind);
        EXPECT_EQ(run(fx.kind, "settings", 0, 128, 3, 5), 0);
        for (float count : refused) {
            SCOPED_TRACE(count);
            EXPECT_EQ(run(fx.kind, "numelems", 0, count), 0) << "recognised, yields 0";
            EXPECT_EQ(run(fx.kind, "settings", 0, 256, count, 7), 0);
            EXPECT_EQ(*fx.s.count, 3);
            EXPECT_EQ(*fx.s.size, 128) << "the whole settings command is refused";
            EXPECT_EQ(*fx.s.offset, 5);
        }
        EXPECT_EQ(run(fx.kind, "numelems", 0, 64), 0);
        EXPECT_EQ(*fx.s.count, 64) << "the bound itself is taken";
        EXPECT_EQ(run(fx.kind, "settings", 0, 256, 0, 7), 0);
        EXPECT_EQ(*fx.s.count, 0) << "no copies: the effect adds nothing";
        EXPECT_EQ(*fx.s.size, 256);
        run(fx.kind, "settings", 0, 256, 4, 6);
    }
    // Refused values leave effects that still work.
    for (const auto& fx : effects) {
        run(fx.kind, "numelems", 0, 2e9f);
        ASSERT_EQ(*fx.s.count, 4) << "a stored 2e9 would stall the next frame";
    }
    for (const auto& fx : effects) run(fx.kind, "active", 0, 1);
    frame(3);
    EXPECT_GT(pixel(sx(-3) + px(1) + 4, sy(2)).g, 100) << "glow and bloom right of the quad";
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST_F(EffectsTest, SecondNewKeepsEachEffectsSettings) {
    run(KindCreate, "cBlur");
    run(KindBlur, "duration", 0, 3);
    run(KindBlur, "scale", 0, 2, 0.5f);
    run(KindCreate, "cBlur");
    EXPECT_EQ(e->blur->duration, 3);
    EXPECT_EQ(e->blur->scaleY, 0.5f);
    run(KindCreate, "cGlow");
    run(KindGlow, "settings", 0, 256, 6, 3);
    run(KindCreate, "cGlow");
    EXPECT_EQ(e->glow->size, 256);
    EXPECT_EQ(e->glow->sampleCount, 6);
    run(KindCreate, "cBloom");
    run(KindBloom, "color", 0, 0.2f, 0.3f, 0.4f, 1);
    run(KindCreate, "cBloom");
    EXPECT_EQ(e->bloom->threshold[2], 0.4f);
}

// ---- blur -----------------------------------------------------------------

class BlurTest : public EffectsTest {
protected:
    // A white quad left of and above the centre.
    const float ax = -3, ay = 2, half = 1;
    cObject* box = nullptr;

    void SetUp() override {
        EffectsTest::SetUp();
        if (HasFatalFailure()) return;
        box = quad(ax, ay, half, 1, 1, 1);
        ASSERT_EQ(run(KindCreate, "cBlur"), 1);
    }
    int grey(int x, int y) { return pixel(x, y).g; }
};

TEST_F(BlurTest, MovingObjectLeavesATrailThatHalvesEveryFrame) {
    frame();
    EXPECT_EQ(grey(sx(ax), sy(ay)), 255);
    run(KindBlur, "active", 0, 1);  // this frame captures; nothing is painted yet
    EXPECT_TRUE(near(pixel(sx(-ax), sy(ay)), Rgb{0, 0, 0})) << "nothing to paint before the first capture";

    moveTo(box, -ax, -ay);  // to the right, below the centre
    frame();
    EXPECT_EQ(grey(sx(-ax), sy(-ay)), 255) << "the object itself";
    EXPECT_NEAR(grey(sx(ax), sy(ay)), 128, 3) << "the trail where it was";
    // Mirrored places stay dark: the trail is painted the right way round.
    EXPECT_LT(grey(sx(-ax), sy(ay)), 4);
    EXPECT_LT(grey(sx(ax), sy(-ay)), 4);
    frame();
    EXPECT_NEAR(grey(sx(ax), sy(ay)), 64, 3);
    frame();
    EXPECT_NEAR(grey(sx(ax), sy(ay)), 32, 3);

    run(KindBlur, "active", 0, 0);
    frame();
    EXPECT_LT(grey(sx(ax), sy(ay)), 2) << "switched off: no trail";
    EXPECT_EQ(grey(sx(-ax), sy(-ay)), 255);
}

TEST_F(BlurTest, ColourTintsTheTrail) {
    run(KindBlur, "color", 0, 1.0f, 0.5f, 0.25f, 1);
    run(KindBlur, "active", 0, 1);
    box->active = 0;
    frame();
    Rgb trail = pixel(sx(ax), sy(ay));
    EXPECT_NEAR(trail.r, 255, 3);
    EXPECT_NEAR(trail.g, 128, 3);
    EXPECT_NEAR(trail.b, 64, 3);
}

TEST_F(BlurTest, DurationCapturesEveryNthFrameAndRepaintsTheSameImageBetween) {
    struct Case {
        int duration;
        int expected[4];  // trail brightness in the frames after the object went
    };
    const Case cases[] = {
        {0, {128, 64, 32, 16}},
        {1, {128, 64, 32, 16}},
        {3, {128, 128, 128, 64}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.duration);
        box->active = 1;
        run(KindBlur, "duration", 0, float(c.duration));
        e->blur->frameCounter = 0;
        run(KindBlur, "active", 0, 1);
        frame(c.duration > 1 ? c.duration - 1 : 0);  // the last of these frames captures
        box->active = 0;
        for (int f = 0; f < 4; ++f) {
            frame();
            EXPECT_NEAR(grey(sx(ax), sy(ay)), c.expected[f], 3) << "frame " << f;
        }
        run(KindBlur, "active", 0, 0);
        frame();
    }
}

TEST_F(BlurTest, ScaleZoomsTheRepaintAboutTheCentre) {
    setClearColor(e, 0, 0, 0.4f, 1);
    run(KindBlur, "scale", 0, 0.5f, 0.5f);
    run(KindBlur, "active", 0, 1);
    box->active = 0;
    frame();
    // The old image fills the middle quarter, half as bright; the cleared
    // background shows around it.
    int x = e->width / 2 + (sx(ax) - e->width / 2) / 2, y = e->height / 2 + (sy(ay) - e->height / 2) / 2;
    EXPECT_NEAR(grey(x, y), 128, 3) << "the object, halved in size and brightness";
    EXPECT_TRUE(near(pixel(4, 4), Rgb{0, 0, 102})) << pixel(4, 4);
    EXPECT_TRUE(near(centre(), Rgb{0, 0, 51})) << "the old background inside " << centre();
    EXPECT_LT(grey(e->width / 2 - (x - e->width / 2), y), 4) << "not mirrored";
}

TEST_F(BlurTest, StereoTrailsCoverBothViews) {
    e->eyeOffset = 0;
    e->eyeAngle = 0;
    e->stereo = 1;
    moveTo(box, 0, 0);
    run(KindBlur, "active", 0, 1);
    box->active = 0;
    frame();
    EXPECT_NEAR(grey(e->width / 4, e->height / 2), 128, 3) << "left view";
    EXPECT_NEAR(grey(3 * e->width / 4, e->height / 2), 128, 3) << "right view";
}

TEST_F(BlurTest, FullTextureTableLeavesTheBlurOffAndTheFrameIntact) {
    std::vector<int> taken = fillTextureTable();
    run(KindBlur, "active", 0, 1);
    EXPECT_EQ(e->blur->active, 0) << "no capture texture: the effect switches off";
    EXPECT_EQ(e->blur->texture, -1);
    moveTo(box, -ax, -ay);
    frame();
    EXPECT_EQ(grey(sx(-ax), sy(-ay)), 255);
    EXPECT_LT(grey(sx(ax), sy(ay)), 2);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    freeRecords(taken);

    run(KindBlur, "active", 0, 1);
    moveTo(box, ax, ay);
    frame();
    EXPECT_NEAR(grey(sx(-ax), sy(-ay)), 128, 3) << "works again once a record is free";
}

// ---- glow -----------------------------------------------------------------

class GlowTest : public EffectsTest {
protected:
    // A quad whose part shows a light map of one grey level.
    cObject* lightMapped(float x, float y, float half, int level) {
        cObject* o = quad(x, y, half, 1, 1, 1);
        o->meshes[0].parts[0].lightmap = int16_t(solidTexture(level, level, level));
        return o;
    }
    void SetUp() override {
        EffectsTest::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_EQ(run(KindCreate, "cGlow"), 1);
    }
};

TEST_F(GlowTest, LightMappedSurfaceGlowsBeyondItsEdgesAndOthersDoNot) {
    lightMapped(-3, 2, 1, 255);
    quad(3, -2, 1, 1, 1, 1);  // white, no light map
    run(KindGlow, "offset", 0, 6);  // three texels between copies: a wide glow
    frame();
    int edgeA = sx(-3) + px(1), edgeB = sx(3) - px(1);
    EXPECT_LT(sum(pixel(edgeA + 4, sy(2))), 10) << "no glow before it is switched on";

    run(KindGlow, "active", 0, 1);
    frame(2);
    EXPECT_GT(pixel(edgeA + 4, sy(2)).g, 150) << "glow right of the light-mapped quad";
    EXPECT_GT(pixel(sx(-3), sy(2) - px(1) - 4).g, 150) << "and above it";
    EXPECT_LT(sum(pixel(edgeB - 4, sy(-2))), 10) << "none around the quad without a light map";
    EXPECT_LT(sum(pixel(sx(3), sy(-2) + px(1) + 8)), 10);
    EXPECT_LT(sum(pixel(e->width / 2, 8)), 10) << "none far away";
}

// An object drawn scaled ("object matrix") glows around the size it is seen
// at, frame after frame as its scale grows.
TEST_F(GlowTest, ScaledObjectGlowsAroundItsDrawnSize) {
    cObject* o = lightMapped(0, 0, 1, 255);
    run(KindGlow, "offset", 0, 4);
    run(KindGlow, "active", 0, 1);
    for (float scale : {1.0f, 1.6f, 2.2f}) {
        SCOPED_TRACE(scale);
        o->useScale = 1;
        o->scale[0] = o->scale[1] = o->scale[2] = scale;
        o->moved = 1;
        frame(2);
        int edge = sx(0) + px(scale);
        EXPECT_GT(pixel(edge + 3, sy(0)).g, 100) << "glow just right of the drawn quad";
        EXPECT_LT(sum(pixel(edge + 20, sy(0))), 10) << "none far beyond it";
    }
}

TEST_F(GlowTest, SampleWeightAndCountSetTheGlowsStrengthNotItsTint) {
    struct Case {
        int count;
        float r, alpha;
        int level;
        int glow;  // added brightness in every channel
    };
    // Each direction sums `count` copies at weight alpha: level x (count x alpha)^2.
    const Case cases[] = {
        {4, 1, 0.3f, 64, 92},
        {4, 1, 0.5f, 32, 128},
        {2, 1, 0.5f, 64, 64},
        {4, 1, 0.0f, 64, 0},
        {0, 1, 0.5f, 64, 0},  // no copies: nothing
        {4, 0, 0.5f, 32, 128},  // red 0: no tint, only the alpha counts
    };
    lightMapped(0, 0, 20, 0);
    cObject* o = e->objects[0];
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.count << " x " << c.alpha << " at " << c.level);
        o->meshes[0].parts[0].lightmap = int16_t(solidTexture(c.level, c.level, c.level));
        run(KindGlow, "active", 0, 0);
        frame();
        Rgb plain = centre();
        run(KindGlow, "numelems", 0, float(c.count));
        run(KindGlow, "color", 0, c.r, 1, 1, c.alpha);
        run(KindGlow, "active", 0, 1);
        frame(2);
        Rgb lit = centre();
        EXPECT_NEAR(lit.r - plain.r, c.glow, 4) << plain << " -> " << lit;
        EXPECT_NEAR(lit.g - plain.g, c.glow, 4);
        EXPECT_NEAR(lit.b - plain.b, c.glow, 4);
    }
}

TEST_F(GlowTest, StereoGlowCoversBothViews) {
    lightMapped(0, 0, 20, 64);
    e->eyeOffset = 0;
    e->eyeAngle = 0;
    e->stereo = 1;
    frame();
    Rgb left = pixel(e->width / 4, e->height / 2), right = pixel(3 * e->width / 4, e->height / 2);
    run(KindGlow, "active", 0, 1);
    frame(2);
    EXPECT_NEAR(pixel(e->width / 4, e->height / 2).g - left.g, 92, 6);
    EXPECT_NEAR(pixel(3 * e->width / 4, e->height / 2).g - right.g, 92, 6);
}

TEST_F(GlowTest, TextureStartsAtSizeThenShrinksToFitTheWindowAndNeverGrows) {
    lightMapped(-3, 2, 1, 255);
    run(KindGlow, "active", 0, 1);
    int t = e->glow->texture;
    ASSERT_GT(t, 0);
    EXPECT_EQ(e->textures[t].width, 512) << "made at size by the first active frame";
    frame();
    EXPECT_EQ(e->textures[t].width, 128) << "renewed in the same record to the window's smaller side";
    EXPECT_EQ(e->textures[t].height, 128);
    frame();
    EXPECT_GT(pixel(sx(-3) + px(1) + 2, sy(2)).g, 100) << "and it glows";

    resizeView(e, 128, 96, 0);  // the window shrinks
    frame();
    EXPECT_EQ(e->textures[t].width, 64);
    resizeView(e, kW, kH, 0);  // and grows again: the smaller texture stays
    frame();
    EXPECT_EQ(e->textures[t].width, 64);
    EXPECT_GT(pixel(sx(-3) + px(1) + 2, sy(2)).g, 100);
}

// The light map shows through each part's own colour: quads of different
// colours and sizes of mesh, one after another in the pass, each glow in
// their own colour, frame after frame as they move.
TEST_F(GlowTest, EachLightMappedObjectGlowsInItsOwnColour) {
    struct Case {
        float x, y, r, g, b;
        int extraVertices;  // unused vertices that make the mesh longer
    };
    const Case cases[] = {
        {-4, 2, 1, 0, 0, 0}, {-1, 2, 1, 0, 0, 4}, {2, 2, 0, 1, 0, 0}, {-4, -2, 0, 0, 1, 60}, {-1, -2, 0, 1, 0, 0},
    };
    const int white = solidTexture(255, 255, 255);
    std::vector<cObject*> quads;
    for (const Case& c : cases) {
        cObject* o = quad(c.x, c.y, 0.8f, c.r, c.g, c.b);
        Mesh& m = o->meshes[0];
        for (int v = 0; v < c.extraVertices; ++v) {
            m.positions.insert(m.positions.end(), {0, 0, 0});
            m.texCoords.insert(m.texCoords.end(), {0, 0});
            m.normals.insert(m.normals.end(), {0, 0, 1});
        }
        m.vertexCount += c.extraVertices;
        m.texCoordCount = m.vertexCount;
        m.parts[0].lightmap = int16_t(white);
        quads.push_back(o);
    }
    run(KindGlow, "offset", 0, 6);
    run(KindGlow, "active", 0, 1);
    for (int step = 0; step < 3; ++step) {
        SCOPED_TRACE(step);
        for (size_t i = 0; i < quads.size(); ++i) moveTo(quads[i], cases[i].x + 0.5f * step, cases[i].y);
        frame(2);
        for (size_t i = 0; i < quads.size(); ++i) {
            const Case& c = cases[i];
            SCOPED_TRACE(i);
            Rgb glow = pixel(sx(c.x + 0.5f * step) + px(0.8f) + 3, sy(c.y));
            const int seen[3] = {glow.r, glow.g, glow.b};
            const float want[3] = {c.r, c.g, c.b};
            for (int k = 0; k < 3; ++k) {
                if (want[k] > 0)
                    EXPECT_GT(seen[k], 60) << glow;
                else
                    EXPECT_LT(seen[k], 12) << glow;
            }
        }
    }
}

// Objects without a light map only hide the light maps behind them, and a
// transparent one dims them. The glow they leave equals that of the same
// objects carrying a black light map, which the light-map pass draws in
// colour like any other, frame after frame of a light-mapped quad moving
// behind a panel in front (made before and after it), a half-transparent
// pane, and in front of a wall, in one view and in stereo; where the panel
// covers the quad whole, no glow shines through it.
TEST_F(GlowTest, ObjectsWithoutLightMapsHideTheGlowAsBlackLightMapsDo) {
    constexpr int kBound = 1;  // levels per channel of the blurred light maps
    cObject* before = quad(-2.5f, 0.6f, 0.6f, 0.8f, 0.2f, 0.2f, 8);
    cObject* lit = lightMapped(-3, 0, 1, 255);
    cObject* wall = quad(0, 0, 30, 0.3f, 0.3f, 0.3f, 14);
    cObject* panel = quad(1.2f, 0, 1.0f, 0.2f, 0.2f, 0.9f, 8);  // 1.25 wide at the quad's depth
    cObject* pane = quad(-0.9f, 0.2f, 0.45f, 0.5f, 0.5f, 0.5f, 9);
    pane->setOpacity(0.5f);
    const int black = solidTexture(0, 0, 0);
    run(KindGlow, "offset", 0, 4);
    run(KindGlow, "active", 0, 1);
    // What the glow adds over the frame: its texture after the blur.
    auto glowImage = [&] {
        const TextureRecord& t = e->textures[e->glow->texture];
        std::vector<uint8_t> rgb(size_t(t.width) * t.height * 3);
        glBindTexture(GL_TEXTURE_2D, t.glName);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glGetTexImage(GL_TEXTURE_2D, 0, GL_RGB, GL_UNSIGNED_BYTE, rgb.data());
        std::vector<Rgb> seen;
        for (size_t i = 0; i + 2 < rgb.size(); i += 3) seen.push_back({rgb[i], rgb[i + 1], rgb[i + 2]});
        return seen;
    };
    for (int stereo : {0, 1}) {
        SCOPED_TRACE(stereo ? "stereo" : "one view");
        e->eyeOffset = 0;
        e->eyeAngle = 0;
        e->stereo = uint8_t(stereo);
        int worst = 0;
        for (int step = 0; step < 5; ++step) {
            SCOPED_TRACE(step);
            moveTo(lit, -3 + 1.5f * step, 0);
            std::vector<Rgb> seen[2];
            for (int maps : {0, 1}) {
                for (cObject* o : {before, wall, panel, pane})
                    o->meshes[0].parts[0].lightmap = int16_t(maps ? black : 0);
                frame(2);
                seen[maps] = glowImage();
            }
            ASSERT_GT(seen[0].size(), 1000u);
            int lit = 0;
            for (const Rgb& c : seen[1]) lit += c.g > 60 ? 1 : 0;
            EXPECT_GT(lit, step == 3 ? -1 : 100) << "the quad's light map is in the glow";
            EXPECT_EQ(countDiffering(seen[0], seen[1], kBound, &worst), 0);
            if (!stereo && step == 3) {
                // The quad at 1.5 lies wholly behind the panel.
                for (cObject* o : {before, wall, panel, pane}) o->meshes[0].parts[0].lightmap = 0;
                frame(2);
                Rgb covered = pixel(sx(1.5f), sy(0));
                run(KindGlow, "active", 0, 0);
                frame();
                Rgb plain = pixel(sx(1.5f), sy(0));
                run(KindGlow, "active", 0, 1);
                EXPECT_TRUE(near(covered, plain, 3)) << plain << " -> " << covered;
                EXPECT_GT(plain.b, 200) << "the panel shows";
            }
        }
        RecordProperty(stereo ? "stereo" : "mono", worst);
        if (!stereo) {
            EXPECT_GT(pixel(sx(3) + px(1) + 4, sy(0)).g, 100) << "the quad glows";
        }
    }
    e->stereo = 0;
}

TEST_F(GlowTest, FullTextureTableLeavesTheGlowOff) {
    lightMapped(-3, 2, 1, 255);
    frame();
    Rgb plain = pixel(sx(-3) + px(1) + 2, sy(2));
    int before = loadedRecords();
    std::vector<int> taken = fillTextureTable();
    run(KindGlow, "active", 0, 1);
    EXPECT_EQ(e->glow->active, 0);
    frame();
    EXPECT_TRUE(near(pixel(sx(-3) + px(1) + 2, sy(2)), plain));
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    freeRecords(taken);
    EXPECT_EQ(loadedRecords(), before);
}

// ---- bloom ----------------------------------------------------------------

class BloomTest : public EffectsTest {
protected:
    void SetUp() override {
        EffectsTest::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_EQ(run(KindCreate, "cBloom"), 1);
    }

    // The bloom texture's centre texel.
    Rgb bloomTexel() {
        int t = e->bloom->bloomTexture;
        if (t <= 0) return {-1, -1, -1};
        int w = e->textures[t].width, h = e->textures[t].height;
        std::vector<uint8_t> texels(size_t(w) * h * 3);
        glBindTexture(GL_TEXTURE_2D, e->textures[t].glName);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glGetTexImage(GL_TEXTURE_2D, 0, GL_RGB, GL_UNSIGNED_BYTE, texels.data());
        const uint8_t* p = &texels[(size_t(h / 2) * w + w / 2) * 3];
        return {p[0], p[1], p[2]};
    }
};

TEST_F(BloomTest, ActivatesOnThisDriver) {
    run(KindBloom, "active", 0, 1);
    EXPECT_EQ(e->bloom->active, 1) << "llvmpipe has multitexture and texture combine";
}

struct BloomMode {
    const char* name;
    int fullScreen;
};

class BloomModeTest : public BloomTest, public ::testing::WithParamInterface<BloomMode> {};

TEST_P(BloomModeTest, BrightPassKeepsTwiceWhatExceedsTheThreshold) {
    // Close to the camera: the scene's depth there lies in front of the
    // pass's own quads, which must not be hidden by it.
    quad(0, 0, 3, 0.75f, 0.5f, 1.0f, 1.5f);
    run(KindBloom, "fullscreen", 0, float(GetParam().fullScreen));
    run(KindBloom, "numelems", 0, 1);  // one copy at full weight: the blur keeps the bright pass as it is
    e->bloom->sampleWeight = 1;
    run(KindBloom, "active", 0, 1);
    // Folded into the blur's program, and as a pass of its own (odd offsets,
    // drivers without fragment programs).
    for (int fused : {1, 0}) {
        SCOPED_TRACE(fused ? "folded into the blur" : "a pass of its own");
        e->bloom->fuseBrightPass = uint8_t(fused);
        run(KindBloom, "color", 0, 0.5f, 0.5f, 0.5f, 1);
        frame(2);
        Rgb t = bloomTexel();
        EXPECT_NEAR(t.r, 128, 2) << "0.75 -> 0.5";
        EXPECT_NEAR(t.g, 0, 2) << "0.5 and below -> 0";
        EXPECT_NEAR(t.b, 255, 2) << "1.0 stays 1.0";

        run(KindBloom, "color", 0, 0.25f, 0.25f, 0.75f, 1);
        frame(2);
        t = bloomTexel();
        EXPECT_NEAR(t.r, 255, 2) << "2 x (0.75 - 0.25)";
        EXPECT_NEAR(t.g, 128, 2) << "2 x (0.5 - 0.25)";
        EXPECT_NEAR(t.b, 128, 2) << "2 x (1 - 0.75)";
    }
}

TEST_P(BloomModeTest, BrightAreaSpillsAndAWhiteThresholdRemovesIt) {
    const bool fullScreen = GetParam().fullScreen;
    quad(-3, 2, 1, 1, 1, 1);
    quad(3, -2, 1, 0.4f, 0.4f, 0.4f);  // not bright enough to bloom
    run(KindBloom, "fullscreen", 0, float(fullScreen));
    run(KindBloom, "offset", 0, 6);
    run(KindBloom, "active", 0, 1);
    frame(2);
    const int bx = sx(-3) + px(1) + 4, by = sy(2);  // just right of the white quad
    SavedFrame shot(e);
    shot.capture([&] { frame(); });
    EXPECT_GT(shot.at(bx, by).g, 100) << "spill right of the bright quad";
    EXPECT_GT(shot.at(sx(-3), sy(2) - px(1) - 4).g, 100) << "and above it";
    EXPECT_LT(sum(shot.at(sx(3) - px(1) - 4, sy(-2))), 10) << "none around the dim quad";
    EXPECT_LT(sum(shot.at(e->width / 2, 8)), 10) << "none far away";
    EXPECT_EQ(shot.at(sx(-3), sy(2)).g, 255) << "the quad itself";

    run(KindBloom, "color", 0, 1, 1, 1, 1);
    frame(2);
    shot.capture([&] { frame(); });
    EXPECT_LT(sum(shot.at(bx, by)), 4) << "a white threshold keeps nothing";
    EXPECT_TRUE(near(shot.at(sx(3), sy(-2)), Rgb{102, 102, 102})) << "the frame is left as it was";
}

INSTANTIATE_TEST_SUITE_P(Modes, BloomModeTest,
                         ::testing::Values(BloomMode{"scene", 0}, BloomMode{"fullscreen", 1}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(BloomTest, FullScreenBloomLagsOneFrameBehind) {
    cObject* bright = quad(-3, 2, 1, 1, 1, 1);
    run(KindBloom, "fullscreen", 0, 1);
    run(KindBloom, "settings", 0, 128, 4, 6);  // made no larger than the window: never renewed
    SavedFrame shot(e);
    shot.capture([&] { run(KindBloom, "active", 0, 1); });
    const int ax = sx(-3) + px(1) + 4, ay = sy(2), bx = sx(3) + px(1) + 4, by = sy(-2);
    EXPECT_LT(sum(shot.at(ax, ay)), 4) << "the first frame adds an empty bloom";
    shot.capture([&] { frame(); });
    EXPECT_GT(shot.at(ax, ay).g, 100) << "the next adds the first frame's bloom";

    moveTo(bright, 3, -2);
    shot.capture([&] { frame(); });
    EXPECT_GT(shot.at(ax, ay).g, 100) << "still where the quad was a frame ago";
    EXPECT_LT(sum(shot.at(bx, by)), 4);
    shot.capture([&] { frame(); });
    EXPECT_LT(sum(shot.at(ax, ay)), 4);
    EXPECT_GT(shot.at(bx, by).g, 100) << "caught up";
}

TEST_F(BloomTest, SceneModeBloomsInTheSameFrame) {
    cObject* bright = quad(-3, 2, 1, 1, 1, 1);
    run(KindBloom, "offset", 0, 6);
    run(KindBloom, "active", 0, 1);
    const int bx = sx(3) + px(1) + 4, by = sy(-2);
    moveTo(bright, 3, -2);
    frame();
    EXPECT_GT(pixel(bx, by).g, 100);
}

TEST_F(BloomTest, StereoSceneModeBloomCoversBothViews) {
    quad(0, 0, 20, 0.75f, 0.75f, 0.75f);
    e->eyeOffset = 0;
    e->eyeAngle = 0;
    e->stereo = 1;
    run(KindBloom, "active", 0, 1);
    frame(2);
    // 0.75 blooms to 0.5 x 1.44 on top of itself: white.
    EXPECT_GT(pixel(e->width / 4, e->height / 2).g, 250);
    EXPECT_GT(pixel(3 * e->width / 4, e->height / 2).g, 250);
}

TEST_F(BloomTest, FullTextureTableLeavesTheBloomOffInBothModes) {
    quad(-3, 2, 1, 1, 1, 1);
    std::vector<int> taken = fillTextureTable();
    for (int fullScreen : {0, 1}) {
        SCOPED_TRACE(fullScreen);
        run(KindBloom, "fullscreen", 0, float(fullScreen));
        run(KindBloom, "active", 0, 1);
        frame();
        EXPECT_EQ(e->bloom->active, 0);
        EXPECT_LT(sum(pixel(sx(-3) + px(1) + 4, sy(2))), 4);
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    }
    freeRecords(taken);
}

// ---- all of them ------------------------------------------------------------

// Glow and bloom add only what passes the light maps or the threshold: the
// scene's clear colour, the demo room's blue among them, stays as it is,
// frame after frame, while a bright quad moving across the view still spills.
TEST_F(EffectsTest, GlowAndBloomAddNothingOfTheClearColour) {
    struct Effect {
        const char* name;
        int kind;
        const char* record;
        int fullScreen;
        int copies;  // summed per blur direction; without any the effect adds nothing at all
    };
    const Effect effects[] = {
        {"glow", KindGlow, "cGlow", 0, 4},
        {"bloom", KindBloom, "cBloom", 0, 4},
        {"full-screen bloom", KindBloom, "cBloom", 1, 4},
        {"glow without copies", KindGlow, "cGlow", 0, 0},
        {"bloom without copies", KindBloom, "cBloom", 0, 0},
    };
    struct Background {
        const char* name;
        float r, g, b;
    };
    const Background backgrounds[] = {
        {"demo room", 0.0f, 0.3f, 0.5f}, {"grey", 0.1f, 0.1f, 0.1f}, {"black", 0, 0, 0}, {"pale", 0.45f, 0.45f, 0.45f}};
    cObject* bright = quad(-3, 2, 1, 1, 1, 1);
    bright->meshes[0].parts[0].lightmap = int16_t(solidTexture(255, 255, 255));
    for (const Effect& fx : effects)
        for (const Background& bg : backgrounds) {
            SCOPED_TRACE(testing::Message() << fx.name << " over " << bg.name);
            setClearColor(e, bg.r, bg.g, bg.b, 1);
            moveTo(bright, -3, 2);
            ASSERT_EQ(run(KindCreate, fx.record), 1);
            run(fx.kind, "offset", 0, 6);
            run(fx.kind, "numelems", 0, float(fx.copies));
            if (fx.fullScreen) run(fx.kind, "fullscreen", 0, 1);
            SavedFrame shot(e);  // full-screen mode draws after the swap: judge the saved frames
            shot.capture([&] { frame(); });
            const Rgb plain = shot.at(e->width / 2, 8);
            EXPECT_NEAR(plain.g, int(bg.g * 255 + 0.5f), 1);
            run(fx.kind, "active", 0, 1);
            frame(2);
            for (int step = 0; step < 4; ++step) {
                SCOPED_TRACE(step);
                float x = -3 + 2.0f * step;
                moveTo(bright, x, 2);
                frame();
                shot.capture([&] { frame(); });
                for (int corner : {8, e->width - 8}) {
                    Rgb far = shot.at(corner, e->height - 8);
                    EXPECT_LE(std::abs(far.r - plain.r) + std::abs(far.g - plain.g) + std::abs(far.b - plain.b), 3)
                        << plain << " -> " << far;
                }
                Rgb top = shot.at(e->width / 2, 8);
                EXPECT_LE(std::abs(top.g - plain.g) + std::abs(top.b - plain.b), 3) << plain << " -> " << top;
                Rgb spill = shot.at(sx(x) + px(1) + 4, sy(2));
                if (fx.copies > 0)
                    EXPECT_GT(spill.g - plain.g, 60) << "the bright quad still spills: " << plain << " -> " << spill;
                else
                    EXPECT_LE(std::abs(spill.g - plain.g) + std::abs(spill.b - plain.b), 3) << plain << " -> " << spill;
            }
            run(KindDelete, fx.record);
        }
}

// With framebuffer objects the glow's and bloom's passes draw straight into
// textures; without them they draw in the back buffer's corner and copy. The
// frames are the same, frame after frame of a moving scene, in every mode.
TEST_F(EffectsTest, GlowAndBloomLookTheSameWithAndWithoutFramebufferObjects) {
    struct Effect {
        const char* name;
        int kind;
        const char* record;
        int fullScreen;
    };
    const Effect effects[] = {
        {"glow", KindGlow, "cGlow", 0}, {"bloom", KindBloom, "cBloom", 0}, {"full-screen bloom", KindBloom, "cBloom", 1}};
    ASSERT_EQ(e->framebufferObjects, 1) << "llvmpipe has framebuffer objects";
    setClearColor(e, 0.0f, 0.3f, 0.5f, 1);
    cObject* bright = quad(-3, 2, 1, 1, 1, 1);
    bright->meshes[0].parts[0].lightmap = int16_t(solidTexture(255, 255, 255));
    quad(3, -2, 1.5f, 0.9f, 0.6f, 0.3f);
    for (const Effect& fx : effects) {
        SCOPED_TRACE(fx.name);
        ASSERT_EQ(run(KindCreate, fx.record), 1);
        run(fx.kind, "settings", 0, 128, 5, 3);
        if (fx.fullScreen) run(fx.kind, "fullscreen", 0, 1);
        run(fx.kind, "active", 0, 1);
        SavedFrame shot(e);
        for (int step = 0; step < 3; ++step) {
            SCOPED_TRACE(step);
            std::vector<Rgb> seen[2];
            for (int fbo : {1, 0}) {
                e->framebufferObjects = uint8_t(fbo);
                moveTo(bright, -3 + 2.0f * step, 2);
                frame();  // full-screen mode adds the bloom of the frame before
                shot.capture([&] { frame(); });
                for (int y = 2; y < e->height; y += 4)
                    for (int x = 2; x < e->width; x += 4) seen[fbo].push_back(shot.at(x, y));
            }
            int differing = 0;
            for (size_t i = 0; i < seen[0].size(); ++i) differing += near(seen[0][i], seen[1][i], 3) ? 0 : 1;
            EXPECT_EQ(differing, 0);
            EXPECT_GT(sum(shot.at(sx(-3 + 2.0f * step) + px(1) + 4, sy(2))) - sum(shot.at(e->width / 2, 8)), 150)
                << "the effect shows";
        }
        e->framebufferObjects = 1;
        run(KindDelete, fx.record);
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    }
}

// The blur sums each direction in one fragment-program pass; without
// fragment programs it adds blended shifted copies. The program sums in
// float where the copies round to 8 bits after each add (half a level per
// copy, two directions, the bright pass's doubling), so the frames agree to
// within kRounding levels per channel (llvmpipe differs by at most 6), frame
// after frame of a moving scene, for odd and even counts, in every mode, with
// and without framebuffer objects.
TEST_F(EffectsTest, GlowAndBloomBlurLooksTheSameWithAndWithoutFragmentPrograms) {
    struct Case {
        const char* name;
        int kind;
        const char* record;
        int fullScreen;
        int count, offset;
    };
    const Case cases[] = {
        {"glow", KindGlow, "cGlow", 0, 5, 3},
        {"glow, even count", KindGlow, "cGlow", 0, 8, 2},
        {"bloom", KindBloom, "cBloom", 0, 5, 3},
        {"bloom, even count", KindBloom, "cBloom", 0, 4, 4},
        {"full-screen bloom", KindBloom, "cBloom", 1, 6, 5},
    };
    constexpr int kRounding = 8;
    ASSERT_TRUE(blurProgramsAvailable(e)) << "llvmpipe has fragment programs";
    setClearColor(e, 0.0f, 0.3f, 0.5f, 1);
    cObject* bright = quad(-3, 2, 1, 1, 1, 1);
    bright->meshes[0].parts[0].lightmap = int16_t(solidTexture(255, 255, 255));
    quad(3, -2, 1.5f, 0.9f, 0.6f, 0.3f);
    // Over the lower-right corner: copies shifted past the texture's edge
    // must add nothing there, as the shifted quads do not cover it.
    cObject* corner = quad(float(halfWidthAt()), -float(halfHeightAt()), 1.5f, 1, 1, 1);
    corner->meshes[0].parts[0].lightmap = bright->meshes[0].parts[0].lightmap;
    for (const Case& fx : cases)
        for (int fbo : {1, 0}) {
            SCOPED_TRACE(fx.name);
            SCOPED_TRACE(fbo ? "framebuffer objects" : "back buffer");
            e->framebufferObjects = uint8_t(fbo);
            ASSERT_EQ(run(KindCreate, fx.record), 1);
            run(fx.kind, "settings", 0, 128, float(fx.count), float(fx.offset));
            if (fx.fullScreen) run(fx.kind, "fullscreen", 0, 1);
            run(fx.kind, "active", 0, 1);
            SavedFrame shot(e);
            int worst = 0;
            for (int step = 0; step < 3; ++step) {
                SCOPED_TRACE(step);
                std::vector<Rgb> seen[2];
                for (int programs : {1, 0}) {
                    e->shaderPrograms = uint8_t(programs);
                    moveTo(bright, -3 + 2.0f * step, 2);
                    frame();  // full-screen mode adds the bloom of the frame before
                    shot.capture([&] { frame(); });
                    for (int y = 1; y < e->height; y += 3)
                        for (int x = 1; x < e->width; x += 3) seen[programs].push_back(shot.at(x, y));
                }
                e->shaderPrograms = 1;
                int differing = countDiffering(seen[0], seen[1], kRounding, &worst);
                EXPECT_EQ(differing, 0);
                EXPECT_GT(sum(shot.at(sx(-3 + 2.0f * step) + px(1) + 4, sy(2))) - sum(shot.at(e->width / 2, 8)), 150)
                    << "the effect shows";
            }
            RecordProperty(std::string(fx.name) + (fbo ? " fbo" : " copy"), worst);
            bool built = false;
            for (uint32_t name : e->blurPrograms) built = built || name != 0;
            EXPECT_TRUE(built) << "the program path ran";
            run(KindDelete, fx.record);
            EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
        }
    e->framebufferObjects = 1;
}

// Glow and bloom put the window's view back after their passes every frame.
// That is no move of the scene: still objects keep what hangs on having moved
// (their shadow volumes are not rebuilt). A real change of the view still
// culls anew: a quad that only the wider view holds shows again when the view
// widens, also without effects whose own passes would test it.
TEST_F(EffectsTest, RestoringTheViewMovesNothingWhileRealResizesCullAnew) {
    static int marks = 0;
    static void (*mark)(cEngine*) = nullptr;
    mark = e->markObjectsMoved;
    ASSERT_NE(mark, nullptr);
    e->markObjectsMoved = [](cEngine* engine) {
        ++marks;
        mark(engine);
    };
    cObject* bright = quad(-3, 2, 1, 1, 1, 1);
    bright->meshes[0].parts[0].lightmap = int16_t(solidTexture(255, 255, 255));
    // x 5 to 6: inside the view 256 wide (half width 7.7 at this depth), outside
    // one 128 wide (3.85).
    cObject* edge = quad(5.5f, 0, 0.5f, 0, 1, 0);
    const int narrow = kW / 2;
    for (bool effects : {false, true}) {
        SCOPED_TRACE(effects ? "glow and bloom" : "no effects");
        if (effects) {
            for (const char* record : {"cGlow", "cBloom"}) ASSERT_EQ(run(KindCreate, record), 1);
            for (int kind : {KindGlow, KindBloom}) run(kind, "active", 0, 1);
        }
        frame(2);
        marks = 0;
        frame(3);
        EXPECT_EQ(marks, 0) << "no object counted as moved";
        EXPECT_EQ(edge->visible, 1);
        for (int round = 0; round < 2; ++round) {
            SCOPED_TRACE(round);
            resizeView(e, narrow, kH, 0);
            frame(2);
            EXPECT_EQ(edge->visible, 0) << "outside the narrower view";
            EXPECT_EQ(edge->moved, 0);
            resizeView(e, kW, kH, 0);
            frame(2);
            EXPECT_EQ(edge->visible, 1);
            Rgb seen = pixel(sx(5.5f), sy(0));
            EXPECT_EQ(seen.g, 255) << "the quad is drawn again: " << seen;
            EXPECT_EQ(seen.r, 0);
        }
        EXPECT_EQ(marks, 0);
        if (effects)
            for (const char* record : {"cGlow", "cBloom"}) run(KindDelete, record);
    }
    e->markObjectsMoved = mark;
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

// Where the blur has fragment programs and the copies land on texel centres
// (an even offset), the bloom's bright pass rides on the first blur
// direction instead of being a pass of its own. The separate pass rounds
// the bright-passed image to 8 bits before the blur sums it (half a level,
// then summed twice at weight 0.3), the folded one keeps it in float, so the
// frames agree to within kRounding levels per channel, frame after frame of
// a moving scene, in both modes, with and without framebuffer objects, in
// the fixture's window and in a view whose sides are no powers of two (the
// full-screen capture is then larger than the view, and its part is read).
TEST_F(EffectsTest, BloomBrightPassFoldedIntoTheBlurLooksAsTheSeparatePass) {
    struct Case {
        const char* name;
        int fullScreen;
        int count, offset;
        int width, height;
    };
    const Case cases[] = {
        {"scene mode", 0, 4, 4, kW, kH},
        {"scene mode, odd count", 0, 5, 2, kW, kH},
        {"full-screen mode", 1, 4, 4, kW, kH},
        {"full-screen mode, odd count, small view", 1, 5, 2, 200, 150},
        {"scene mode, small view", 0, 6, 2, 200, 150},
    };
    constexpr int kRounding = 3;
    ASSERT_TRUE(blurProgramsAvailable(e)) << "llvmpipe has fragment programs";
    setClearColor(e, 0.0f, 0.3f, 0.5f, 1);
    cObject* bright = quad(-3, 2, 1, 1, 1, 1);
    // Just above the threshold: its spill depends on the bright pass's slope.
    quad(3, -2, 1.5f, 0.9f, 0.6f, 0.3f);
    quad(float(halfWidthAt()), -float(halfHeightAt()), 1.5f, 1, 1, 1);
    for (const Case& c : cases)
        for (int fbo : {1, 0}) {
            SCOPED_TRACE(c.name);
            SCOPED_TRACE(fbo ? "framebuffer objects" : "back buffer");
            e->framebufferObjects = uint8_t(fbo);
            ASSERT_EQ(run(KindCreate, "cBloom"), 1);
            run(KindBloom, "settings", 0, 128, float(c.count), float(c.offset));
            run(KindBloom, "color", 0, 0.4f, 0.4f, 0.4f, 1);
            if (c.fullScreen) run(KindBloom, "fullscreen", 0, 1);
            run(KindBloom, "active", 0, 1);
            // Frames in the whole window first: a smaller view then leaves
            // the full-screen capture's part beyond it holding a larger,
            // older frame, which the bloom must not read.
            frame(2);
            resizeView(e, c.width, c.height, 0);
            SavedFrame shot(e);
            int worst = 0;
            for (int step = 0; step < 3; ++step) {
                SCOPED_TRACE(step);
                std::vector<Rgb> seen[2];
                for (int fused : {1, 0}) {
                    e->bloom->fuseBrightPass = uint8_t(fused);
                    moveTo(bright, -3 + 2.0f * step, 1.5f);
                    frame();  // full-screen mode adds the bloom of the frame before
                    shot.capture([&] { frame(); });
                    for (int y = 1; y < e->height; y += 2)
                        for (int x = 1; x < e->width; x += 2) seen[fused].push_back(shot.at(x, y));
                }
                int differing = countDiffering(seen[0], seen[1], kRounding, &worst);
                EXPECT_EQ(differing, 0);
                EXPECT_GT(sum(shot.at(sx(-3 + 2.0f * step) + px(1) + 2, sy(1.5f))) - sum(shot.at(e->width / 2, 8)),
                          100)
                    << "the bloom shows";
            }
            RecordProperty(std::string(c.name) + (fbo ? " fbo" : " copy"), worst);
            bool folded = false;
            for (int16_t key : e->blurProgramCounts) folded = folded || key == (c.count | 0x100);
            EXPECT_TRUE(folded) << "the program with the bright pass was built";
            run(KindDelete, "cBloom");
            EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
            resizeView(e, kW, kH, 0);
        }
    e->framebufferObjects = 1;
}

// Full-screen bloom takes the finished frame by a scaled blit from the
// (multisampled) window into a target of the bloom texture's size, where the
// copy took the whole window: the resolve is paid only at the points the
// bright pass reads. Both filter the resolved window at the same points; the
// blit rounds once to 8 bits before the bright pass doubles it, so the
// frames agree to within kBound levels per channel, frame after frame of a
// moving scene, with and without the folded bright pass, in the fixture's
// window and in a smaller view. Without framebuffer blits the copy stands in.
TEST_F(EffectsTest, FullScreenBloomFromTheScaledCaptureLooksAsFromTheWholeWindow) {
    struct Case {
        const char* name;
        int fused;
        int size, count, offset;
        int width, height;
    };
    const Case cases[] = {
        {"folded bright pass", 1, 128, 4, 4, kW, kH},
        {"bright pass of its own", 0, 128, 5, 3, kW, kH},
        {"small view", 1, 128, 4, 4, 200, 150},
        {"small bloom texture", 1, 64, 4, 4, kW, kH},
    };
    constexpr int kBound = 3;
    setClearColor(e, 0.0f, 0.3f, 0.5f, 1);
    cObject* bright = quad(-3, 2, 1, 1, 1, 1);
    quad(3, -2, 1.5f, 0.9f, 0.6f, 0.3f);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(run(KindCreate, "cBloom"), 1);
        run(KindBloom, "settings", 0, float(c.size), float(c.count), float(c.offset));
        run(KindBloom, "color", 0, 0.4f, 0.4f, 0.4f, 1);
        run(KindBloom, "fullscreen", 0, 1);
        run(KindBloom, "active", 0, 1);
        e->bloom->fuseBrightPass = uint8_t(c.fused);
        frame(2);
        resizeView(e, c.width, c.height, 0);
        SavedFrame shot(e);
        int worst = 0;
        for (int step = 0; step < 4; ++step) {
            SCOPED_TRACE(step);
            std::vector<Rgb> seen[2];
            for (int scaled : {1, 0}) {
                e->bloom->scaledCapture = uint8_t(scaled);
                moveTo(bright, -3 + 1.7f * step, 1.5f - 0.6f * step);
                frame();  // the bloom added is the frame before's
                shot.capture([&] { frame(); });
                EXPECT_EQ(e->bloom->capturedScaled, scaled) << "the capture took the path asked for";
                for (int y = 1; y < e->height; y += 2)
                    for (int x = 1; x < e->width; x += 2) seen[scaled].push_back(shot.at(x, y));
                EXPECT_GT(sum(shot.at(sx(-3 + 1.7f * step) + px(1) + 2, sy(1.5f - 0.6f * step))) -
                              sum(shot.at(e->width / 2, 8)),
                          100)
                    << "the bloom shows";
            }
            EXPECT_EQ(countDiffering(seen[0], seen[1], kBound, &worst), 0);
        }
        RecordProperty(c.name, worst);
        EXPECT_EQ(e->bloom->captureTarget.width, effectTextureWidth(e, e->bloom->bloomTexture));
        EXPECT_EQ(e->bloom->captureTarget.height, effectTextureHeight(e, e->bloom->bloomTexture));
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
        run(KindDelete, "cBloom");
        resizeView(e, kW, kH, 0);
    }

    // A driver without blits: the whole window is copied, and the bloom still shows.
    PFNGLBLITFRAMEBUFFERPROC blit = ext.glBlitFramebuffer;
    ext.glBlitFramebuffer = nullptr;
    ASSERT_EQ(run(KindCreate, "cBloom"), 1);
    run(KindBloom, "fullscreen", 0, 1);
    run(KindBloom, "active", 0, 1);
    for (int step = 0; step < 3; ++step) {
        moveTo(bright, -3 + 1.5f * step, 1.5f);
        frame();
        SavedFrame shot(e);
        shot.capture([&] { frame(); });
        EXPECT_EQ(e->bloom->capturedScaled, 0);
        EXPECT_GT(sum(shot.at(sx(-3 + 1.5f * step) + px(1) + 2, sy(1.5f))) - sum(shot.at(e->width / 2, 8)), 100);
        ASSERT_TRUE(effectTextureUsable(e, e->bloom->captureTexture));
        EXPECT_GE(effectTextureWidth(e, e->bloom->captureTexture), e->width) << "the copy covers the window";
        EXPECT_GE(effectTextureHeight(e, e->bloom->captureTexture), e->height);
    }
    ext.glBlitFramebuffer = blit;
    run(KindDelete, "cBloom");
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST_F(EffectsTest, EffectsSurviveWindowResizesAndCleanup) {
    cObject* box = quad(-3, 2, 1, 1, 1, 1);
    box->meshes[0].parts[0].lightmap = int16_t(solidTexture(255, 255, 255));
    // The font and the quad's light map: textures are shared, and the cleanup keeps both.
    int before = loadedRecords();
    for (const char* record : {"cBlur", "cGlow", "cBloom"}) ASSERT_EQ(run(KindCreate, record), 1);
    ASSERT_EQ(run(KindCreate, "cFlare", -1), 0);
    run(KindFlare, "position", 0, 3, 2, kDepth);
    run(KindFlare, "size", 0, 0.5f);
    run(KindFlare, "lens", 0, 0.5f, 0, 6, 1);
    run(KindFlare, "active", 0, 1);
    for (int kind : {KindBlur, KindGlow, KindBloom}) run(kind, "active", 0, 1);
    run(KindBloom, "fullscreen", 0, 1);
    frame(3);

    const int sizes[][2] = {{128, 96}, {kW, kH}, {200, 150}, {kW, kH}};
    SavedFrame shot(e);
    for (const auto& s : sizes) {
        SCOPED_TRACE(testing::Message() << s[0] << " x " << s[1]);
        resizeView(e, s[0], s[1], 0);
        frame(2);
        shot.capture([&] { frame(); });
        EXPECT_EQ(e->blur->active & e->glow->active & e->bloom->active, 1);
        const TextureRecord& capture = e->textures[e->blur->texture];
        EXPECT_GE(capture.width, s[0]);
        EXPECT_GE(capture.height, s[1]);
        EXPECT_LE(e->textures[e->glow->texture].width, s[1]);
        EXPECT_LE(e->textures[e->bloom->bloomTexture].width, s[1]);
        // The full-screen capture: blitted at the bloom texture's size, with no window-sized copy kept.
        EXPECT_EQ(e->bloom->capturedScaled, 1);
        EXPECT_EQ(e->bloom->captureTarget.width, e->textures[e->bloom->bloomTexture].width);
        EXPECT_EQ(e->bloom->captureTexture, kNoTexture);
        EXPECT_EQ(shot.at(sx(-3), sy(2)).g, 255) << "the scene is still drawn where it belongs";
        EXPECT_GT(shot.at(sx(-3) + px(1) + 2, sy(2)).g, 60) << "and glows";
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    }

    EXPECT_EQ(run(KindScene, "cleanup"), 0);
    EXPECT_EQ(e->blur, nullptr);
    EXPECT_EQ(e->glow, nullptr);
    EXPECT_EQ(e->bloom, nullptr);
    EXPECT_EQ(e->flareCount, 0);
    frame(2);
    EXPECT_LT(sum(centre()), 4) << "an empty, black frame";
    EXPECT_LE(loadedRecords(), before) << "the effects' textures went with them";
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));

    // And they come back.
    quad(-3, 2, 1, 1, 1, 1);
    EXPECT_EQ(run(KindCreate, "cBlur"), 1);
    run(KindBlur, "active", 0, 1);
    moveTo(e->objects[0], 3, -2);
    frame();
    EXPECT_NEAR(pixel(sx(-3), sy(2)).g, 128, 3);
}

}  // namespace
