// The program's command line: quorval [options].
#pragma once
#include <cstdio>

#include "app/engine_life.h"
#include "command/ring.h"
#include "core/engine.h"

constexpr const char* kQuorvalVersion = "0.1.0";

enum CommandLineOutcome {
    CommandLineRun = 0,  // start the engine with the options
    CommandLineDone,     // --help or --version answered: exit 0
    CommandLineBad,      // the usage went to standard error: exit 2
};

// Parsed options point into this record, so it lives as long as the engine.
struct CommandLine {
    StartOptions options;
    char ring[kRingNameSize] = {};
    char dataDir[kPathSize] = {};
};

extern const char* const kQuorvalUsage;

// Reads argv into `line`; --help and --version print to `out`, complaints and
// the usage to `err`.
int parseCommandLine(int argc, const char* const* argv, CommandLine* line, FILE* out, FILE* err);
