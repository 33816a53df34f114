// Screenshots: the frame loop reads the finished frame back and hands the
// pixels to one worker thread, which encodes them as PNG and writes the files.
//
// Invariants:
// - One worker takes the jobs in the order they were asked for, so the file
//   numbers follow the requests.
// - At most kScreenshotQueue frames wait for the worker; only when it is that
//   far behind does the frame loop wait for room (bounded memory, no shot lost).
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
    std::vector<uint8_t> pixels;  // BGR rows, bottom row first, `pitch` bytes each
    int width = 0, height = 0, pitch = 0;
    int copies = 0;  // one file per request
    char dataDir[kPathSize] = {};
};

}  // namespace

class cScreenshotWriter {
public:
    platform::Mutex* mutex = nullptr;
    platform::Condition* changed = nullptr;  // a job queued, taken or finished
    platform::Thread* thread = nullptr;
    std::deque<ScreenshotJob> queue;
    bool busy = false;  // the worker holds a job it took from the queue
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

// Best compression, into memory; false when FreeImage cannot encode.
static bool encodePng(const ScreenshotJob& job, std::vector<uint8_t>* png) {
    FIBITMAP* bitmap = FreeImage_Allocate(job.width, job.height, 24, 0xFF0000, 0x00FF00, 0x0000FF);
    if (!bitmap) return false;
    for (int y = 0; y < job.height; ++y)
        memcpy(FreeImage_GetScanLine(bitmap, y), &job.pixels[size_t(y) * size_t(job.pitch)], size_t(job.width) * 3);
    FIMEMORY* memory = FreeImage_OpenMemory();
    bool ok = memory && FreeImage_SaveToMemory(FIF_PNG, bitmap, memory, PNG_Z_BEST_COMPRESSION);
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

static void writeJob(const ScreenshotJob& job) {
    std::vector<uint8_t> png;
    if (!encodePng(job, &png)) return;
    for (int i = 0; i < job.copies; ++i) writeNumbered(job.dataDir, png);
}

static void workerMain(void* argument) {
    cScreenshotWriter* w = static_cast<cScreenshotWriter*>(argument);
    platform::lockMutex(w->mutex);
    for (;;) {
        while (w->queue.empty() && !w->stopping) platform::waitCondition(w->changed, w->mutex);
        if (w->queue.empty()) break;  // stopping, and everything is written
        ScreenshotJob job = std::move(w->queue.front());
        w->queue.pop_front();
        w->busy = true;
        platform::wakeAll(w->changed);  // room in the queue
        platform::unlockMutex(w->mutex);
        writeJob(job);
        platform::lockMutex(w->mutex);
        w->busy = false;
        platform::wakeAll(w->changed);
    }
    platform::unlockMutex(w->mutex);
}

// The writer starts with the first shot; null when no thread can be had
// (the shot is then written in the frame, as before).
static cScreenshotWriter* writerOf(cEngine* e) {
    if (e->screenshotWriter) return e->screenshotWriter;
    cScreenshotWriter* w = new cScreenshotWriter();
    w->mutex = platform::createMutex();
    w->changed = platform::createCondition();
    if (w->mutex && w->changed) w->thread = platform::startThread("screenshots", workerMain, w);
    if (!w->thread) {
        platform::destroyCondition(w->changed);
        platform::destroyMutex(w->mutex);
        delete w;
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
    job.pitch = (job.width * 3 + 3) & ~3;
    job.copies = requests;
    snprintf(job.dataDir, sizeof job.dataDir, "%s", e->dataDir);
    job.pixels.resize(size_t(job.pitch) * size_t(job.height));

    // The frame is complete in the back buffer only until the swap: after it
    // a flipping driver hands back undefined contents, so this runs just before.
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glReadBuffer(GL_BACK);
    glFinish();
    glReadPixels(0, 0, job.width, job.height, GL_BGR, GL_UNSIGNED_BYTE, job.pixels.data());

    cScreenshotWriter* w = writerOf(e);
    if (!w) {
        writeJob(job);
        return;
    }
    platform::lockMutex(w->mutex);
    while (int(w->queue.size()) >= kScreenshotQueue) platform::waitCondition(w->changed, w->mutex);
    w->queue.push_back(std::move(job));
    platform::wakeAll(w->changed);
    platform::unlockMutex(w->mutex);
}

void flushScreenshots(cEngine* e) {
    cScreenshotWriter* w = e ? e->screenshotWriter : nullptr;
    if (!w) return;
    platform::lockMutex(w->mutex);
    while (!w->queue.empty() || w->busy) platform::waitCondition(w->changed, w->mutex);
    platform::unlockMutex(w->mutex);
}

void releaseScreenshots(cEngine* e) {
    cScreenshotWriter* w = e ? e->screenshotWriter : nullptr;
    if (!w) return;
    platform::lockMutex(w->mutex);
    w->stopping = true;
    platform::wakeAll(w->changed);
    platform::unlockMutex(w->mutex);
    platform::joinThread(w->thread);  // the worker writes what is queued, then returns
    platform::destroyCondition(w->changed);
    platform::destroyMutex(w->mutex);
    delete w;
    e->screenshotWriter = nullptr;
}
