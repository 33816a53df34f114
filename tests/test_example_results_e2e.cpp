// Every example script against a freshly started program: each command that
// a "# -> N" line above it annotates answers N. The scripts name texture and
// object slots by number, so a slot that moved (another load before it, a
// record cleanup no longer frees) leaves a script drawing with the wrong
// texture while it still runs to its end.
#include <dirent.h>

#include <algorithm>
#include <fstream>
#include <sstream>

#include "demo_program.h"

using namespace demotest;

namespace {

const std::string kExamples = std::string(QUORVAL_SOURCE_DIR) + "/tools/examples/";

std::vector<std::string> exampleScripts() {
    std::vector<std::string> names;
    if (DIR* d = opendir(kExamples.c_str())) {
        while (dirent* entry = readdir(d)) {
            std::string n = entry->d_name;
            if (n.size() > 4 && n.compare(n.size() - 4, 4, ".txt") == 0) names.push_back(n);
        }
        closedir(d);
    }
    std::sort(names.begin(), names.end());
    return names;
}

struct Annotation {
    size_t command;  // the command's place among the script's commands, from 0
    std::string result;
    std::string text;
};

// quorvalctl prints one result a command: every line that is not blank, a
// comment or a sleep.
std::vector<Annotation> annotations(const std::string& path, size_t* commands) {
    std::ifstream in(path);
    std::vector<Annotation> out;
    std::string line, pending;
    *commands = 0;
    while (std::getline(in, line)) {
        size_t start = line.find_first_not_of(" \t");
        if (start == std::string::npos) continue;
        if (line.compare(start, 5, "# -> ") == 0) {
            std::istringstream words(line.substr(start + 5));
            words >> pending;
        } else if (line[start] != '#' && line.compare(start, 6, "sleep ") != 0) {
            if (!pending.empty()) out.push_back({*commands, pending, line.substr(start)});
            pending.clear();
            ++*commands;
        }
    }
    return out;
}

class ExampleResults : public DemoProgram, public ::testing::WithParamInterface<std::string> {};

TEST_P(ExampleResults, RunsToItsEndAndEveryNotedResultHolds) {
    if (!getenv("DISPLAY")) GTEST_SKIP() << "needs a display (Xvfb)";
    const std::string script = kExamples + GetParam();
    size_t commands = 0;
    std::vector<Annotation> notes = annotations(script, &commands);
    launch();
    ASSERT_TRUE(waitUntilAnswering()) << "the program never answered on its ring";

    std::string out = "/tmp/quorval-e2e-results-" + std::to_string(getpid()) + ".txt";
    std::string command = "QUORVAL_RING=" + ring + " '" + kBin + "/quorvalctl' --timeout 60000 -f '" + script +
                          "' >'" + out + "' 2>/dev/null";
    int status = system(command.c_str());
    std::ifstream in(out);
    std::vector<std::string> results;
    for (std::string line; std::getline(in, line);) results.push_back(line);
    remove(out.c_str());
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the script ran to its end";
    ASSERT_EQ(results.size(), commands) << "one result a command";
    for (const Annotation& a : notes)
        EXPECT_EQ(results[a.command], a.result) << "command " << a.command + 1 << ": " << a.text;
    EXPECT_EQ(ctl("scene stop"), 0);
    EXPECT_EQ(waitForExit(20), 0);
}

INSTANTIATE_TEST_SUITE_P(Examples, ExampleResults, ::testing::ValuesIn(exampleScripts()),
                         [](const ::testing::TestParamInfo<std::string>& info) {
                             std::string name = info.param.substr(0, info.param.size() - 4);
                             for (char& c : name)
                                 if (!isalnum(static_cast<unsigned char>(c))) c = '_';
                             return name;
                         });

}  // namespace
