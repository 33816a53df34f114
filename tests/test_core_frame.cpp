// The frame pipeline's pacing on a virtual clock, and what a frame leaves behind.
#include <vector>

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

TEST_F(FrameTest, FramesPerSecondCountsTheLastSecond) {
    e->lastSecondTick = virtualNow;
    runFrames(1500);  // 1 ms each: the one-second window closes once
    EXPECT_GE(e->fps, 995);
    EXPECT_LE(e->fps, 1001);
}

TEST_F(FrameTest, ANotDuePassSleepsAndDrawsNothing) {
    e->wantFps = 10;
    e->frameDelay = 50;
    e->lastFrameTick = virtualNow;
    setClearColor(e, 0, 1, 0, 1);
    uint32_t before = virtualNow;
    EXPECT_EQ(frameStart(e), 0);
    EXPECT_EQ(virtualNow, before + 10) << "the pass sleeps 10 ms";
    EXPECT_EQ(e->tickNow, before);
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
