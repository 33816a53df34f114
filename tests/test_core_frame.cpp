// The frame pipeline's pacing on a virtual clock, and what a frame leaves behind.
#include <vector>

#include "command/fade.h"
#include "core/camera.h"
#include "engine_fixture.h"
#include "platform/platform.h"
#include "scene/object.h"

namespace {

// A virtual clock: sleeping advances it, and every loop pass costs 1 ms.
uint32_t virtualNow = 0;
uint32_t virtualTicks() { return virtualNow; }
void virtualSleep(uint32_t ms) { virtualNow += ms; }

class FrameTest : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        virtualNow = 5000000;
        platform::setClock(virtualTicks, virtualSleep);
    }
    void TearDown() override {
        platform::setClock(nullptr, nullptr);
        EngineTest::TearDown();
    }

    // Runs loop passes until `frames` frames were drawn; returns the ticks at which they were drawn.
    std::vector<uint32_t> runFrames(int frames) {
        std::vector<uint32_t> at;
        while (int(at.size()) < frames) {
            uint32_t before = e->lastFrameTick;
            int counted = e->frameCount;
            runFrame(e);
            if (e->lastFrameTick != before || e->frameCount != counted) at.push_back(e->tickNow);
            virtualNow += 1;
        }
        return at;
    }
};

}  // namespace

TEST_F(FrameTest, ThirtyFramesPerSecondSettlesNearThirtyThreeMilliseconds) {
    e->wantFps = 30;
    runFrames(150);  // the delay climbs by 1 ms per frame first
    std::vector<uint32_t> at = runFrames(120);
    double mean = double(at.back() - at.front()) / double(at.size() - 1);
    EXPECT_GT(mean, 28.0);
    EXPECT_LT(mean, 40.0);
    EXPECT_GT(e->frameDelay, 20);
    EXPECT_LT(e->frameDelay, 45);
}

TEST_F(FrameTest, UnregulatedRatesDrawEveryPass) {
    for (int want : {100, 1000}) {
        e->wantFps = want;
        e->frameDelay = 7;
        std::vector<uint32_t> at = runFrames(50);
        EXPECT_EQ(e->frameDelay, 0);
        EXPECT_EQ(at.back() - at[1], uint32_t(at.size() - 2)) << "one frame per 1 ms pass at " << want;
    }
}

// 1 ms frames: the first window closes with the frame at 1001 ms, and the
// next one holds exactly the thousand frames of the following second.
TEST_F(FrameTest, FramesPerSecondCountsTheLastSecond) {
    e->lastSecondTick = virtualNow;
    e->frameCount = 0;
    runFrames(1500);
    EXPECT_EQ(e->fps, 1001);
    runFrames(1000);
    EXPECT_EQ(e->fps, 1000);
}

TEST_F(FrameTest, ANotDuePassSleepsAndDrawsNothing) {
    e->wantFps = 10;
    e->frameDelay = 50;
    e->lastFrameTick = virtualNow;
    setClearColor(e, 0, 1, 0, 1);
    glClearColor(1, 0, 0, 1);  // what the last frame left in the buffer
    glClear(GL_COLOR_BUFFER_BIT);
    glClearColor(0, 1, 0, 1);
    uint32_t before = virtualNow;
    runFrame(e);
    EXPECT_EQ(virtualNow, before + 10) << "the pass sleeps 10 ms";
    EXPECT_EQ(e->tickNow, before);
    EXPECT_EQ(e->lastFrameTick, before) << "no frame was counted";
    EXPECT_TRUE(near(centre(), Rgb{255, 0, 0})) << "nothing was cleared or drawn: " << centre();
    virtualNow += 100;  // now the frame is due
    runFrame(e);
    EXPECT_TRUE(near(centre(), Rgb{0, 255, 0})) << centre();
}

TEST_F(EngineTest, MovedFlagsAreClearedAfterEachFrame) {
    cObject* o = new cObject(e);
    e->objects[3] = o;
    e->objectCount = 4;
    markViewChanged(e);
    EXPECT_EQ(o->moved, 1);
    drawFrames();
    EXPECT_EQ(o->moved, 0);
}

