// Screenshots: the frame loop reads the finished frame back and hands the
// pixels to a few writer threads, which encode them as PNG and write the files.
//
// Invariants:
// - Every job gets a ticket in the order it was asked for. Writers encode
//   side by side (best compression takes longer than a second for a large
//   frame) but write strictly in ticket order, so the file numbers follow
//   the requests.
// - At most kScreenshotQueue frames wait to be taken; only when the writers
//   are that far behind does the frame loop wait for room (bounded memory,
//   no shot lost).
// - A file appears whole: it is written under a temporary name in the data
//   folder and linked into place, never over a file that exists. A name taken
//   meanwhile moves the shot on to the next free number.
// - releaseScreenshots writes every queued shot before it returns, so a
//   "stop" right after a "save" still leaves the file.
#include "interaction/screenshot.h"

#include <FreeImage.h>

#include <climits>
#include <cstdio>
#include <cstring>
#include <deque>
#include <vector>

#include "core/engine.h"
#include "core/gl.h"
#include "platform/files.h"
#include "platform/platform.h"

namespace {

struct ScreenshotJob {
    std::vector<uint8_t> pixels;  // BGRA, bottom row first
    int width = 0, height = 0;
    int copies = 0;  // one file per request
    uint64_t ticket = 0;
    char dataDir[kPathSize] = {};
};

}  // namespace

class cScreenshotWriter {
public:
    platform::Mutex* mutex = nullptr;
    platform::Condition* changed = nullptr;  // a job queued, taken or written
    platform::Thread* threads[kScreenshotWriters] = {};
    std::deque<ScreenshotJob> queue;
    uint64_t nextTicket = 0;  // of the next job queued
    uint64_t nextWrite = 0;   // the job whose files are written next
    int busy = 0;             // jobs taken from the queue and not yet written
    bool stopping = false;
};

bool nextScreenshotPath(const cEngine* e, char* out, int size) {
    for (int n = 1; n < INT_MAX; ++n) {
        int length = snprintf(out, size_t(size), "%sscreen%d.%s", e->dataDir, n, "png");
        if (length < 0 || length >= size) return false;
        if (!platform::pathTaken(out)) return true;
    }
    return false;
}

// PNG into memory at zlib `level`; false when FreeImage cannot encode.
static bool encodePng(const ScreenshotJob& job, int level, std::vector<uint8_t>* png) {
    FIBITMAP* bitmap = FreeImage_Allocate(job.width, job.height, 24, 0xFF0000, 0x00FF00, 0x0000FF);
    if (!bitmap) return false;
    for (int y = 0; y < job.height; ++y) {
        const uint8_t* from = &job.pixels[size_t(y) * size_t(job.width) * 4];
        uint8_t* to = FreeImage_GetScanLine(bitmap, y);  // bottom row first, as read
        for (int x = 0; x < job.width; ++x, from += 4, to += 3) {
            to[FI_RGBA_BLUE] = from[0];
            to[FI_RGBA_GREEN] = from[1];
            to[FI_RGBA_RED] = from[2];
        }
    }
    FIMEMORY* memory = FreeImage_OpenMemory();
    bool ok = memory && FreeImage_SaveToMemory(FIF_PNG, bitmap, memory, level);
    BYTE* data = nullptr;
    DWORD size = 0;
    if (ok) ok = FreeImage_AcquireMemory(memory, &data, &size) && data && size > 0;
    if (ok) png->assign(data, data + size);
    if (memory) FreeImage_CloseMemory(memory);
    FreeImage_Unload(bitmap);
    return ok;
}

// The first free number takes the file; when another writer took that name
// between the look and the link, the next free one.
static void writeNumbered(const char* dataDir, const std::vector<uint8_t>& png) {
    char path[kPathSize];
    for (int n = 1; n < INT_MAX; ++n) {
        int length = snprintf(path, sizeof path, "%sscreen%d.%s", dataDir, n, "png");
        if (length < 0 || length >= int(sizeof path)) return;
        if (platform::pathTaken(path)) continue;
        int result = platform::writeFileAtomic(path, png.data(), png.size(), false, dataDir);
        if (result != platform::FileExists) return;  // written, or the folder refuses: nothing to retry
    }
}

