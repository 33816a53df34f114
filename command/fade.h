#pragma once

class cEngine;

// Draws and advances the running full-screen fade.
void fadeFrame(cEngine* e);
