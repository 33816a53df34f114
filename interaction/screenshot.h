#pragma once

class cEngine;

// Asks for the next finished frame to be saved as the next free
// "screen%d.png" in the data folder. Always 1; when no file can be created
// nothing is written.
int saveScreenshot(cEngine* e);
// Writes the frames asked for, from the back buffer of a finished frame;
// the frame's end runs it just before the swap.
void captureScreenshots(cEngine* e);
// Requests beyond this many between two frames are dropped.
constexpr int kMaxScreenshotRequests = 100;
// Writes the first "screen%d.png" path of the data folder that does not exist
// yet into out; false when the path does not fit.
bool nextScreenshotPath(const cEngine* e, char* out, int size);
