// The Quorval program: start the engine, run until the window closes or a
// "stop" command arrives, shut down.
#include "core/engine.h"

int main() {
    startEngine();
    runMainLoop();
    shutdownEngine();
    return 0;
}
