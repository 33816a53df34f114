/* A swap counter preloaded into every program the peer runner measures, so
 * frames are counted the same way for all of them: each buffer swap (GLX,
 * EGL or SDL's, whichever the program calls) adds one to a 64-bit counter at
 * the start of the file named by PEER_SWAP_FILE, which the runner reads.
 * SDL looks up the GL swap with dlsym on its own handle, past any preload,
 * so its own swap call is counted instead; a swap inside a counted swap is
 * not counted again. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <stdint.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <unistd.h>

static volatile uint64_t* counter;
static int mapped;
static __thread int depth;

static void count(void) {
    if (!mapped) {
        mapped = 1;
        const char* path = getenv("PEER_SWAP_FILE");
        if (path && *path) {
            int fd = open(path, O_RDWR | O_CREAT, 0600);
            if (fd >= 0) {
                if (ftruncate(fd, 4096) == 0) {
                    void* p = mmap(0, 4096, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
                    if (p != MAP_FAILED) counter = (volatile uint64_t*)p;
                }
                close(fd);
            }
        }
    }
    if (counter && depth == 1) __atomic_add_fetch(counter, 1, __ATOMIC_RELAXED);
}

typedef void (*GlxSwap)(void*, unsigned long);
typedef unsigned (*EglSwap)(void*, void*);
typedef void (*SdlSwap)(void*);

void glXSwapBuffers(void* display, unsigned long drawable) {
    static GlxSwap real;
    if (!real) real = (GlxSwap)dlsym(RTLD_NEXT, "glXSwapBuffers");
    ++depth;
    count();
    if (real) real(display, drawable);
    --depth;
}

unsigned eglSwapBuffers(void* display, void* surface) {
    static EglSwap real;
    if (!real) real = (EglSwap)dlsym(RTLD_NEXT, "eglSwapBuffers");
    ++depth;
    count();
    unsigned r = real ? real(display, surface) : 0;
    --depth;
    return r;
}

void SDL_GL_SwapWindow(void* window) {
    static SdlSwap real;
    if (!real) real = (SdlSwap)dlsym(RTLD_NEXT, "SDL_GL_SwapWindow");
    ++depth;
    count();
    if (real) real(window);
    --depth;
}
