#include "interaction/frame_channel.h"

#include <cstdio>
#include <cstring>

#include "core/engine.h"
#include "core/gl.h"
#include "platform/platform.h"
#include "platform/shared_frame.h"

namespace {

FrameChannelHeader* headerOf(const platform::SharedMemory& m) { return static_cast<FrameChannelHeader*>(m.data); }

uint32_t loadU32(const uint32_t& v) { return __atomic_load_n(&v, __ATOMIC_ACQUIRE); }
void storeU32(uint32_t& v, uint32_t x) { __atomic_store_n(&v, x, __ATOMIC_RELEASE); }
uint64_t loadU64(const uint64_t& v) { return __atomic_load_n(&v, __ATOMIC_ACQUIRE); }
void storeU64(uint64_t& v, uint64_t x) { __atomic_store_n(&v, x, __ATOMIC_RELEASE); }
uint8_t loadU8(const uint8_t& v) { return __atomic_load_n(&v, __ATOMIC_ACQUIRE); }
void storeU8(uint8_t& v, uint8_t x) { __atomic_store_n(&v, x, __ATOMIC_RELEASE); }

bool channelName(const char* ringName, char* out, size_t size) {
    if (!ringName || ringName[0] != '/') return false;
    int n = snprintf(out, size, "%s%s", ringName, kFrameSuffix);
    return n > 0 && size_t(n) < size;
}

// Bytes a slot needs for a frame of w x h with its depth.
size_t slotBytes(int w, int h) { return (size_t(w) * size_t(h) * 8 + 4095) & ~size_t(4095); }

}  // namespace

bool openFrameChannel(cEngine* e, const char* ringName) {
    if (!e || e->frameChannel) return e && e->frameChannel;
    cFrameChannel* c = new cFrameChannel();
    if (!channelName(ringName, c->name, sizeof c->name)) {
        delete c;
        return false;
    }
    // The engine owns its ring's name, so a channel of that name is a dead engine's.
    int status = platform::createSharedMemory(c->name, kFrameDataStart, &c->memory);
    if (status == platform::SharedExists) {
        platform::removeSharedMemory(c->name);
        status = platform::createSharedMemory(c->name, kFrameDataStart, &c->memory);
    }
    if (status != platform::SharedOk) {
        debugMessage("no frame channel %s: shared memory unusable", c->name);
        delete c;
        return false;
    }
    FrameChannelHeader* h = headerOf(c->memory);
    h->version = kFrameVersion;
    h->pid = platform::processId();
    h->startTime = platform::processStartTime(h->pid);
    h->objectSize = kFrameDataStart;
    h->latest = kFrameNone;
    storeU32(h->magic, kFrameMagic);
    e->frameChannel = c;
    return true;
}

void closeFrameChannel(cEngine* e) {
    cFrameChannel* c = e ? e->frameChannel : nullptr;
    if (!c) return;
    if (c->memory.data) __atomic_store_n(&headerOf(c->memory)->pid, 0, __ATOMIC_RELEASE);
    platform::removeSharedMemoryIfSame(c->name, &c->memory);
    platform::closeSharedMemory(&c->memory);
    delete c;
    e->frameChannel = nullptr;
}

// Bytes of a frame's colours: 4 a pixel, as the driver keeps them, so the
// read-back is a plain copy straight into the slot (converting to RGB in the
// frame took longer than the read itself; readers turn the rows and bytes).
size_t colourBytes(int w, int h) { return size_t(w) * size_t(h) * 4; }

void publishFrame(cEngine* e) {
    cFrameChannel* c = e ? e->frameChannel : nullptr;
    if (!c || !e->glContext) return;
    FrameChannelHeader* h = headerOf(c->memory);
    c->frameNumber += 1;
    // Counted before it is handed out: a reader that starts meanwhile waits
    // for the next one instead of taking this frame a second time.
    storeU64(h->engineFrame, c->frameNumber);
    bool depth = loadU8(h->wantDepth) != 0;
    if (!loadU8(h->wanted) && !depth) return;
    GLint viewport[4];
    glGetIntegerv(GL_VIEWPORT, viewport);
    int w = viewport[2], ht = viewport[3];
    if (w <= 0 || ht <= 0 || w > kFrameMaxSide || ht > kFrameMaxSide) return;
    storeU8(h->wanted, 0);
    storeU8(h->wantDepth, 0);
    uint32_t latest = loadU32(h->latest);
    int index = latest == 0 ? 1 : 0;
    size_t need = slotBytes(w, ht);
    size_t capacity = (c->memory.size - kFrameDataStart) / 2;
    if (need > capacity) {
        // Both slots' data moves: no reader may keep a copy of either.
        for (FrameSlot& s : h->slots)
            if ((loadU32(s.sequence) & 1) == 0) storeU32(s.sequence, s.sequence + 1);
        storeU32(h->latest, kFrameNone);
        bool grown = platform::growSharedMemory(&c->memory, kFrameDataStart + 2 * need);
        h = headerOf(c->memory);
        if (!grown) {
            debugMessage("frame channel: no room for a %dx%d frame", w, ht);
            return;
        }
        capacity = need;
        storeU64(h->objectSize, c->memory.size);
    }
    FrameSlot& s = h->slots[index];
    if ((loadU32(s.sequence) & 1) == 0) storeU32(s.sequence, s.sequence + 1);
    __atomic_thread_fence(__ATOMIC_SEQ_CST);
    s.format = kFrameBgra8;
    s.frameNumber = c->frameNumber;
    s.width = uint32_t(w), s.height = uint32_t(ht);
    s.rgbOffset = kFrameDataStart + size_t(index) * capacity;
    s.depthOffset = s.rgbOffset + colourBytes(w, ht);
    s.depthFormat = depth ? kFrameDepthFloat : 0;
    uint8_t* base = static_cast<uint8_t*>(c->memory.data);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadBuffer(GL_BACK);
    glReadPixels(0, 0, w, ht, GL_BGRA, GL_UNSIGNED_BYTE, base + s.rgbOffset);
    if (depth) glReadPixels(0, 0, w, ht, GL_DEPTH_COMPONENT, GL_FLOAT, base + s.depthOffset);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    __atomic_thread_fence(__ATOMIC_SEQ_CST);
    storeU32(s.sequence, s.sequence + 1);
    storeU32(h->latest, uint32_t(index));
}

