// The frame channel: finished frames handed to readers in other threads and
// processes through shared memory, whole, in the window's current size, with
// depth on request; clear answers when there is no engine, a foreign one or
// no frame in time.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "core/camera.h"
#include "engine_fixture.h"
#include "interaction/frame_channel.h"
#include "platform/platform.h"
#include "test_object_draw_scene.h"

namespace {

class FrameChannelTest : public EngineTest {
protected:
    std::string ring() { return std::string("/") + getenv("QUORVAL_RING"); }
    std::string channel() { return "/dev/shm" + ring() + kFrameSuffix; }

    // Reads one frame on another thread while this one keeps drawing.
    int readWhileDrawing(bool depth, FrameImage* out, int timeoutMs = 20000) {
        std::atomic<bool> done{false};
        int result = -1;
        std::string name = ring();
        std::thread reader([&] {
            result = readFrame(name.c_str(), depth, timeoutMs, out);
            done = true;
        });
        while (!done.load()) drawFrames();
        reader.join();
        return result;
    }

    static const uint8_t* at(const FrameImage& f, int x, int y) { return &f.rgb[(size_t(y) * f.width + x) * 3]; }
};

TEST_F(FrameChannelTest, HandsBackTheNextFrameTopRowFirstWithDepthOnRequest) {
    ASSERT_NE(e->frameChannel, nullptr) << "the engine opened a channel beside its shared ring";
    struct stat st;
    ASSERT_EQ(stat(channel().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u) << "private to the user, like the ring";

    setClearColor(e, 1.0f, 0.5f, 0.0f, 1.0f);
    const float blue[4] = {0, 0, 1, 1};
    testscene::addQuad(e, -1.2f, 0.8f, -5, 0.5f, blue);  // upper left quarter
    drawFrames(2);
    FrameImage f;
    ASSERT_EQ(readWhileDrawing(false, &f), FrameOk);
    ASSERT_EQ(f.width, kWidth);
    ASSERT_EQ(f.height, kHeight);
    ASSERT_EQ(f.rgb.size(), size_t(kWidth) * kHeight * 3);
    EXPECT_TRUE(f.depth.empty()) << "depth only when asked for";
    int blueSeen = 0;
    for (int y = 0; y < kHeight; y += 2)
        for (int x = 0; x < kWidth; x += 2) {
            Rgb seen{at(f, x, y)[0], at(f, x, y)[1], at(f, x, y)[2]}, onScreen = pixel(x, y);
            ASSERT_TRUE(near(seen, onScreen)) << x << ", " << y << ": " << seen << " on screen " << onScreen;
            if (near(seen, Rgb{0, 0, 255})) {
                ++blueSeen;
                EXPECT_LT(x, kWidth / 2);
                EXPECT_LT(y, kHeight / 2) << "rows top first";
            }
        }
    EXPECT_GT(blueSeen, 4);

    FrameImage d;
    ASSERT_EQ(readWhileDrawing(true, &d), FrameOk);
    EXPECT_GT(d.number, f.number) << "a later frame";
    ASSERT_EQ(d.depth.size(), size_t(kWidth) * kHeight);
    float background = d.depth[size_t(kHeight - 2) * kWidth + kWidth - 2];
    EXPECT_FLOAT_EQ(background, 1.0f) << "nothing drawn: the far plane";
    float quad = 1.0f;
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x)
            if (near(Rgb{at(d, x, y)[0], at(d, x, y)[1], at(d, x, y)[2]}, Rgb{0, 0, 255}))
                quad = std::min(quad, d.depth[size_t(y) * kWidth + x]);
    EXPECT_GT(quad, 0.0f);
    EXPECT_LT(quad, 0.999f) << "the quad's depth where the quad is";
}

// The window shrinks, then grows past its first size: every frame comes in
// the size it was drawn in, the channel growing as it must.
TEST_F(FrameChannelTest, AResizeBetweenFramesHandsBackTheNewSize) {
    setClearColor(e, 0.0f, 1.0f, 0.0f, 1.0f);
    const int sizes[][2] = {{64, 48}, {kWidth, kHeight}, {40, 90}, {kWidth, kHeight}};
    for (const auto& size : sizes) {
        resizeView(e, size[0], size[1], 0);  // what a resize of the window does with its new size
        FrameImage f;
        ASSERT_EQ(readWhileDrawing(false, &f), FrameOk);
        EXPECT_EQ(f.width, size[0]);
        EXPECT_EQ(f.height, size[1]);
        ASSERT_EQ(f.rgb.size(), size_t(size[0]) * size[1] * 3);
        EXPECT_TRUE(near(Rgb{at(f, f.width - 1, f.height - 1)[0], at(f, f.width - 1, f.height - 1)[1],
                             at(f, f.width - 1, f.height - 1)[2]},
                         Rgb{0, 255, 0}))
            << "the last pixel is a drawn one";
    }
}

// Four readers at once, each taking frames while every frame has a colour of
// its own: each frame read is one frame, never parts of two.
TEST_F(FrameChannelTest, SeveralReadersAtOnceEachGetWholeFrames) {
    std::atomic<int> running{4};
    std::atomic<int> mixed{0}, failed{0}, frames{0};
    std::string name = ring();
    std::vector<std::thread> readers;
    for (int r = 0; r < 4; ++r)
        readers.emplace_back([&] {
            uint64_t last = 0;
            for (int i = 0; i < 12; ++i) {
                FrameImage f;
                if (readFrame(name.c_str(), i % 3 == 0, 20000, &f) != FrameOk) {
                    ++failed;
                    continue;
                }
                if (f.number <= last) ++failed;
                last = f.number;
                for (size_t p = 3; p < f.rgb.size(); p += 3)
                    if (memcmp(&f.rgb[p], &f.rgb[0], 3) != 0) {
                        ++mixed;
                        break;
                    }
                ++frames;
            }
            --running;
        });
    for (int n = 0; running.load() > 0; ++n) {
        setClearColor(e, float(n % 7) / 6.0f, float(n % 5) / 4.0f, float(n % 3) / 2.0f, 1.0f);
        drawFrames();
    }
    for (std::thread& t : readers) t.join();
    EXPECT_EQ(failed.load(), 0) << "every read answered, with frames in order";
    EXPECT_EQ(mixed.load(), 0) << "a frame read held parts of two";
    EXPECT_EQ(frames.load(), 48);
}

// A reader killed while it waits leaves its request bytes behind and nothing
// else: the next reader is served, and a reader with nobody drawing times out.
TEST_F(FrameChannelTest, AReaderThatDiesHoldsNothingAndAWaitTimesOut) {
    std::string name = ring();
    pid_t child = fork();
    if (child == 0) {
        FrameImage f;
        readFrame(name.c_str(), true, 60000, &f);
        _exit(0);
    }
    ASSERT_GT(child, 0);
    usleep(200 * 1000);  // it is waiting: nobody draws
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);

