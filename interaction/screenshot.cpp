#include "interaction/screenshot.h"

#include <FreeImage.h>

#include <climits>
#include <cstdio>
#include <cstring>
#include <vector>

#include "core/engine.h"
#include "core/gl.h"

bool nextScreenshotPath(const cEngine* e, char* out, int size) {
    for (int n = 1; n < INT_MAX; ++n) {
        int length = snprintf(out, size_t(size), "%sscreen%d.%s", e->dataDir, n, "png");
        if (length < 0 || length >= size) return false;
        FILE* f = fopen(out, "rb");
        if (!f) return true;
        fclose(f);
    }
    return false;
}

// FreeImage writes through our handle so the file is created exactly once,
// exclusively: a file that appeared meanwhile is never overwritten.
static unsigned writeProc(void* buffer, unsigned size, unsigned count, fi_handle handle) {
    return unsigned(fwrite(buffer, size, count, static_cast<FILE*>(handle)));
}
static int seekProc(fi_handle handle, long offset, int origin) {
    return fseek(static_cast<FILE*>(handle), offset, origin);
}
static long tellProc(fi_handle handle) { return ftell(static_cast<FILE*>(handle)); }

static bool writePng(FIBITMAP* bitmap, const char* path) {
    FILE* f = fopen(path, "wxb");
    if (!f) return false;
    FreeImageIO io = {};
    io.write_proc = writeProc;
    io.seek_proc = seekProc;
    io.tell_proc = tellProc;
    bool ok = FreeImage_SaveToHandle(FIF_PNG, bitmap, &io, f, PNG_Z_BEST_COMPRESSION) != 0;
    ok = fclose(f) == 0 && ok;
    if (!ok) remove(path);  // no half-written screenshot stays behind
    return ok;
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
    int w = viewport[2], h = viewport[3];
    if (w <= 0 || h <= 0) return;
    int pitch = (w * 3 + 3) & ~3;
    std::vector<uint8_t> pixels(size_t(pitch) * size_t(h));

    // The frame is complete in the back buffer only until the swap: after it
    // a flipping driver hands back undefined contents, so this runs just before.
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glReadBuffer(GL_BACK);
    glFinish();
    glReadPixels(0, 0, w, h, GL_BGR, GL_UNSIGNED_BYTE, pixels.data());

    FIBITMAP* bitmap = FreeImage_Allocate(w, h, 24, 0xFF0000, 0x00FF00, 0x0000FF);
    if (!bitmap) return;
    for (int y = 0; y < h; ++y) memcpy(FreeImage_GetScanLine(bitmap, y), &pixels[size_t(y) * pitch], size_t(w) * 3);
    // One file per request: two presses between frames still give two screenshots.
    char path[kPathSize];
    for (int i = 0; i < requests && nextScreenshotPath(e, path, sizeof path); ++i) writePng(bitmap, path);
    FreeImage_Unload(bitmap);
}
