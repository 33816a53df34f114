// SDL2 implementation of the platform layer.
#include "platform/platform.h"

#include <SDL2/SDL.h>
#include <sys/stat.h>
#ifdef __GLIBC__
#include <malloc.h>
#endif
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace platform {

// Owns one SDL window: createWindow allocates the pair and destroyWindow frees both. Callers only
// hold the pointer, so no SDL type leaves this layer.
struct Window {
    SDL_Window* sdl;
};
struct GlContext {
    SDL_GLContext sdl;
};
struct Mutex {
    SDL_mutex* sdl;
};
struct Condition {
    SDL_cond* sdl;
};
// Carries the entry point across the thread start. startThread allocates it, the new thread reads
// run and argument through it, and joinThread frees it, so it has to outlive run.
struct Thread {
    SDL_Thread* sdl;
    void (*run)(void*);
    void* argument;
};

// Counts the successful initVideo calls not yet matched by quitVideo. SDL's video subsystem starts
// when this leaves 0 and stops when it returns to 0.
static int videoUsers = 0;
// Set by the call that really starts the subsystem; later counted calls leave it alone, whatever
// they pass for headless. createWindow reads it to choose its message, swapBuffers to decide
// whether to finish the frame.
static bool headlessVideo = false;

// Drivers that need no display: SDL falls back to them on its own, and the
// engine would then draw where nobody sees it.
static bool windowless(const char* driver) {
    return driver && (strcmp(driver, "offscreen") == 0 || strcmp(driver, "dummy") == 0 ||
                      strcmp(driver, "evdev") == 0);
}

// A software GL driver allocates and frees megabytes per frame (vertex
// batches, binned triangles). glibc may hand the freed memory back to the
// kernel, and every frame then faults the same pages in again: with 65,000
// particle triangles some runs took 3,000 faults a frame, half the frame's
// processor time. Keeping a bounded amount of freed memory for reuse ends it.
static void keepFreedMemoryForReuse() {
#ifdef __GLIBC__
    static bool done = false;
    if (done) return;
    done = true;
    // Blocks below 32 MiB now come from the heap and not from mappings of their own, which free
    // would return to the kernel at once.
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    // The heap's free top goes back to the kernel only once it exceeds 128 MiB, which is the bound
    // on what is kept.
    mallopt(M_TRIM_THRESHOLD, 128 << 20);
#endif
}

// A variable that is set but empty counts as not set.
static bool isSet(const char* name) {
    const char* v = getenv(name);
    return v && *v;
}

// Wayland needs XDG_RUNTIME_DIR unless WAYLAND_DISPLAY is a full path. Without
// it SDL's Wayland probe still runs, and libwayland prints "error:
// XDG_RUNTIME_DIR is invalid or not set", which says nothing about why no
// window opens (a machine with no desktop session has no X server either).
static bool waylandPossible() {
    if (isSet("XDG_RUNTIME_DIR")) return true;
    const char* w = getenv("WAYLAND_DISPLAY");
    return w && w[0] == '/';
}

// A failed start leaves videoUsers at 0, so a later call tries again from the beginning. Only a
// call that returned true may be paired with quitVideo.
bool initVideo(bool headless) {
    if (videoUsers == 0) {
        keepFreedMemoryForReuse();
        // A driver the user named in SDL_VIDEODRIVER is tried as asked.
        bool x11Only = !headless && !isSet("SDL_VIDEODRIVER") && !waylandPossible();
        // With X11 as the sole candidate and no DISPLAY, the answer is known before SDL is
        // touched.
        if (x11Only && !isSet("DISPLAY")) {
            fprintf(stderr, "no display: DISPLAY is not set (start an X server such as Xvfb, or run with --headless)\n");
            return false;
        }
        // Override priority beats a driver named in the SDL_VIDEODRIVER environment variable, so
        // headless means offscreen in every case.
        if (headless) SDL_SetHintWithPriority(SDL_HINT_VIDEODRIVER, "offscreen", SDL_HINT_OVERRIDE);
        if (x11Only) SDL_SetHint(SDL_HINT_VIDEODRIVER, "x11");
        int failed = SDL_InitSubSystem(SDL_INIT_VIDEO);
        // The hint was meant for this one start. Left in place it would also steer a later start
        // that asks for a different mode.
        if (headless || x11Only) SDL_ResetHint(SDL_HINT_VIDEODRIVER);
        if (failed != 0) {
            if (headless)
                fprintf(stderr, "headless video start failed: %s\n", SDL_GetError());
            else if (x11Only)
                fprintf(stderr, "no display: the X server at DISPLAY=%s does not answer\n", getenv("DISPLAY"));
            else
                fprintf(stderr, "no display: %s\n", SDL_GetError());
            return false;
        }
        headlessVideo = headless;
        const char* driver = SDL_GetCurrentVideoDriver();
        // SDL may report success with a driver that shows nothing. That start is undone here and
        // counts as a failure. It also applies when the user named such a driver in
        // SDL_VIDEODRIVER without asking for headless.
        if (!headless && windowless(driver)) {
            SDL_QuitSubSystem(SDL_INIT_VIDEO);
            const char* x = getenv("DISPLAY");
            if (x && *x)
                fprintf(stderr, "no display: the X server at DISPLAY=%s does not answer\n", x);
            else
                fprintf(stderr, "no display: DISPLAY is not set (start an X server such as Xvfb, or run with --headless)\n");
            return false;
        }
    }
    ++videoUsers;
    return true;
}

void quitVideo() {
    // The check for a positive count makes surplus calls do nothing, so the counter cannot go
    // below 0.
    if (videoUsers > 0 && --videoUsers == 0) SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

// SDL keeps GL attributes as global state and reads them when a window or context is created, so
// this has to run before SDL_CreateWindow. The reset clears what an earlier request left behind.
static void requestFormat(const PixelFormat& f) {
    SDL_GL_ResetAttributes();
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_COMPATIBILITY);
    // Colour bits are shared evenly among three channels, with alpha counted apart: 24 gives 8
    // each, 16 gives 5 each.
    SDL_GL_SetAttribute(SDL_GL_RED_SIZE, f.colorBits / 3);
    SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, f.colorBits / 3);
    SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, f.colorBits / 3);
    SDL_GL_SetAttribute(SDL_GL_ALPHA_SIZE, f.alphaBits);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, f.depthBits);
    SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, f.stencilBits);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, f.doubleBuffer);
    SDL_GL_SetAttribute(SDL_GL_MULTISAMPLEBUFFERS, f.samples > 0 ? 1 : 0);
    SDL_GL_SetAttribute(SDL_GL_MULTISAMPLESAMPLES, f.samples > 0 ? f.samples : 0);
}

