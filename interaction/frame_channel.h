// The frame channel: finished frames handed to other processes of the same
// user through named shared memory beside the command ring, on request, with
// no files. docs/ring.md describes it for readers in other languages.
//
// Invariants:
// - One writer (the engine), any number of readers; readers only ever write
//   the two request bytes, so a reader that dies holds nothing.
// - Two slots: the engine writes the one `latest` does not name. A slot's
//   sequence is odd while it is written; a reader copies a slot and keeps the
//   copy only when the sequence was even and unchanged across the copy.
// - Frame data lives at the offsets its slot names, inside `objectSize`
//   bytes, in the layout the driver reads back without converting (BGRA,
//   bottom row first): the engine's frame pays one copy, readers turn it. Growing the object first makes both sequences odd, so no reader
//   keeps a copy from the old layout.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/shared_ring.h"

constexpr uint32_t kFrameMagic = 0x4d524651;  // "QFRM"
constexpr uint32_t kFrameVersion = 2;
constexpr uint32_t kFrameNone = 0xFFFFFFFFu;  // `latest` before the first frame
constexpr uint32_t kFrameBgra8 = 2;           // 4 bytes a pixel (blue, green, red, alpha), bottom row first
constexpr uint32_t kFrameDepthFloat = 1;      // 4-byte floats, 0 near .. 1 far, bottom row first
constexpr size_t kFrameDataStart = 4096;
constexpr int kFrameMaxSide = 16384;
constexpr const char* kFrameSuffix = "-frame";
constexpr int kFrameNameSize = 140;  // a ring name and the suffix

struct FrameSlot {
    uint32_t sequence;     // odd while the engine writes the slot
    uint32_t format;       // kFrameBgra8
    uint64_t frameNumber;  // the engine's count of finished frames
    uint32_t width, height;
    uint32_t depthFormat;  // 0: no depth in this frame
    uint32_t reserved;
    uint64_t rgbOffset, depthOffset;  // from the start of the object
    uint64_t reserved2[2];
};
static_assert(sizeof(FrameSlot) == 64, "slot layout");

struct FrameChannelHeader {
    uint32_t magic, version;
    int32_t pid;           // the engine; 0 once it shut down
    uint32_t latest;       // slot of the newest whole frame, or kFrameNone
    uint64_t startTime;    // the engine process's start time
    uint64_t objectSize;   // bytes of the object
    uint64_t engineFrame;  // number of the last finished frame
    uint8_t wanted;        // a reader sets it: publish the next finished frame
    uint8_t wantDepth;     // ... with its depth
    uint8_t reserved[6];
    FrameSlot slots[2];
};
static_assert(sizeof(FrameChannelHeader) == 176, "header layout");
static_assert(offsetof(FrameChannelHeader, slots) == 48, "header layout");

class cEngine;

// Engine side.
class cFrameChannel {
public:
    platform::SharedMemory memory;
    char name[kFrameNameSize] = {};
    uint64_t frameNumber = 0;
};

// Opens the channel named after the engine's ring (ring name + "-frame");
// a channel left by a dead engine is replaced. False when none can be had.
bool openFrameChannel(cEngine* e, const char* ringName);
// At the end of every frame, before the swap: counts the frame and, when a
// reader asked, reads it back into the channel.
void publishFrame(cEngine* e);
void closeFrameChannel(cEngine* e);

// Reader side (quorvalctl and tests).
enum FrameResult {
    FrameOk = 0,
    FrameNoEngine,   // no channel, or its engine is gone
    FrameForeign,    // another user's, or readable by others
    FrameBadFormat,  // another layout or version
    FrameTimedOut,
    FrameFailed,
};

struct FrameImage {
    int width = 0, height = 0;
    uint64_t number = 0;
    std::vector<uint8_t> rgb;  // 3 bytes a pixel, top row first
    std::vector<float> depth;  // empty unless asked for
};

// The next frame finished after the call, within timeoutMs.
int readFrame(const char* ringName, bool depth, int timeoutMs, FrameImage* out);
const char* frameResultText(int result);
