// The Quorval program: read the command line, start the engine, run until
// the window closes or a "stop" command arrives, shut down.
#include <cstdio>

#include "app/engine_life.h"
#include "app/options.h"

int main(int argc, char** argv) {
    CommandLine line;
    switch (parseCommandLine(argc, argv, &line, stdout, stderr)) {
    case CommandLineDone: return 0;
    case CommandLineBad: return 2;
    default: break;
    }
    if (!startEngine(line.options)) {
        // The platform layer has said why on standard error.
        fprintf(stderr, "quorval: the engine could not start\n");
        shutdownEngine();
        return 1;
    }
    runMainLoop();
    shutdownEngine();
    return 0;
}
