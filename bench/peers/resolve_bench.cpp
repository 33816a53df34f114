// Ways to take the finished, multisampled 1200 x 800 window into a texture,
// each timed by the processor time of all threads (std::clock) over the same
// number of repeats, after the window holds a drawn frame. Full-screen bloom
// pays for one of these every frame, so the cheapest that keeps the picture
// is the one to use. Each line also shows its ratio to the first copy, the
// engine's own way (the run's baseline, as single figures move with the load).
// Usage: resolve_bench [repeats]
#define GL_GLEXT_PROTOTYPES 1
#include <GL/gl.h>
#include <GL/glext.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <initializer_list>

#include "layout.h"
#include "platform/platform.h"

using namespace peers;

namespace {

// Storage is allocated with a null pointer, so no pixels are uploaded through format and type. The
// linear minifying filter matters: GL's default one expects mipmaps, and a texture with only level
// 0 would then count as incomplete. The new texture is left bound.
GLuint texture(int w, int h, GLint internal, GLenum format, GLenum type) {
    GLuint t = 0;
    glGenTextures(1, &t);
    glBindTexture(GL_TEXTURE_2D, t);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexImage2D(GL_TEXTURE_2D, 0, internal, w, h, 0, format, type, nullptr);
    return t;
}

// An incomplete framebuffer is only noted on stderr and the run goes on, so its later blits show
// up as GL errors in the table. Framebuffer 0 is bound again at the end because copyStep reads
// whichever framebuffer is bound, and that has to be the window.
GLuint framebufferOf(GLuint colour) {
    GLuint f = 0;
    glGenFramebuffers(1, &f);
    glBindFramebuffer(GL_FRAMEBUFFER, f);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, colour, 0);
    if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) fprintf(stderr, "incomplete\n");
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    return f;
}

// Lays 64 triangles on an 8 x 8 grid straight in clip coordinates, as no matrix is set. For i = 10
// the corner is (-0.5, -0.75) and the colour (0.5, 0, 0.5). No buffer swap follows, so the steps
// all read this one picture.
void drawFrame() {
    glClearColor(0.2f, 0.4f, 0.6f, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    glBegin(GL_TRIANGLES);
    for (int i = 0; i < 64; ++i) {
        float x = -1 + (i % 8) * 0.25f, y = -1 + (i / 8) * 0.25f;
        glColor3f(float(i % 3) / 2, float(i % 5) / 4, float(i % 7) / 6);
        glVertex2f(x, y), glVertex2f(x + 0.3f, y + 0.05f), glVertex2f(x + 0.1f, y + 0.27f);
    }
    glEnd();
}

// Calls glFinish after each step, so that queued work is done inside the timed span and cannot
// pile up. With 100 repeats that use 0.25 s of processor time the result is 1000 * 0.25 / 100 =
// 2.5 ms. The total is divided by repeats, which must be at least 1.
double msPerRepeat(int repeats, void (*step)(void*), void* arg) {
    // Once untimed: the driver builds its blit shaders on first use.
    step(arg);
    // Drains the untimed call first, or its leftover work would be charged to the first repeat.
    glFinish();
    std::clock_t start = std::clock();
    for (int i = 0; i < repeats; ++i) {
        step(arg);
        glFinish();
    }
    return 1000.0 * double(std::clock() - start) / CLOCKS_PER_SEC / repeats;
}

struct Copy {
    GLuint texture;
};
// Copies from the bound read framebuffer into the texture's lower left corner, resolving the
// samples on the way. The texture must be at least kWidth x kHeight, as GL rejects a copy that
// reaches past its edge.
void copyStep(void* a) {
    glBindTexture(GL_TEXTURE_2D, static_cast<Copy*>(a)->texture);
    glCopyTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 0, 0, kWidth, kHeight);
}