// The caller owns the result and releases it with destroyWindow. The attributes set by the last
// requestFormat stay in force, so a following createContext works with the format that the window
// was really made with.
Window* createWindow(const char* title, int left, int top, int width, int height,
                     bool fullscreen, const PixelFormat& format) {
    Uint32 flags = SDL_WINDOW_OPENGL | SDL_WINDOW_RESIZABLE | SDL_WINDOW_HIDDEN;
    // Fullscreen here is a borderless window of fixed size, not an SDL display mode change. It
    // fills the screen only if the caller passes the screen's position and size.
    if (fullscreen) flags = SDL_WINDOW_OPENGL | SDL_WINDOW_BORDERLESS | SDL_WINDOW_HIDDEN;
    if (width < 1) width = 1;
    if (height < 1) height = 1;
    requestFormat(format);
    SDL_Window* w = SDL_CreateWindow(title, left, top, width, height, flags);
    if (!w && format.samples > 0) {
        // The display offers no multisampled visual: take a plain one.
        PixelFormat plain = format;
        plain.samples = 0;
        requestFormat(plain);
        w = SDL_CreateWindow(title, left, top, width, height, flags);
    }
    if (!w) {
        if (headlessVideo)
            fprintf(stderr, "headless rendering unavailable: %s (it needs Mesa's EGL: libegl1, libegl-mesa0)\n",
                    SDL_GetError());
        else
            fprintf(stderr, "window creation failed: %s\n", SDL_GetError());
        return nullptr;
    }
    return new Window{w};
}

