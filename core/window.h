// The main window and its GL context.
#pragma once

class cEngine;
struct WindowPlacement;

int createGlWindow(cEngine* e, const WindowPlacement* placement);
bool createMainWindow(cEngine* e, const WindowPlacement* placement);
void destroyGlWindow(cEngine* e);
// The fixed-function state every pass starts from.
void setDefaultGlState();