static void workerMain(void* argument) {
    cScreenshotWriter* w = static_cast<cScreenshotWriter*>(argument);
    platform::lockMutex(w->mutex);
    for (;;) {
        while (w->queue.empty() && !w->stopping) platform::waitCondition(w->changed, w->mutex);
        if (w->queue.empty()) break;  // stopping, and everything is taken
        ScreenshotJob job = std::move(w->queue.front());
        w->queue.pop_front();
        // Best compression while the writers keep up. The last free writer
        // taking a job with more still waiting encodes it fast (a twentieth
        // of the time), so a backlog shrinks before the frame loop has to
        // wait for room.
        bool behind = w->busy >= kScreenshotWriters - 1 && !w->queue.empty();
        int level = behind ? PNG_Z_BEST_SPEED : PNG_Z_BEST_COMPRESSION;
        w->busy += 1;
        platform::wakeAll(w->changed);  // room in the queue
        platform::unlockMutex(w->mutex);
        std::vector<uint8_t> png;
        bool encoded = encodePng(job, level, &png);
        job.pixels = std::vector<uint8_t>();
        platform::lockMutex(w->mutex);
        // The earlier requests' files first: their numbers come before this one's.
        while (w->nextWrite != job.ticket) platform::waitCondition(w->changed, w->mutex);
        platform::unlockMutex(w->mutex);
        if (encoded)
            for (int i = 0; i < job.copies; ++i) writeNumbered(job.dataDir, png);
        platform::lockMutex(w->mutex);
        w->nextWrite += 1;
        w->busy -= 1;
        platform::wakeAll(w->changed);
    }
    platform::unlockMutex(w->mutex);
}

static void stopWriters(cScreenshotWriter* w) {
    platform::lockMutex(w->mutex);
    w->stopping = true;
    platform::wakeAll(w->changed);
    platform::unlockMutex(w->mutex);
    for (platform::Thread*& t : w->threads) {
        platform::joinThread(t);  // a writer writes what is queued, then returns
        t = nullptr;
    }
    platform::destroyCondition(w->changed);
    platform::destroyMutex(w->mutex);
    delete w;
}

// The writers start with the first shot; null when no thread can be had
// (the shot is then written in the frame).
static cScreenshotWriter* writerOf(cEngine* e) {
    if (e->screenshotWriter) return e->screenshotWriter;
    cScreenshotWriter* w = new cScreenshotWriter();
    w->mutex = platform::createMutex();
    w->changed = platform::createCondition();
    int started = 0;
    if (w->mutex && w->changed)
        for (platform::Thread*& t : w->threads)
            if ((t = platform::startThread("screenshots", workerMain, w))) ++started;
    if (started == 0) {
        stopWriters(w);
        return nullptr;
    }
    e->screenshotWriter = w;
    return w;
}

int saveScreenshot(cEngine* e) {
    if (e && e->screenshotRequests < kMaxScreenshotRequests) e->screenshotRequests += 1;
    return 1;
}

void captureScreenshots(cEngine* e) {
    if (!e || e->screenshotRequests <= 0) return;
    int requests = e->screenshotRequests;
    e->screenshotRequests = 0;
    if (!e->glContext) return;

    GLint viewport[4];
    glGetIntegerv(GL_VIEWPORT, viewport);
    ScreenshotJob job;
    job.width = viewport[2], job.height = viewport[3];
    if (job.width <= 0 || job.height <= 0) return;
    job.copies = requests;
    snprintf(job.dataDir, sizeof job.dataDir, "%s", e->dataDir);
    job.pixels.resize(size_t(job.width) * size_t(job.height) * 4);

    // The frame is complete in the back buffer only until the swap: after it
    // a flipping driver hands back undefined contents, so this runs just before.
    // BGRA is the software driver's own layout, a plain copy; the writers pack it.
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glReadBuffer(GL_BACK);
    glFinish();
    glReadPixels(0, 0, job.width, job.height, GL_BGRA, GL_UNSIGNED_BYTE, job.pixels.data());

    cScreenshotWriter* w = writerOf(e);
    if (!w) {
        std::vector<uint8_t> png;
        if (encodePng(job, PNG_Z_BEST_COMPRESSION, &png))
            for (int i = 0; i < job.copies; ++i) writeNumbered(job.dataDir, png);
        return;
    }
    platform::lockMutex(w->mutex);
    while (int(w->queue.size()) >= kScreenshotQueue) platform::waitCondition(w->changed, w->mutex);
    job.ticket = w->nextTicket++;
    w->queue.push_back(std::move(job));
    platform::wakeAll(w->changed);
    platform::unlockMutex(w->mutex);
}

void flushScreenshots(cEngine* e) {
    cScreenshotWriter* w = e ? e->screenshotWriter : nullptr;
    if (!w) return;
    platform::lockMutex(w->mutex);
    while (!w->queue.empty() || w->busy > 0) platform::waitCondition(w->changed, w->mutex);
    platform::unlockMutex(w->mutex);
}

void releaseScreenshots(cEngine* e) {
    cScreenshotWriter* w = e ? e->screenshotWriter : nullptr;
    if (!w) return;
    stopWriters(w);
    e->screenshotWriter = nullptr;
}
