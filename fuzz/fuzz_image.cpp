// Image decoding on arbitrary file contents: whatever the bytes, decodeImage
// either refuses them or hands back a consistent power-of-two image, and only
// after its own header checks. Seeds: gen_image_corpus (real PNG, JPEG, TGA,
// BMP and DDS files), written into the build's fuzz-corpus/image.
#include <FreeImage.h>

#include <cstdlib>

#include "assets/texture.h"

static bool powerOfTwoSide(int n) { return n >= 64 && n <= 4096 && (n & (n - 1)) == 0; }

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    FreeImage_Initialise(FALSE);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The name only matters where the content has no signature (TGA); the
    // last byte picks one, so every extension path is reached.
    static const char* const names[] = {"f.png", "f.jpg", "f.tga", "f.bmp", "f.dds", "f"};
    const char* name = names[size ? data[size - 1] % 6 : 0];
    Image image;
    // A small limit keeps every accepted image well within the fuzzer's memory.
    if (decodeImage(data, size, name, 1024, 0, &image)) {
        bool channelsOk = image.channels == 1 || image.channels == 3 || image.channels == 4;
        bool sizeOk = powerOfTwoSide(image.width) && powerOfTwoSide(image.height);
        size_t expected = size_t(image.width) * image.height * image.channels;
        if (!channelsOk || !sizeOk || image.pixels.size() != expected) abort();
    }
    return 0;
}
