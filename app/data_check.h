// After start-up: what the start needed from the data folder and did not
// get, one line each on the debug channel, so a wrong --data folder says so
// instead of starting on a blank screen.
#pragma once

class cEngine;

void reportMissingData(cEngine* e);