// Here w and h are the texture's size; blitStep works out the rectangle it fills from them.
struct Blit {
    GLuint framebuffer;
    int w, h;
    GLenum filter;
};
void blitStep(void* a) {
    Blit* b = static_cast<Blit*>(a);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, b->framebuffer);
    // A texture larger than the window gets a third of the window's size in its corner: 2048 x
    // 1024 gives 400 x 266. Smaller or equal sizes are filled whole.
    int w = b->w > kWidth ? kWidth / 3 : b->w, h = b->h > kHeight ? kHeight / 3 : b->h;
    glBlitFramebuffer(0, 0, kWidth, kHeight, 0, 0, w, h, GL_COLOR_BUFFER_BIT, b->filter);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

void nothing(void*) {}

// Zero means not set yet. The first call to report stores its time here, so the order of the calls
// decides what the ratios compare with: after a first 4 ms, a 2 ms case prints 0.50x.
double baseline = 0;
void report(const char* name, double ms, bool failed = false) {
    if (baseline <= 0) baseline = ms;
    printf("%-58s %8.2f ms %6.2fx%s\n", name, ms, ms / baseline, failed ? " (GL error)" : "");
}

}  // namespace

int main(int argc, char** argv) {
    const int repeats = argc > 1 ? atoi(argv[1]) : 100;
    if (!platform::initVideo()) return 1;
    platform::PixelFormat format;
    format.depthBits = 24;
    format.samples = kSamples;
    platform::Window* window = platform::createWindow("resolve_bench", 0, 0, kWidth, kHeight, false, format);
    platform::GlContext* context = window ? platform::createContext(window) : nullptr;
    // A failed window leaves context null, so makeCurrent is not reached without both. The GL
    // calls below need the current context.
    if (!context || !platform::makeCurrent(window, context)) return 1;
    platform::showWindow(window);
    GLint samples = 0, alpha = 0, readFormat = 0, readType = 0;
    // The driver may grant another count than the one asked for, so the real one is read back; the
    // multisampled textures below are built with it.
    glGetIntegerv(GL_SAMPLES, &samples);
    glGetIntegerv(GL_ALPHA_BITS, &alpha);
    glGetIntegerv(GL_IMPLEMENTATION_COLOR_READ_FORMAT, &readFormat);
    glGetIntegerv(GL_IMPLEMENTATION_COLOR_READ_TYPE, &readType);
    printf("window: %d samples, %d alpha bits, read format 0x%x type 0x%x\n", samples, alpha, readFormat, readType);
    drawFrame();

    // Printed directly and not through report, which would otherwise take this idle time as the
    // baseline.
    printf("%-58s %8.2f ms\n", "nothing (glFinish)", msPerRepeat(repeats, nothing, nullptr));
    printf("%-58s %11s %7s\n", "", "per repeat", "ratio");
    // An internal format of plain 3 is GL's old form, a number of components, and means RGB with
    // the depth left to the driver.
    struct CopyCase {
        const char* name;
        int w, h;
        GLint internal;
        GLenum format, type;
    } copies[] = {
        {"copy into RGB 2048x1024 (as the engine's window texture)", 2048, 1024, 3, GL_RGB, GL_UNSIGNED_BYTE},
        {"copy into RGB8 1200x800", kWidth, kHeight, GL_RGB8, GL_RGB, GL_UNSIGNED_BYTE},
        {"copy into RGBA8 1200x800, RGBA data", kWidth, kHeight, GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE},
        {"copy into RGBA8 1200x800, BGRA 8888_REV data", kWidth, kHeight, GL_RGBA8, GL_BGRA,
         GL_UNSIGNED_INT_8_8_8_8_REV},
        {"copy into RGBA8 2048x1024, BGRA 8888_REV data", 2048, 1024, GL_RGBA8, GL_BGRA,
         GL_UNSIGNED_INT_8_8_8_8_REV},
        {"copy into RGB8 2048x1024, BGRA 8888_REV data", 2048, 1024, GL_RGB8, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV},
    };
    for (CopyCase& c : copies) {
        Copy copy{texture(c.w, c.h, c.internal, c.format, c.type)};
        report(c.name, msPerRepeat(repeats, copyStep, &copy));
    }
    // A plain blit that resolves samples needs source and target rectangles of equal size, hence
    // GL_NEAREST for the full-size cases. The scaled filter comes from an extension that lifts
    // this limit; a driver without it raises an error, which the table shows.
    struct BlitCase {
        const char* name;
        int w, h;
        GLint internal;
        GLenum format, type, filter;
    } blits[] = {
        {"blit into RGBA8 1200x800, RGBA", kWidth, kHeight, GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, GL_NEAREST},
        {"blit into RGBA8 1200x800, BGRA 8888_REV", kWidth, kHeight, GL_RGBA8, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV,
         GL_NEAREST},
        {"blit into RGB8 1200x800", kWidth, kHeight, GL_RGB8, GL_RGB, GL_UNSIGNED_BYTE, GL_NEAREST},
        {"scaled blit into RGBA8 600x400", kWidth / 2, kHeight / 2, GL_RGBA8, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV,
         GL_SCALED_RESOLVE_FASTEST_EXT},
        {"scaled blit into RGBA8 512x512", 512, 512, GL_RGBA8, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV,
         GL_SCALED_RESOLVE_FASTEST_EXT},
        {"scaled blit into RGBA8 400x266", kWidth / 3, kHeight / 3, GL_RGBA8, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV,
         GL_SCALED_RESOLVE_FASTEST_EXT},
        {"scaled blit into RGB 2048x1024, its 400x266 corner", 2048, 1024, 3, GL_RGB, GL_UNSIGNED_BYTE,
         GL_SCALED_RESOLVE_FASTEST_EXT},
        {"scaled blit into RGBA8 300x200", kWidth / 4, kHeight / 4, GL_RGBA8, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV,
         GL_SCALED_RESOLVE_FASTEST_EXT},
    };
    for (BlitCase& c : blits) {
        Blit blit{framebufferOf(texture(c.w, c.h, c.internal, c.format, c.type)), c.w, c.h, c.filter};
        // GL keeps errors until they are read, so old ones are emptied here and the check after
        // the timing covers only this case's blits.
        while (glGetError() != GL_NO_ERROR) {
        }
        double ms = msPerRepeat(repeats, blitStep, &blit);
        report(c.name, ms, glGetError() != GL_NO_ERROR);
    }
    // Sample for sample into a multisampled texture of the window's count: no resolve.
    for (GLenum internal : {GLenum(GL_RGBA8), GLenum(GL_RGB8)}) {
        // Set up by hand because the helpers above are tied to GL_TEXTURE_2D, and a multisampled
        // texture accepts no filter settings.
        GLuint t = 0, f = 0;
        glGenTextures(1, &t);
        glBindTexture(GL_TEXTURE_2D_MULTISAMPLE, t);
        // The count must equal the window's, since GL refuses a blit between multisampled
        // framebuffers whose sample counts differ.
        glTexImage2DMultisample(GL_TEXTURE_2D_MULTISAMPLE, samples, internal, kWidth, kHeight, GL_TRUE);
        glGenFramebuffers(1, &f);
        glBindFramebuffer(GL_FRAMEBUFFER, f);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D_MULTISAMPLE, t, 0);
        if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) fprintf(stderr, "incomplete\n");
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        Blit blit{f, kWidth, kHeight, GL_NEAREST};
        while (glGetError() != GL_NO_ERROR) {
        }
        double ms = msPerRepeat(repeats, blitStep, &blit);
        report(internal == GL_RGBA8 ? "blit into 4-sample RGBA8 texture" : "blit into 4-sample RGB8 texture", ms,
               glGetError() != GL_NO_ERROR);
    }
    // Taken down in the reverse order of setup: the context is released before it is deleted, and
    // the window it drew to goes after it.
    platform::makeCurrent(nullptr, nullptr);
    platform::deleteContext(context);
    platform::destroyWindow(window);
    platform::quitVideo();
    return 0;
}
