#pragma once

class cEngine;

// Asks for the next finished frame to be saved as the next free
// "screen%d.png" in the data folder. Always 1; when no file can be created
// nothing is written.
int saveScreenshot(cEngine* e);
// Reads the frames asked for from the back buffer of a finished frame (the
// frame's end runs it just before the swap) and queues them for the writer
// thread, which encodes and writes them.
void captureScreenshots(cEngine* e);
// Waits until every queued screenshot is written.
void flushScreenshots(cEngine* e);
// Writes what is queued, then stops the writer thread (shut-down).
void releaseScreenshots(cEngine* e);
// Requests beyond this many between two frames are dropped.
constexpr int kMaxScreenshotRequests = 100;
// Frames waiting to be taken by a writer; the frame loop waits when the
// writers are this far behind.
constexpr int kScreenshotQueue = 4;
// Writer threads: best compression of a large frame takes longer than a second.
constexpr int kScreenshotWriters = 3;
// Writes the first "screen%d.png" path of the data folder that is not taken
// yet into out; false when the path does not fit.
bool nextScreenshotPath(const cEngine* e, char* out, int size);
