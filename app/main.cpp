// The Quorval program: start the engine, run until the window closes or a
// "stop" command arrives, shut down.
#include <cstdio>

#include "app/engine_life.h"

int main() {
    if (!startEngine()) {
        // The platform layer has said why on standard error.
        fprintf(stderr, "quorval: the engine could not start\n");
        shutdownEngine();
        return 1;
    }
    runMainLoop();
    shutdownEngine();
    return 0;
}
