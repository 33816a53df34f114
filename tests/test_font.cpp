// The glyph file reader, text layout (advance, kerning, unknown characters)
// and the statistics text as a viewer sees it.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "app/frame.h"
#include "core/camera.h"
#include "command/clear_scene.h"
#include "command/dispatch.h"
#include "engine_fixture.h"
#include "interaction/font.h"
#include "interaction/window_events.h"
#include "platform/platform.h"
#include "test_command_fixture.h"

namespace {

struct FntBuilder {
    std::vector<uint8_t> bytes;
    FntBuilder() { u8('Q'), u8('F'), u8('N'), u8(1); }
    void u8(int v) { bytes.push_back(uint8_t(v)); }
    void u16(int v) { u8(v & 0xff), u8((v >> 8) & 0xff); }
    void u32(uint32_t v) { u16(int(v & 0xffff)), u16(int(v >> 16)); }
    // A block whose size field says `declared` payload bytes but holds `payload`.
    void block(int type, const std::vector<uint8_t>& payload, long declared = -1) {
        u8(type);
        u32(uint32_t((declared < 0 ? long(payload.size()) : declared) + 4));
        bytes.insert(bytes.end(), payload.begin(), payload.end());
    }
};

std::vector<uint8_t> glyphRecord(int id, int x, int y, int w, int h, int xo, int yo, int adv) {
    FntBuilder b;
    b.bytes.clear();
    for (int v : {id, x, y, w, h, xo, yo, adv}) b.u16(v);
    b.u8(0), b.u8(15);
    return b.bytes;
}

std::vector<uint8_t> kerningRecord(int first, int second, int amount) {
    FntBuilder b;
    b.bytes.clear();
    b.u16(first), b.u16(second), b.u16(amount);
    return b.bytes;
}

std::vector<uint8_t> concat(std::initializer_list<std::vector<uint8_t>> parts) {
    std::vector<uint8_t> out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

TEST(FontFile, ReadsGlyphAndKerningBlocksAndSkipsTheRest) {
    FntBuilder f;
    f.block(1, {1, 2, 3});
    f.block(9, {7, 7, 7, 7, 7});  // unknown type: skipped
    f.block(4, concat({glyphRecord('A', 1, 2, 3, 4, -5, 6, 7), glyphRecord('B', 10, 20, 30, 40, 50, -60, 70)}));
    f.block(5, kerningRecord('A', 'V', -3));
    std::vector<Glyph> glyphs;
    std::vector<KerningPair> kerning;
    EXPECT_EQ(parseFontDescription(f.bytes.data(), f.bytes.size(), glyphs, kerning), 1);
    ASSERT_EQ(glyphs.size(), 2u);
    EXPECT_EQ(glyphs[0].id, uint32_t('A'));
    EXPECT_EQ(glyphs[0].x, 1);
    EXPECT_EQ(glyphs[0].height, 4);
    EXPECT_EQ(glyphs[0].xOffset, -5);
    EXPECT_EQ(glyphs[1].yOffset, -60);
    EXPECT_EQ(glyphs[1].xAdvance, 70);
    ASSERT_EQ(kerning.size(), 1u);
    EXPECT_EQ(kerning[0].second, 'V');
    EXPECT_EQ(kerning[0].amount, -3);
}

TEST(FontFile, DamagedFilesReadOnlyWhatIsThere) {
    const auto two = concat({glyphRecord('A', 0, 0, 1, 1, 0, 0, 1), glyphRecord('B', 0, 0, 1, 1, 0, 0, 1)});
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        size_t glyphs;
        size_t kerning;
    };
    std::vector<Case> cases;
    {
        FntBuilder f;  // declares three glyphs, holds two and a half
        auto data = concat({two, std::vector<uint8_t>(9, 1)});
        f.block(4, data, 3 * 18);
        cases.push_back({"truncated glyph block", f.bytes, 2, 0});
    }
    {
        FntBuilder f;  // a size below its own field would step backwards
        f.block(4, two);
        f.u8(5), f.u32(2);
        f.block(5, kerningRecord(1, 2, 3));
        cases.push_back({"size below 4", f.bytes, 2, 0});
    }
    {
        FntBuilder f;  // a size that does not fit in any file
        f.block(5, kerningRecord(1, 2, 3), 0xFFFFFFF0L);
        cases.push_back({"huge size", f.bytes, 0, 1});
    }
    {
        FntBuilder f;  // glyph payload not a multiple of 18: the rest is ignored
        f.block(4, concat({two, std::vector<uint8_t>(5, 0)}));
        f.block(5, kerningRecord(1, 2, 3));
        cases.push_back({"ragged payload", f.bytes, 2, 1});
    }
    {
        FntBuilder f;
        f.u8(4), f.u8(0);  // block header cut off
        cases.push_back({"cut header", f.bytes, 0, 0});
    }
    cases.push_back({"header only", FntBuilder().bytes, 0, 0});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<Glyph> glyphs(3);
        std::vector<KerningPair> kerning(3);
        EXPECT_EQ(parseFontDescription(c.bytes.data(), c.bytes.size(), glyphs, kerning), 1);
        EXPECT_EQ(glyphs.size(), c.glyphs);
        EXPECT_EQ(kerning.size(), c.kerning);
    }
    std::vector<Glyph> glyphs;
    std::vector<KerningPair> kerning;
    EXPECT_EQ(parseFontDescription(nullptr, 0, glyphs, kerning), 0);
    const uint8_t shortData[3] = {1, 2, 3};
    EXPECT_EQ(parseFontDescription(shortData, 3, glyphs, kerning), 0);
}

