// The frame channel's reader against whatever a broken or hostile engine of
// the same user could leave in the shared object: header, slots, offsets and
// sizes all come from the input. The reader must refuse or copy inside the
// mapping, never read past it or allocate by an unchecked size.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "interaction/frame_channel.h"
#include "platform/shared_ring.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static std::string ring = "/quorval-fuzz-frame-" + std::to_string(getpid());
    static platform::SharedMemory m;
    constexpr size_t kObject = kFrameDataStart + 64 * 1024;
    if (!m.data) {
        std::string name = ring + kFrameSuffix;
        platform::removeSharedMemory(name.c_str());
        if (platform::createSharedMemory(name.c_str(), kObject, &m) != platform::SharedOk) return 0;
        atexit([] { platform::removeSharedMemory((ring + kFrameSuffix).c_str()); });
    }
    memset(m.data, 0, kObject);
    memcpy(m.data, data, size < kObject ? size : kObject);
    auto* h = static_cast<FrameChannelHeader*>(m.data);
    // A live engine (this process) with the right format, so the slots are looked at.
    h->magic = kFrameMagic;
    h->version = kFrameVersion;
    h->pid = getpid();
    h->startTime = 0;
    h->engineFrame = 0;
    FrameImage frame;
    readFrame(ring.c_str(), size > 0 && (data[0] & 1), 0, &frame);
    if (!frame.rgb.empty() && frame.rgb.size() != size_t(frame.width) * size_t(frame.height) * 3) __builtin_trap();
    return 0;
}
