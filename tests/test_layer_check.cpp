// The include check that keeps dependencies running one way: it passes on the
// repository and names the file and include of every wrong-way include.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace fs = std::filesystem;

namespace {

// The result of one script run. A status of -1 means no exit code was obtained: the pipe failed to
// open, or the shell did not exit normally. No test expects -1, so both show up as failures.
struct CheckRun {
    int status = -1;
    std::string output;
};

CheckRun runCheck(const std::string& root) {
    // The source directory macro has to be a string literal, since it is joined to its neighbours
    // at compile time. Single quotes let both paths hold spaces, but not a single quote. 2>&1 puts
    // error messages into the captured output too.
    std::string command = "bash '" QUORVAL_SOURCE_DIR "/scripts/check-layers.sh' '" + root + "' 2>&1";
    CheckRun run;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return run;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) run.output.append(buffer, n);
    // pclose waits for the shell and returns a wait status, not an exit code: a script ending with
    // exit 1 gives 1 only after WEXITSTATUS.
    int raw = pclose(pipe);
    run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    return run;
}

// A scratch source tree: a few clean files of several layers, plus one file
// a case adds.
class ScratchTree {
public:
    ScratchTree() {
        // A writable array, because mkdtemp replaces the X's in place; on failure root_ stays
        // empty.
        char pattern[] = "/tmp/quorval-layers-XXXXXX";
        root_ = mkdtemp(pattern) ? pattern : "";
        write("platform/platform.cpp", "#include <SDL2/SDL.h>\n#include \"platform/platform.h\"\n");
        write("core/engine.cpp", "#include \"core/engine.h\"\n#include \"platform/platform.h\"\n");
        write("assets/mesh.cpp", "#include \"assets/mesh.h\"\n#include \"core/engine.h\"\n#include <vector>\n");
        write("scene/object.cpp", "#include \"scene/object.h\"\n#include \"assets/mesh.h\"\n#include \"lighting/programs.h\"\n");
        write("app/frame.cpp", "#include \"command/script.h\"\n#include \"effects/blur.h\"\n#include \"scene/object.h\"\n");
        write("tests/test_frame.cpp", "#include <unistd.h>\n#include \"app/frame.h\"\n");
    }
    ~ScratchTree() {
        // The error_code overload keeps a failed removal from throwing out of the destructor.
        std::error_code ignored;
        if (!root_.empty()) fs::remove_all(root_, ignored);
    }
    void write(const std::string& file, const std::string& text) {
        fs::create_directories(fs::path(root_) / fs::path(file).parent_path());
        // The temporary stream closes at the end of this statement, so the text is on disk before
        // the script reads it. An existing file is replaced.
        std::ofstream(fs::path(root_) / file) << text;
    }
    const std::string& root() const { return root_; }

private:
    std::string root_;
};

}  // namespace

TEST(LayerCheck, TheRepositoryPasses) {
    CheckRun run = runCheck(QUORVAL_SOURCE_DIR);
    EXPECT_EQ(run.status, 0) << run.output;
    // The message is required as well as status 0, so a script that ends early without checking
    // does not count as a pass.
    EXPECT_NE(run.output.find("layer check passed"), std::string::npos) << run.output;
}

TEST(LayerCheck, NamesEveryWrongWayIncludeAndLetsTheRestPass) {
    struct Case {
        const char* file;
        const char* text;
        int status;
        const char* named;  // what the output must hold on failure
    };
    // The number in each expected text is the line of the offending include, blank lines counted:
    // in assets/model_obj.cpp it follows one include and an empty line, hence 3.
    const Case cases[] = {
        {"core/camera.cpp", "#include \"core/camera.h\"\n#include \"scene/object.h\"\n", 1,
         "core/camera.cpp:2: #include \"scene/object.h\""},
        {"assets/model_obj.cpp", "#include \"assets/mesh.h\"\n\n#include \"scene/object.h\"\n", 1,
         "assets/model_obj.cpp:3: #include \"scene/object.h\""},
        {"command/dispatch.cpp", "#include \"app/engine_life.h\"\n", 1,
         "command/dispatch.cpp:1: #include \"app/engine_life.h\""},
        {"lighting/light.h", "#pragma once\n#include \"physics/body.h\"\n", 1,
         "lighting/light.h:2: #include \"physics/body.h\""},
        {"scene/window.cpp", "#include <SDL2/SDL.h>\n", 1, "scene/window.cpp:1: includes <SDL2/SDL.h>"},
        {"app/main.cpp", "#  include <unistd.h>\n", 1, "app/main.cpp:1: includes <unistd.h>"},
        // Peers of one layer, lower layers and the users of every layer pass.
        {"scene/object_draw.cpp", "#include \"lighting/light.h\"\n#include \"core/gl.h\"\n", 0, nullptr},
        {"effects/shadow.cpp", "#include \"physics/world.h\"\n#include \"scene/object.h\"\n", 0, nullptr},
        {"bench/bench_frame.cpp", "#include \"app/frame.h\"\n#include <SDL2/SDL.h>\n", 0, nullptr},
        {"fuzz/fuzz_obj.cpp", "#include \"assets/model_readers.h\"\n", 0, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        ScratchTree tree;
        ASSERT_FALSE(tree.root().empty());
        // Running before the case's file is added ties any later failure to that file alone; the
        // fresh tree keeps earlier cases out.
        CheckRun clean = runCheck(tree.root());
        ASSERT_EQ(clean.status, 0) << "the scratch tree alone is clean\n" << clean.output;
        tree.write(c.file, c.text);
        CheckRun run = runCheck(tree.root());
        EXPECT_EQ(run.status, c.status) << run.output;
        // Passing cases hold nullptr here, which find must not be given.
        if (c.named) {
            EXPECT_NE(run.output.find(c.named), std::string::npos) << run.output;
        }
    }
}