// Text drawn with a known font in the record the engine keeps it in: a 64 x 64
// atlas, black and clear except 'A' (red, at 0..10 from the top left) and 'V'
// (green, at 30..40, 20..30), glyphs of 10 x 10, in a pixel-aligned
// projection with y down, as the statistics pass sets up.
class TextTest : public EngineTest {
protected:
    GLuint texture = 0;
    int kSlot = 1;

    void SetUp() override {
        EngineTest::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_EQ(e->fontTexture, 1) << "start-up loads the font into record 1";
        kSlot = e->fontTexture;
        std::vector<uint8_t> atlas(64 * 64 * 4, 0);
        auto paint = [&atlas](int x0, int y0, uint8_t r, uint8_t g) {
            for (int y = y0; y < y0 + 10; ++y)
                for (int x = x0; x < x0 + 10; ++x) {
                    // Rows go bottom-up in GL: the glyph's y counts from the top.
                    uint8_t* t = &atlas[size_t((63 - y) * 64 + x) * 4];
                    t[0] = r, t[1] = g, t[2] = 0, t[3] = 255;
                }
        };
        paint(0, 0, 255, 0);
        paint(30, 20, 0, 255);
        TextureRecord& t = e->textures[kSlot];
        if (t.glName) glDeleteTextures(1, &t.glName);
        glGenTextures(1, &texture);
        glBindTexture(GL_TEXTURE_2D, texture);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 64, 64, 0, GL_RGBA, GL_UNSIGNED_BYTE, atlas.data());
        t.glName = texture;
        snprintf(t.name, sizeof t.name, "font");
        t.channels = 4, t.loaded = 1, t.width = 64, t.height = 64;
        freeFont(e);
        e->glyphCount = 2;
        e->glyphs = new Glyph[2];
        e->glyphs[0] = glyphAt('A', 0, 0);
        e->glyphs[1] = glyphAt('V', 30, 20);
        e->kerningCount = 1;
        e->kerning = new KerningPair[1];
        e->kerning[0] = KerningPair{'A', 'V', -5};
    }

    static Glyph glyphAt(int id, int x, int y) {
        Glyph g;
        g.id = uint32_t(id);
        g.x = uint16_t(x), g.y = uint16_t(y), g.width = 10, g.height = 10;
        g.xOffset = 0, g.yOffset = 0, g.xAdvance = 20;
        return g;
    }

    void drawAtTopLeft(const char* text, float z = 0) {
        glViewport(0, 0, e->width, e->height);
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        glDisable(GL_DEPTH_TEST);
        glDisable(GL_CULL_FACE);
        glDisable(GL_LIGHTING);
        glEnable(GL_TEXTURE_2D);
        glEnable(GL_BLEND);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glOrtho(0, e->width, e->height, 0, -2, 2);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        e->drawnCount = 0;
        drawText(e, 0, 0, z, 1, 1, text, 1, 1, 1, 1);
        glFinish();
    }

    bool lit(int x) {
        Rgb c = pixel(x, 5);
        return c.r > 200 || c.g > 200;
    }
};