// Frees the window and its wrapper only; a GL context made for it is released separately through
// deleteContext.
void destroyWindow(Window* window) {
    if (!window) return;
    SDL_DestroyWindow(window->sdl);
    delete window;
}

void showWindow(Window* window) {
    if (!window) return;
    SDL_ShowWindow(window->sdl);
    SDL_RaiseWindow(window->sdl);
}

void setWindowTitle(Window* window, const char* title) {
    if (!window || !title) return;
    SDL_SetWindowTitle(window->sdl, title);
}

// Text longer than the buffer is cut to size - 1 characters and still terminated.
void windowTitle(Window* window, char* out, int size) {
    if (!out || size <= 0) return;
    out[0] = '\0';
    if (window) snprintf(out, size_t(size), "%s", SDL_GetWindowTitle(window->sdl));
}

// Moves and sizes the window to the full bounds of its display before asking for the maximized
// state, so it covers the display even where no window manager acts on that request. If the
// display cannot be found, only the request is made.
void maximizeWindow(Window* window) {
    if (!window) return;
    SDL_Rect bounds;
    int display = SDL_GetWindowDisplayIndex(window->sdl);
    if (display >= 0 && SDL_GetDisplayBounds(display, &bounds) == 0) {
        SDL_SetWindowPosition(window->sdl, bounds.x, bounds.y);
        SDL_SetWindowSize(window->sdl, bounds.w, bounds.h);
    }
    SDL_MaximizeWindow(window->sdl);
}

// Right and bottom lie one past the last pixel: x 100 with width 640 gives right 740. A null
// window gives four zeros; the output pointers themselves must be valid.
void windowRect(Window* window, int* left, int* top, int* right, int* bottom) {
    int x = 0, y = 0, w = 0, h = 0;
    if (window) {
        SDL_GetWindowPosition(window->sdl, &x, &y);
        SDL_GetWindowSize(window->sdl, &w, &h);
    }
    *left = x;
    *top = y;
    *right = x + w;
    *bottom = y + h;
}

// Asks for the drawable size, which is in pixels and so fits glViewport directly. A null window
// gives 0 by 0.
void clientSize(Window* window, int* width, int* height) {
    int w = 0, h = 0;
    if (window) SDL_GL_GetDrawableSize(window->sdl, &w, &h);
    *width = w;
    *height = h;
}

bool isWindowShown(Window* window) {
    return window && (SDL_GetWindowFlags(window->sdl) & SDL_WINDOW_SHOWN) != 0;
}

// SDL also makes the new context current on the calling thread. The caller releases the wrapper
// with deleteContext.
GlContext* createContext(Window* window) {
    if (!window) return nullptr;
    SDL_GLContext c = SDL_GL_CreateContext(window->sdl);
    if (!c) {
        fprintf(stderr, "GL context creation failed: %s\n", SDL_GetError());
        return nullptr;
    }
    return new GlContext{c};
}

// A null context releases the current one just as a null window does.
bool makeCurrent(Window* window, GlContext* context) {
    if (!window || !context) return SDL_GL_MakeCurrent(nullptr, nullptr) == 0;
    return SDL_GL_MakeCurrent(window->sdl, context->sdl) == 0;
}

void deleteContext(GlContext* context) {
    if (!context) return;
    SDL_GL_DeleteContext(context->sdl);
    delete context;
}

void swapBuffers(Window* window) {
    if (!window) return;
    SDL_GL_SwapWindow(window->sdl);
    // The offscreen driver draws into an EGL pbuffer, whose swap does nothing:
    // no flush, no wait. The frames' commands then pile up in the driver
    // (gigabytes within seconds), every core renders frames nobody waits for,
    // and a screenshot's read-back first has to work through all of them.
    // A window's swap hands the finished frame to the display; finishing here
    // is the same bound.
    if (headlessVideo) {
        using Finish = void (*)();
        // Looked up once, at the first headless swap, and kept for the rest of the run; a null
        // result is kept as well and then skips the finish.
        static Finish finish = reinterpret_cast<Finish>(SDL_GL_GetProcAddress("glFinish"));
        if (finish) finish();
    }
}

