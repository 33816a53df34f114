// Program sources from the data folder: whatever the file holds (or is), the
// bounded reader and the kind detection refuse or accept it without reading
// past the bound. The engine here has no GL context, so nothing is compiled.
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "core/engine.h"
#include "lighting/programs.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static cEngine* engine = [] {
        auto* e = new cEngine();
        std::string dir = (std::filesystem::temp_directory_path() / ("quorval_fuzz_program_" + std::to_string(getpid())))
                              .string();
        std::filesystem::create_directories(dir);
        snprintf(e->dataDir, kPathSize, "%s/", dir.c_str());
        return e;
    }();
    const char* extension = size && data[0] & 1 ? "frag" : "vp";
    std::string path = std::string(engine->dataDir) + "p." + extension;
    FILE* f = fopen(path.c_str(), "wb");
    if (!f) return 0;
    fwrite(data, 1, size, f);
    fclose(f);
    if (data[0] & 1)
        loadGlslProgram(engine, "p");
    else
        loadArbProgram(engine, "p");
    std::remove(path.c_str());
    return 0;
}
