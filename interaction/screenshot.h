#pragma once

class cEngine;

// Saves the current frame as the next free "screen%d.png" in the data folder.
int saveScreenshot(cEngine* e);