// Applies to the current context: 0 swaps at once, 1 waits for the vertical retrace. False means
// that the driver refused the interval.
bool setSwapInterval(int interval) { return SDL_GL_SetSwapInterval(interval) == 0; }

int getSwapInterval() { return SDL_GL_GetSwapInterval(); }

void* getProcAddress(const char* name) { return name ? SDL_GL_GetProcAddress(name) : nullptr; }

// Needs a current context. The structure starts zeroed, so an attribute that cannot be read shows
// as 0.
PixelFormatInfo queryPixelFormat() {
    PixelFormatInfo i{};
    SDL_GL_GetAttribute(SDL_GL_RED_SIZE, &i.redBits);
    SDL_GL_GetAttribute(SDL_GL_GREEN_SIZE, &i.greenBits);
    SDL_GL_GetAttribute(SDL_GL_BLUE_SIZE, &i.blueBits);
    SDL_GL_GetAttribute(SDL_GL_ALPHA_SIZE, &i.alphaBits);
    SDL_GL_GetAttribute(SDL_GL_DEPTH_SIZE, &i.depthBits);
    SDL_GL_GetAttribute(SDL_GL_STENCIL_SIZE, &i.stencilBits);
    SDL_GL_GetAttribute(SDL_GL_DOUBLEBUFFER, &i.doubleBuffer);
    SDL_GL_GetAttribute(SDL_GL_MULTISAMPLEBUFFERS, &i.sampleBuffers);
    SDL_GL_GetAttribute(SDL_GL_MULTISAMPLESAMPLES, &i.samples);
    return i;
}

// SDL key codes to Win32 virtual-key codes; 0 for keys the engine has no code for.
static int virtualKey(SDL_Keycode k) {
    // Win32 letter and digit codes equal the ASCII capitals and digits, so SDLK_c becomes 'A' + 2
    // = 0x43.
    if (k >= SDLK_a && k <= SDLK_z) return 'A' + (k - SDLK_a);
    if (k >= SDLK_0 && k <= SDLK_9) return '0' + (k - SDLK_0);
    // F1 to F12 are consecutive in both sets: F5 becomes 0x70 + 4 = 0x74.
    if (k >= SDLK_F1 && k <= SDLK_F12) return 0x70 + (k - SDLK_F1);
    // SDL places keypad 0 after keypad 9, while Win32 puts it before 1 at 0x60. The range
    // therefore covers 1 to 9 only, and 0 has its own case below.
    if (k >= SDLK_KP_1 && k <= SDLK_KP_9) return 0x61 + (k - SDLK_KP_1);
    switch (k) {
        case SDLK_BACKSPACE: return 0x08;
        case SDLK_TAB: return 0x09;
        case SDLK_RETURN: case SDLK_KP_ENTER: return 0x0D;
        // Left and right modifiers share one code, so callers cannot tell them apart.
        case SDLK_LSHIFT: case SDLK_RSHIFT: return 0x10;
        case SDLK_LCTRL: case SDLK_RCTRL: return 0x11;
        case SDLK_LALT: case SDLK_RALT: return 0x12;
        case SDLK_PAUSE: return 0x13;
        case SDLK_CAPSLOCK: return 0x14;
        case SDLK_ESCAPE: return 0x1B;
        case SDLK_SPACE: return 0x20;
        case SDLK_PAGEUP: return 0x21;
        case SDLK_PAGEDOWN: return 0x22;
        case SDLK_END: return 0x23;
        case SDLK_HOME: return 0x24;
        case SDLK_LEFT: return 0x25;
        case SDLK_UP: return 0x26;
        case SDLK_RIGHT: return 0x27;
        case SDLK_DOWN: return 0x28;
        case SDLK_PRINTSCREEN: return 0x2C;
        case SDLK_INSERT: return 0x2D;
        case SDLK_DELETE: return 0x2E;
        case SDLK_KP_0: return 0x60;
        case SDLK_KP_MULTIPLY: return 0x6A;
        case SDLK_KP_PLUS: return 0x6B;
        case SDLK_KP_MINUS: return 0x6D;
        case SDLK_KP_PERIOD: return 0x6E;
        case SDLK_KP_DIVIDE: return 0x6F;
        // The punctuation codes from here on are the Win32 OEM keys as they lie on a US keyboard.
        case SDLK_SEMICOLON: return 0xBA;
        case SDLK_EQUALS: return 0xBB;
        case SDLK_COMMA: return 0xBC;
        case SDLK_MINUS: return 0xBD;
        case SDLK_PERIOD: return 0xBE;
        case SDLK_SLASH: return 0xBF;
        case SDLK_BACKQUOTE: return 0xC0;
        case SDLK_LEFTBRACKET: return 0xDB;
        case SDLK_BACKSLASH: return 0xDC;
        case SDLK_RIGHTBRACKET: return 0xDD;
        case SDLK_QUOTE: return 0xDE;
        default: return 0;
    }
}

