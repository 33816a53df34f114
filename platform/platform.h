// The operating-system seam: windows, GL contexts, input events, time, sleep,
// paths, a mutex and the debug channel. Nothing else in the engine includes
// SDL or OS headers. Key codes are Win32 virtual-key codes.
#pragma once
#include <cstdint>

namespace platform {

struct Window;     // a top-level window
struct GlContext;  // an OpenGL rendering context
struct Mutex;
struct Condition;
struct Thread;

// Framebuffer wanted for a window's GL context.
struct PixelFormat {
    int colorBits = 24;
    int alphaBits = 8;
    int depthBits = 16;
    int stencilBits = 8;
    int doubleBuffer = 1;
    int samples = 0;  // 0: no multisampling
};

// What a window ended up with (read back from the context).
struct PixelFormatInfo {
    int redBits, greenBits, blueBits, alphaBits;
    int depthBits, stencilBits, doubleBuffer, sampleBuffers, samples;
};

enum EventType {
    EventNone = 0,
    EventResize,      // width, height: new client size
    EventClose,       // close request (window manager or postClose)
    EventKeyDown,     // key: virtual-key code; repeats while held
    EventLeftDown,    // x, y
    EventRightDown,   // x, y
    EventLeftUp,
    EventRightUp,
    EventMouseMove,   // x, y
    EventWheel,       // wheelDelta: +120 per notch away from the user
};

struct Event {
    int type = EventNone;
    int key = 0;
    int x = 0, y = 0;
    int width = 0, height = 0;
    int wheelDelta = 0;
};

// Video subsystem. Safe to call repeatedly; counted. Only a real display
// counts unless `headless` asks for the window-less offscreen driver; without
// one it fails at once with a message on standard error.
bool initVideo(bool headless = false);
void quitVideo();

// Windows start unmapped; showWindow maps them. Falls back to a visual without
// multisampling when the display has none; null when no visual fits at all.
Window* createWindow(const char* title, int left, int top, int width, int height,
                     bool fullscreen, const PixelFormat& format);
void destroyWindow(Window* window);
void showWindow(Window* window);  // show, raise, take focus
void maximizeWindow(Window* window);
void windowRect(Window* window, int* left, int* top, int* right, int* bottom);
void clientSize(Window* window, int* width, int* height);
bool isWindowShown(Window* window);
// Title bar text; the current title into out (empty when there is no window).
void setWindowTitle(Window* window, const char* title);
void windowTitle(Window* window, char* out, int size);

// GL contexts (compatibility profile).
GlContext* createContext(Window* window);
bool makeCurrent(Window* window, GlContext* context);  // null window: release
void deleteContext(GlContext* context);
void swapBuffers(Window* window);
bool setSwapInterval(int interval);
int getSwapInterval();
void* getProcAddress(const char* name);  // null when unknown
PixelFormatInfo queryPixelFormat();      // of the current context

// Events. Returns false when none is waiting.
bool pollEvent(Event* event);
void postClose(Window* window);

// Time: milliseconds since an arbitrary start, 32-bit, wraps like GetTickCount.
uint32_t tickCount();
void sleepMs(uint32_t ms);
// Replace the clock: tick source and sleep together, so a test can run the
// loop on virtual time. Nulls restore the system clock.
void setClock(uint32_t (*ticks)(), void (*sleep)(uint32_t ms));

// Folder of the running program with a trailing '/'.
bool programFolder(char* out, int size);
bool isDirectory(const char* path);

Mutex* createMutex();
void lockMutex(Mutex* mutex);
void unlockMutex(Mutex* mutex);
void destroyMutex(Mutex* mutex);

// Condition variables, used with a locked Mutex; waits may wake spuriously.
Condition* createCondition();
void waitCondition(Condition* condition, Mutex* mutex);
void wakeAll(Condition* condition);
void destroyCondition(Condition* condition);

// A worker thread running run(argument); null when it cannot be started.
// joinThread waits for run to return and frees the handle.
Thread* startThread(const char* name, void (*run)(void* argument), void* argument);
void joinThread(Thread* thread);

// Debug channel: one line to standard error.
void debugOutput(const char* text);

}  // namespace platform