TEST_F(EngineTest, StereoDrawsTwoHalfWidthViews) {
    e->stereo = 1;
    setClearColor(e, 0.2f, 0.4f, 0.6f, 1);
    drawFrames();
    EXPECT_EQ(e->viewport[2], kWidth / 2) << "the last view read back is one eye's half";
    EXPECT_TRUE(near(pixel(5, 5), Rgb{51, 102, 153}));
    EXPECT_TRUE(near(pixel(kWidth - 5, 5), Rgb{51, 102, 153}));
}

// ---- the millisecond counter wraps every 49.7 days -------------------------

namespace {

constexpr uint32_t kFiveSecondsBeforeWrap = 0u - 5000u;

// Frames drawn in the `ms` milliseconds of virtual time that follow.
int framesWithin(cEngine* e, uint32_t ms) {
    uint32_t start = virtualNow;
    int frames = 0;
    while (virtualNow - start < ms) {
        int counted = e->frameCount, fps = e->fps;
        uint32_t last = e->lastFrameTick;
        runFrame(e);
        if (e->frameCount != counted || e->fps != fps || e->lastFrameTick != last) ++frames;
        virtualNow += 1;
    }
    return frames;
}

}  // namespace

TEST_F(FrameTest, TheRegulatorKeepsItsRateAcrossTheTickWrap) {
    struct Case {
        int settleAt;  // rate the regulator settles at first (0: none)
        int want;
        int lowest, highest;  // frames in one second
    } cases[] = {
        {0, 10, 8, 13},     {0, 30, 24, 36},       {0, 60, 45, 75},
        {0, 100, 990, 1001}, {0, 1000, 990, 1001}, {30, 1000, 990, 1001},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "settled at " << c.settleAt << ", wantfps " << c.want);
        virtualNow = kFiveSecondsBeforeWrap;
        e->lastFrameTick = e->lastSecondTick = virtualNow;
        e->frameDelay = 0;
        if (c.settleAt) {
            e->wantFps = c.settleAt;
            framesWithin(e, 2000);
        }
        e->wantFps = c.want;
        framesWithin(e, 5000 - 2000 - (c.settleAt ? 2000 : 0));
        int before = framesWithin(e, 1000);
        EXPECT_GE(before, c.lowest);
        EXPECT_LE(before, c.highest);
        ASSERT_GT(virtualNow, kFiveSecondsBeforeWrap);
        framesWithin(e, 2500);  // across the wrap
        ASSERT_LT(virtualNow, 10000u);
        int after = framesWithin(e, 1000);
        EXPECT_GE(after, c.lowest) << "frames still come after the wrap";
        EXPECT_LE(after, c.highest);
    }
}

TEST_F(FrameTest, FramesPerSecondCountsTheSecondThatSpansTheWrap) {
    e->wantFps = 1000;
    uint32_t opened = 0u - 400u;
    e->lastSecondTick = opened;
    e->frameCount = 0;
    virtualNow = opened + 1;
    while (e->lastSecondTick == opened && virtualNow != opened + 3000) runFrame(e), virtualNow += 1;
    // One frame per 1 ms pass: the window closes on the 1001st frame, which it does not count.
    EXPECT_EQ(e->lastSecondTick, opened + 1001);
    EXPECT_EQ(e->fps, 1000);
}

TEST_F(FrameTest, AFadeStepsEveryTenMillisecondsAcrossTheWrap) {
    e->wantFps = 1000;
    virtualNow = 0xFFFFFFFFu - 40;
    runFrame(e);
    fade(e, 0, 0, 0, 1, -0.1f);  // ten steps from opaque to clear
    std::vector<uint32_t> steps;
    float alpha = e->fadeColor[3];
    for (int pass = 0; pass < 1000 && e->fadeActive; ++pass) {
        virtualNow += 1;
        runFrame(e);
        if (e->fadeColor[3] != alpha) steps.push_back(e->tickNow), alpha = e->fadeColor[3];
    }
    EXPECT_EQ(e->fadeActive, 0) << "the fade ends, also when its steps straddle the wrap";
    ASSERT_EQ(steps.size(), 10u);
    EXPECT_LT(steps[0], 0xFFFFFFFFu - 20) << "the first step comes at once";
    for (size_t i = 1; i < steps.size(); ++i) {
        uint32_t gap = steps[i] - steps[i - 1];
        EXPECT_GT(gap, 10u) << "step " << i;
        EXPECT_LT(gap, 30u) << "step " << i;
    }
}
