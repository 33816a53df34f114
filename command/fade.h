// The full-screen fade: a quad in `fadeColor` over the whole viewport whose
// alpha moves by `fadeStep` at most every 10 ms until it reaches 0 or 1.
#pragma once

class cEngine;

// Starts a fade, or advances a running one by one step (the arguments are
// then ignored).
void fade(cEngine* e, float r, float g, float b, float a, float step);
// Draws and advances the running full-screen fade.
void fadeFrame(cEngine* e);