    FrameImage f;
    EXPECT_EQ(readWhileDrawing(false, &f), FrameOk);
    EXPECT_EQ(f.width, kWidth);
    EXPECT_EQ(readFrame(name.c_str(), false, 300, &f), FrameTimedOut) << "no frame drawn, no frame handed back";
}

TEST_F(FrameChannelTest, ClearAnswersWithoutAnEngineOrForAnotherUsersChannel) {
    FrameImage f;
    EXPECT_EQ(readFrame("/quorval-no-such-ring-here", false, 1000, &f), FrameNoEngine);
    EXPECT_EQ(readFrame("no-slash", false, 1000, &f), FrameFailed);

    // Readable by others: refused as not private.
    std::string path = channel();
    ASSERT_EQ(chmod(path.c_str(), 0644), 0);
    EXPECT_EQ(readFrame(ring().c_str(), false, 1000, &f), FrameForeign);
    ASSERT_EQ(chmod(path.c_str(), 0600), 0);
    if (geteuid() == 0) {
        // Another user's engine: the file keeps mode 0600 but changes owner.
        ASSERT_EQ(chown(path.c_str(), 12345, 12345), 0);
        EXPECT_EQ(readFrame(ring().c_str(), false, 1000, &f), FrameForeign);
        ASSERT_EQ(chown(path.c_str(), 0, 0), 0);
    }

    // The engine stopped: its channel is gone, and a reader says so.
    cEngine* engine = e;
    closeFrameChannel(engine);
    EXPECT_EQ(readFrame(ring().c_str(), false, 1000, &f), FrameNoEngine);
}

// A channel left by an engine that died: a reader does not wait for frames
// that will never come.
TEST(FrameChannelStale, AChannelOfADeadEngineAnswersNoEngine) {
    std::string ring = "/quorval-stale-frame-" + std::to_string(getpid());
    platform::SharedMemory m;
    ASSERT_EQ(platform::createSharedMemory((ring + kFrameSuffix).c_str(), kFrameDataStart, &m), platform::SharedOk);
    auto* h = static_cast<FrameChannelHeader*>(m.data);
    pid_t child = fork();
    if (child == 0) _exit(0);
    waitpid(child, nullptr, 0);
    h->magic = kFrameMagic;
    h->version = kFrameVersion;
    h->pid = child;  // gone
    h->latest = kFrameNone;
    FrameImage f;
    EXPECT_EQ(readFrame(ring.c_str(), false, 5000, &f), FrameNoEngine);
    h->version = kFrameVersion + 1;
    h->pid = getpid();
    EXPECT_EQ(readFrame(ring.c_str(), false, 1000, &f), FrameBadFormat);
    platform::removeSharedMemory((ring + kFrameSuffix).c_str());
    platform::closeSharedMemory(&m);
}

}  // namespace
