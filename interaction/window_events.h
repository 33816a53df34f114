#pragma once

class cEngine;
namespace platform {
struct Event;
}

// The main window's message handling: resize, close, keys, mouse and wheel.
void handleWindowEvent(cEngine* e, const platform::Event& event);