// Every pixel of a glyph shows its own rectangle of the atlas: the whole
// 10 x 10 cell is the glyph's colour, right side up.
TEST_F(TextTest, PenMovesByAdvancePlusKerning) {
    drawAtTopLeft("AV");
    for (int y = 1; y < 10; y += 2)
        for (int x = 1; x < 10; x += 2) {
            EXPECT_TRUE(near(pixel(x, y), Rgb{255, 0, 0}, 8)) << "A at " << x << ", " << y << ": " << pixel(x, y);
            EXPECT_TRUE(near(pixel(15 + x, y), Rgb{0, 255, 0}, 8)) << "V at " << x << ", " << y;
        }
    EXPECT_FALSE(lit(12));
    EXPECT_TRUE(near(pixel(17, 5), Rgb{0, 255, 0}, 8)) << "V pulled in by the kerning pair to 15..25";
    EXPECT_FALSE(lit(27));
    EXPECT_FALSE(lit(5) && pixel(5, 12).r > 50) << "nothing below the glyph row";
    EXPECT_EQ(e->drawnCount, 4);
}

TEST_F(TextTest, UnknownCharactersAdvanceNothingAndBreakNoKerning) {
    drawAtTopLeft("A?\xe9V");
    EXPECT_TRUE(lit(5));
    EXPECT_FALSE(lit(17)) << "no kerning between A and ?";
    EXPECT_TRUE(lit(27)) << "V at 20..30";
    EXPECT_FALSE(lit(35));
    EXPECT_EQ(e->drawnCount, 4);

    drawAtTopLeft("??");
    for (int x = 0; x < 40; x += 3) EXPECT_FALSE(lit(x)) << x;
    EXPECT_EQ(e->drawnCount, 0);
}

// The text stands at the z it is given, once: at 1.5 it is inside this
// projection's depth range of -2..2; counted twice it would fall outside.
TEST_F(TextTest, TextStandsAtItsOwnDepth) {
    for (float z : {-1.5f, 1.5f}) {
        SCOPED_TRACE(z);
        drawAtTopLeft("A", z);
        EXPECT_TRUE(lit(5));
    }
}

TEST_F(TextTest, NothingIsDrawnWithoutGlyphsOrTexture) {
    e->textures[kSlot].loaded = 0;
    drawAtTopLeft("AV");
    EXPECT_FALSE(lit(5));
    e->textures[kSlot].loaded = 1;
    freeFont(e);
    drawAtTopLeft("AV");
    EXPECT_FALSE(lit(5));
    EXPECT_EQ(e->drawnCount, 0);
}

TEST_F(TextTest, RestoresTheEnginesBlendFunction) {
    drawAtTopLeft("A");
    GLint src = 0, dst = 0;
    glGetIntegerv(GL_BLEND_SRC, &src);
    glGetIntegerv(GL_BLEND_DST, &dst);
    EXPECT_EQ(src, GL_SRC_ALPHA);
    EXPECT_EQ(dst, GL_ONE_MINUS_SRC_ALPHA);
}

