// Image decoding on arbitrary file contents: whatever the bytes, loadImage
// either refuses them or hands back a consistent power-of-two image.
#include <FreeImage.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>

#include "assets/texture.h"
#include "core/engine.h"

static std::string scratchPath() {
    static std::string path =
        (std::filesystem::temp_directory_path() / ("quorval_fuzz_image_" + std::to_string(std::random_device{}())))
            .string();
    return path;
}

static bool powerOfTwoSide(int n) { return n >= 64 && n <= 4096 && (n & (n - 1)) == 0; }

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    FreeImage_Initialise(FALSE);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static cEngine* engine = new cEngine();
    std::string path = scratchPath();
    FILE* f = fopen(path.c_str(), "wb");
    if (!f) return 0;
    fwrite(data, 1, size, f);
    fclose(f);

    Image image;
    if (loadImage(engine, path.c_str(), &image)) {
        bool channelsOk = image.channels == 1 || image.channels == 3 || image.channels == 4;
        bool sizeOk = powerOfTwoSide(image.width) && powerOfTwoSide(image.height);
        size_t expected = size_t(image.width) * image.height * image.channels;
        if (!channelsOk || !sizeOk || image.pixels.size() != expected) abort();
    }
    remove(path.c_str());
    return 0;
}