// Takes events from SDL's queue until one has a counterpart in EventType, dropping the others on
// the way. False therefore means that the queue is empty, not that the next event was unknown. The
// output is reset for each event taken, so fields that do not belong to its type read 0.
bool pollEvent(Event* event) {
    SDL_Event e;
    while (SDL_PollEvent(&e)) {
        *event = Event();
        switch (e.type) {
            // SDL sends SDL_QUIT after the last window's close event, so one click on the close
            // button can arrive as two EventClose. Callers must cope with the repeat.
            case SDL_QUIT:
                event->type = EventClose;
                return true;
            case SDL_WINDOWEVENT:
                if (e.window.event == SDL_WINDOWEVENT_CLOSE) {
                    event->type = EventClose;
                    return true;
                }
                // SDL reports this for size changes by the user and by the program alike.
                // SDL_WINDOWEVENT_RESIZED may accompany it and is ignored, so one change is not
                // reported twice.
                if (e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) {
                    event->type = EventResize;
                    event->width = e.window.data1;
                    event->height = e.window.data2;
                    return true;
                }
                break;
            case SDL_KEYDOWN:
                event->key = virtualKey(e.key.keysym.sym);
                // This break leaves the switch, not the loop: an unmapped key is dropped and the
                // next event is taken.
                if (event->key == 0) break;
                event->type = EventKeyDown;
                return true;
            case SDL_MOUSEBUTTONDOWN:
            case SDL_MOUSEBUTTONUP: {
                bool down = e.type == SDL_MOUSEBUTTONDOWN;
                if (e.button.button == SDL_BUTTON_LEFT)
                    event->type = down ? EventLeftDown : EventLeftUp;
                else if (e.button.button == SDL_BUTTON_RIGHT)
                    event->type = down ? EventRightDown : EventRightUp;
                else
                    break;
                event->x = e.button.x;
                event->y = e.button.y;
                return true;
            }
            case SDL_MOUSEMOTION:
                event->type = EventMouseMove;
                event->x = e.motion.x;
                event->y = e.motion.y;
                return true;
            case SDL_MOUSEWHEEL: {
                int notches = e.wheel.y;
                // With reversed ("natural") scrolling SDL flips the sign; flipping it back keeps
                // positive as away from the user.
                if (e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED) notches = -notches;
                // A purely horizontal scroll has no vertical notches and is dropped.
                if (notches == 0) break;
                event->type = EventWheel;
                // Two notches towards the user give -2 * 120 = -240.
                event->wheelDelta = notches * 120;
                return true;
            }
            default:
                break;
        }
    }
    return false;
}

// Queues the same event that a window manager's close request produces, so it comes out of a later
// pollEvent as EventClose. Nothing is closed here.
void postClose(Window* window) {
    SDL_Event e;
    SDL_zero(e);
    e.type = SDL_WINDOWEVENT;
    e.window.event = SDL_WINDOWEVENT_CLOSE;
    e.window.windowID = window ? SDL_GetWindowID(window->sdl) : 0;
    SDL_PushEvent(&e);
}

