// Arbitrary command lines through the program's option parser: words are
// the input split at NUL bytes.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "app/options.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static FILE* sink = fopen("/dev/null", "w");
    std::vector<std::string> words{"quorval"};
    std::string word;
    for (size_t i = 0; i < size && words.size() < 32; ++i) {
        if (data[i] == 0) {
            words.push_back(word);
            word.clear();
        } else {
            word += char(data[i]);
        }
    }
    if (words.size() < 32) words.push_back(word);
    std::vector<const char*> argv;
    for (const std::string& w : words) argv.push_back(w.c_str());
    CommandLine line;
    int outcome = parseCommandLine(int(argv.size()), argv.data(), &line, sink, sink);
    if (outcome == CommandLineRun) {
        // What the engine would take from it stays in range.
        const StartOptions& o = line.options;
        if (o.placement.width < 1 || o.placement.height < 1) __builtin_trap();
        if (o.ringName && !validRingName(o.ringName + 1)) __builtin_trap();
    }
    return 0;
}
