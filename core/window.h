// The main window and its GL context.
#pragma once

class cEngine;
struct WindowPlacement;

// The window, its context and the GL state, fog and view; the window stays
// hidden until showGlWindow.
int createGlWindow(cEngine* e, const WindowPlacement* placement);
// Resets the frame counters and maps the window unless it is to stay hidden.
void showGlWindow(cEngine* e);
bool createMainWindow(cEngine* e, const WindowPlacement* placement);
void destroyGlWindow(cEngine* e);
// The fixed-function state every pass starts from.
void setDefaultGlState();