// The real font of the data folder.
TEST_F(EngineTest, DataFolderFontLoadsEveryPrintableCharacter) {
    loadFont(e);
    EXPECT_EQ(e->glyphCount, 95);
    EXPECT_GT(e->kerningCount, 0);
    EXPECT_TRUE(e->textures[e->fontTexture].loaded);
    EXPECT_EQ(e->textures[e->fontTexture].width, e->textures[e->fontTexture].height) << "the atlas must be square";
}

TEST_F(EngineTest, MissingGlyphFileLeavesNoGlyphs) {
    snprintf(e->dataDir, sizeof e->dataDir, "%s", "/nonexistent-quorval-data/");
    loadFont(e);
    EXPECT_EQ(e->glyphs, nullptr);
    EXPECT_EQ(e->glyphCount, 0);
    EXPECT_EQ(e->running, 1) << "running is restored after loading";
}

class StatsTextTest : public EngineTest {
protected:
    int brightInTopLeft() {
        int count = 0;
        for (int y = 8; y < 40; ++y)
            for (int x = 8; x < 100; ++x) {
                Rgb c = pixel(x, y);
                if (c.r > 150 && c.g > 150 && c.b > 150) ++count;
            }
        return count;
    }
};

TEST_F(StatsTextTest, StatisticsTextAppearsWhenSwitchedOn) {
    setClearColor(e, 0, 0, 0.3f, 1);
    drawFrames(2);
    EXPECT_EQ(brightInTopLeft(), 0);
    e->showStats = 1;
    drawFrames(2);
    EXPECT_GT(brightInTopLeft(), 20) << "the frame counts are written over the scene";
    EXPECT_TRUE(near(pixel(120, 90), Rgb{0, 0, 77})) << "the rest of the frame is untouched";
}

TEST_F(StatsTextTest, StereoAddsTheEyeLine) {
    setClearColor(e, 0, 0, 0, 1);
    e->showStats = 1;
    drawFrames(2);
    auto secondLine = [&] {
        int count = 0;
        for (int y = 45; y < 75; ++y)
            for (int x = 8; x < 120; ++x)
                if (pixel(x, y).r > 150) ++count;
        return count;
    };
    EXPECT_EQ(secondLine(), 0);
    e->stereo = 1;
    drawFrames(2);
    EXPECT_GT(secondLine(), 20);
}

// A script that empties the scene and a user who then presses F: the
// statistics must show, over every frame, on an engine with no demo scene.
class StatsTextAfterCleanupTest : public CommandTest {
protected:
    int brightInTopLeft() {
        int count = 0;
        for (int y = 8; y < 40; ++y)
            for (int x = 8; x < 100; ++x) {
                Rgb c = pixel(x, y);
                if (c.r > 150 && c.g > 150 && c.b > 150) ++count;
            }
        return count;
    }
};

TEST_F(StatsTextAfterCleanupTest, StatisticsShowAfterTheSceneIsCleared) {
    ASSERT_GE(run(KindCreate, "cLight", -1), 0);
    ASSERT_EQ(e->lightCount, 1);
    EXPECT_EQ(run(KindScene, "cleanup"), 0);
    ASSERT_EQ(e->lightCount, 0) << "the cleanup ran";
    setClearColor(e, 0, 0, 0.3f, 1);
    platform::Event f;
    f.type = platform::EventKeyDown;
    f.key = e->keyBindings[KeyStats];
    // A second clear (delete "all" runs the same) changes nothing either.
    for (int clears = 1; clears <= 2; ++clears) {
        SCOPED_TRACE(testing::Message() << clears << " clears");
        handleWindowEvent(e, f);
        ASSERT_EQ(e->showStats, 1);
        for (int frame = 0; frame < 5; ++frame) {
            drain();
            EXPECT_GT(brightInTopLeft(), 20) << "frame " << frame << ": the frame counts are written";
        }
        handleWindowEvent(e, f);
        drain();
        EXPECT_EQ(brightInTopLeft(), 0) << "switched off again";
        clearScene(e);
    }
}

}  // namespace
