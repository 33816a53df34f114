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
#include <chrono>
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

// Removes a channel name when the test ends, also when an assertion ends it early.
struct ChannelName {
    std::string name;
    ~ChannelName() { platform::removeSharedMemory(name.c_str()); }
};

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

// The layout other languages read: two slots, the newest named by `latest`
// and the one before it in the other, each frame's colours and depth in a
// region of its own inside the object, so the engine never writes where a
// reader of the newest frame copies.
TEST_F(FrameChannelTest, SlotsTakeTurnsAndTheirDataNeverOverlaps) {
    // The channel grows for the first three sizes. Two or three frames a
    // size, so growing happens in either slot: the next frame lands beside
    // the one that grew the channel.
    const int sizes[][2] = {{64, 48}, {96, 72}, {kWidth, kHeight}, {32, 90}, {kWidth, kHeight}};
    for (int round = 0; round < 5; ++round) {
        const int* size = sizes[round];
        SCOPED_TRACE(::testing::Message() << "round " << round);
        resizeView(e, size[0], size[1], 0);
        FrameImage f;
        for (int frame = 0; frame < 2 + round % 2; ++frame) ASSERT_EQ(readWhileDrawing(frame == 0, &f), FrameOk);
        const auto* h = static_cast<const FrameChannelHeader*>(e->frameChannel->memory.data);
        ASSERT_LT(h->latest, 2u);
        const FrameSlot &newest = h->slots[h->latest], &other = h->slots[h->latest ^ 1];
        EXPECT_EQ(newest.sequence % 2, 0u);
        EXPECT_GE(newest.frameNumber, f.number);  // a renewed request may have published one more
        EXPECT_EQ(int(newest.width), size[0]);
        struct Region {
            uint64_t from, to;
        };
        auto regions = [](const FrameSlot& s) {
            uint64_t n = uint64_t(s.width) * s.height;
            std::vector<Region> out{{s.rgbOffset, s.rgbOffset + 4 * n}};
            if (s.depthFormat) out.push_back({s.depthOffset, s.depthOffset + 4 * n});
            return out;
        };
        for (const Region& r : regions(newest)) {
            EXPECT_GE(r.from, kFrameDataStart);
            EXPECT_LE(r.to, h->objectSize);
        }
        {
            EXPECT_EQ(other.sequence % 2, 0u) << "the other slot holds a whole frame";
            EXPECT_NE(other.frameNumber, 0u);
            EXPECT_LT(other.frameNumber, newest.frameNumber) << "the other slot holds the frame before";
            for (const Region& a : regions(newest))
                for (const Region& b : regions(other))
                    EXPECT_TRUE(a.to <= b.from || b.to <= a.from)
                        << "slots overlap: [" << a.from << ", " << a.to << ") and [" << b.from << ", " << b.to << ")";
        }
    }
}

// A writer that keeps rewriting the very slot a reader copies (more than the
// engine ever does): whatever the timing, a reader hands back only copies
// whose sequence held across the copy, so every frame is of one fill.
TEST(FrameChannelTorn, AReaderKeepsNoCopyTheWriterChangedMeanwhile) {
    std::string ring = "/quorval-torn-frame-" + std::to_string(getpid());
    const int w = 512, h = 512;
    const size_t bytes = size_t(w) * h * 4, rgbBytes = size_t(w) * h * 3;
    ChannelName removed{ring + kFrameSuffix};
    platform::SharedMemory m;
    ASSERT_EQ(platform::createSharedMemory((ring + kFrameSuffix).c_str(), kFrameDataStart + bytes, &m),
              platform::SharedOk);
    auto* header = static_cast<FrameChannelHeader*>(m.data);
    header->version = kFrameVersion;
    header->pid = getpid();
    header->objectSize = kFrameDataStart + bytes;
    FrameSlot& slot = header->slots[0];
    slot.format = kFrameBgra8;
    slot.width = w, slot.height = h;
    slot.rgbOffset = kFrameDataStart;
    header->latest = 0;
    header->magic = kFrameMagic;
    std::atomic<bool> done{false};
    std::thread writer([&] {
        uint8_t* data = static_cast<uint8_t*>(m.data) + kFrameDataStart;
        for (uint32_t fill = 1; !done.load(); ++fill) {
            __atomic_store_n(&slot.sequence, slot.sequence + 1, __ATOMIC_RELEASE);
            // Two halves (the bottom and the top 256 rows), so a copy taken
            // meanwhile has two fills in it.
            memset(data, int(fill & 0xFF), bytes / 2);
            memset(data + bytes / 2, int(fill & 0xFF), bytes - bytes / 2);
            __atomic_store_n(&slot.frameNumber, uint64_t(fill), __ATOMIC_RELEASE);
            __atomic_store_n(&slot.sequence, slot.sequence + 1, __ATOMIC_RELEASE);
            // A pause now and then, or no copy could ever finish between two fills.
            if (fill % 4 == 0) std::this_thread::sleep_for(std::chrono::microseconds(300));
        }
    });
    int mixed = 0, read = 0;
    for (int i = 0; i < 100; ++i) {
        FrameImage f;
        if (readFrame(ring.c_str(), false, 2000, &f) != FrameOk) continue;
        ++read;
        if (f.rgb.front() != f.rgb.back() || f.rgb[rgbBytes / 2 - 1] != f.rgb[rgbBytes / 2]) ++mixed;
    }
    done = true;
    writer.join();
    platform::closeSharedMemory(&m);
    EXPECT_GT(read, 50) << "readers get frames from a busy writer";
    EXPECT_EQ(mixed, 0) << "frames read with parts of two fills";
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
    ChannelName removed{ring + kFrameSuffix};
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
    platform::closeSharedMemory(&m);
}

}  // namespace