static uint32_t systemTicks() {
    // Milliseconds since boot, kept to 32 bits so it wraps as the engine expects.
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    // Computed in 64 bits and cut afterwards, so the result wraps cleanly after 2^32 ms, about
    // 49.7 days. Unsigned subtraction still gives the right interval across the wrap: 5 -
    // 4294967290 is 11.
    uint64_t ms = uint64_t(ts.tv_sec) * 1000u + uint64_t(ts.tv_nsec) / 1000000u;
    return uint32_t(ms);
}

static void systemSleep(uint32_t ms) { SDL_Delay(ms); }

static uint32_t (*tickSource)() = systemTicks;
static void (*sleeper)(uint32_t) = systemSleep;

uint32_t tickCount() { return tickSource(); }

void sleepMs(uint32_t ms) { sleeper(ms); }

// Each null is replaced on its own, so passing only a tick source leaves sleepMs sleeping in real
// time. Loops that wait for virtual time need both.
void setClock(uint32_t (*ticks)(), void (*sleep)(uint32_t ms)) {
    tickSource = ticks ? ticks : systemTicks;
    sleeper = sleep ? sleep : systemSleep;
}

bool programFolder(char* out, int size) {
    char* base = SDL_GetBasePath();
    if (!base) return false;
    // The strict comparison leaves room for the terminator: a path of 7 characters needs a size of
    // at least 8. When it does not fit, out is left untouched.
    bool fits = int(strlen(base)) < size;
    if (fits) snprintf(out, size, "%s", base);
    SDL_free(base);
    return fits;
}

// stat follows symbolic links, so a link to a folder counts as a folder.
bool isDirectory(const char* path) {
    struct stat st;
    return path && stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

// The wrapper is made only once the SDL mutex exists, so a non-null Mutex holds a usable one. SDL
// mutexes are recursive: a thread that locks twice must unlock twice.
Mutex* createMutex() {
    SDL_mutex* m = SDL_CreateMutex();
    return m ? new Mutex{m} : nullptr;
}

void lockMutex(Mutex* mutex) {
    if (mutex) SDL_LockMutex(mutex->sdl);
}

void unlockMutex(Mutex* mutex) {
    if (mutex) SDL_UnlockMutex(mutex->sdl);
}

void destroyMutex(Mutex* mutex) {
    if (!mutex) return;
    SDL_DestroyMutex(mutex->sdl);
    delete mutex;
}

Condition* createCondition() {
    SDL_cond* c = SDL_CreateCond();
    return c ? new Condition{c} : nullptr;
}

// Releases the mutex while waiting and holds it again on return. Callers test their own condition
// in a loop around this call; with a null argument it returns at once without waiting.
void waitCondition(Condition* condition, Mutex* mutex) {
    if (condition && mutex) SDL_CondWait(condition->sdl, mutex->sdl);
}

void wakeAll(Condition* condition) {
    if (condition) SDL_CondBroadcast(condition->sdl);
}

void destroyCondition(Condition* condition) {
    if (!condition) return;
    SDL_DestroyCond(condition->sdl);
    delete condition;
}

// Adapts run, which returns nothing, to the int function that SDL expects.
static int threadMain(void* data) {
    Thread* t = static_cast<Thread*>(data);
    t->run(t->argument);
    return 0;
}

Thread* startThread(const char* name, void (*run)(void* argument), void* argument) {
    if (!run) return nullptr;
    // run and argument are filled in before the thread starts, since it may run before
    // SDL_CreateThread returns. The sdl field is set only afterwards, so threadMain must not read
    // it.
    Thread* t = new Thread{nullptr, run, argument};
    t->sdl = SDL_CreateThread(threadMain, name ? name : "worker", t);
    if (!t->sdl) {
        delete t;
        return nullptr;
    }
    return t;
}

// Waits before deleting, because the thread reads its Thread object. Call it once per thread and
// never from that thread itself.
void joinThread(Thread* thread) {
    if (!thread) return;
    SDL_WaitThread(thread->sdl, nullptr);
    delete thread;
}

// Writes the text as given, adding no newline; it must not be null. The flush puts it out at once
// even if standard error is buffered.
void debugOutput(const char* text) {
    fputs(text, stderr);
    fflush(stderr);
}

}  // namespace platform
