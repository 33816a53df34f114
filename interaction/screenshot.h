#pragma once

class cEngine;

// Saves the current frame as the next free "screen%d.png" in the data folder.
// Always 1; when no file can be created nothing is written.
int saveScreenshot(cEngine* e);
// Writes the first "screen%d.png" path of the data folder that does not exist
// yet into out; false when the path does not fit.
bool nextScreenshotPath(const cEngine* e, char* out, int size);