// ---- reader side -------------------------------------------------------

const char* frameResultText(int result) {
    switch (result) {
        case FrameOk: return "ok";
        case FrameNoEngine: return "no engine is running on this ring";
        case FrameForeign: return "the frame channel belongs to another user";
        case FrameBadFormat: return "the frame channel has another format";
        case FrameTimedOut: return "no frame came in time";
        default: return "the frame channel cannot be read";
    }
}

// A slot's BGRA rows, bottom first, as RGB rows top first.
static void copyTurned(const uint8_t* bgra, int w, int h, std::vector<uint8_t>* rgb) {
    rgb->resize(size_t(w) * size_t(h) * 3);
    for (int y = 0; y < h; ++y) {
        const uint8_t* from = bgra + size_t(h - 1 - y) * size_t(w) * 4;
        uint8_t* to = rgb->data() + size_t(y) * size_t(w) * 3;
        for (int x = 0; x < w; ++x, from += 4, to += 3) {
            to[0] = from[2];
            to[1] = from[1];
            to[2] = from[0];
        }
    }
}

int readFrame(const char* ringName, bool depth, int timeoutMs, FrameImage* out) {
    char name[kFrameNameSize];
    if (!out || !channelName(ringName, name, sizeof name)) return FrameFailed;
    platform::SharedMemory m;
    int status = platform::openSharedMemory(name, kFrameDataStart, &m);
    if (status == platform::SharedMissing) return FrameNoEngine;
    if (status == platform::SharedForeign) return FrameForeign;
    if (status != platform::SharedOk) return status == platform::SharedBadSize ? FrameNoEngine : FrameFailed;
    FrameChannelHeader* h = headerOf(m);
    int result = FrameTimedOut;
    uint32_t magic = loadU32(h->magic);
    if (magic != kFrameMagic || h->version != kFrameVersion) {
        platform::closeSharedMemory(&m);
        return magic == 0 ? FrameNoEngine : FrameBadFormat;
    }
    uint64_t asked = loadU64(h->engineFrame);
    uint32_t start = platform::tickCount();
    for (;;) {
        int32_t pid = __atomic_load_n(&h->pid, __ATOMIC_ACQUIRE);
        if (!platform::processAlive(pid, h->startTime)) {
            result = FrameNoEngine;
            break;
        }
        uint32_t latest = loadU32(h->latest);
        if (latest < 2) {
            FrameSlot& s = h->slots[latest];
            uint32_t before = loadU32(s.sequence);
            uint64_t size = loadU64(h->objectSize);
            if (size > m.size) platform::remapSharedMemory(&m, size_t(size));
            h = headerOf(m);
            FrameSlot& slot = h->slots[latest];
            // One copy of the fields, checked and then used: the writer may
            // change them under us, and only the copy is judged.
            FrameSlot seen;
            memcpy(&seen, &slot, sizeof seen);
            uint64_t number = seen.frameNumber;
            int w = int(seen.width), ht = int(seen.height);
            size_t pixels = size_t(w) * size_t(ht);
            // Each region inside the mapping, without an addition that could wrap.
            auto inside = [&](uint64_t offset, size_t bytes) {
                return offset >= kFrameDataStart && offset <= m.size && bytes <= m.size - offset;
            };
            bool usable = (before & 1) == 0 && number > asked && seen.format == kFrameBgra8 && w > 0 && ht > 0 &&
                          seen.width <= uint32_t(kFrameMaxSide) && seen.height <= uint32_t(kFrameMaxSide) &&
                          (!depth || seen.depthFormat == kFrameDepthFloat) && inside(seen.rgbOffset, pixels * 4) &&
                          (!depth || inside(seen.depthOffset, pixels * 4));
            if (usable) {
                const uint8_t* base = static_cast<const uint8_t*>(m.data);
                copyTurned(base + seen.rgbOffset, w, ht, &out->rgb);
                out->depth.clear();
                if (depth) {
                    out->depth.resize(pixels);
                    size_t row = size_t(w) * 4;
                    const uint8_t* from = base + seen.depthOffset;
                    for (int y = 0; y < ht; ++y)
                        memcpy(&out->depth[size_t(y) * size_t(w)], from + size_t(ht - 1 - y) * row, row);
                }
                __atomic_thread_fence(__ATOMIC_SEQ_CST);
                if (loadU32(slot.sequence) == before) {
                    out->width = w, out->height = ht, out->number = number;
                    result = FrameOk;
                    break;
                }
            }
        }
        // Asked (again) only while no fitting frame is there: a request the
        // engine took for another reader's frame is renewed, and a reader
        // that has its frame asks for no further one.
        storeU8(h->wanted, 1);
        if (depth) storeU8(h->wantDepth, 1);
        if (platform::tickCount() - start >= uint32_t(timeoutMs)) break;
        platform::pauseMs(1);
    }
    platform::closeSharedMemory(&m);
    return result;
}
