// Compares where two frames show the background: prints the share of pixels
// whose class (background colour or not) differs between the two pictures,
// and each picture's background share. Used to check that two programs
// frame the same scene the same way.
// Usage: peer_compare A.png B.png R G B   (background colour, 0-255)
#include <FreeImage.h>

#include <cstdio>
#include <cstdlib>

static bool background(FIBITMAP* image, unsigned x, unsigned y, const int bg[3]) {
    RGBQUAD c;
    if (!FreeImage_GetPixelColor(image, x, y, &c)) return false;
    return abs(c.rgbRed - bg[0]) <= 6 && abs(c.rgbGreen - bg[1]) <= 6 && abs(c.rgbBlue - bg[2]) <= 6;
}

int main(int argc, char** argv) {
    if (argc != 6) {
        fprintf(stderr, "usage: peer_compare A.png B.png R G B\n");
        return 2;
    }
    const int bg[3] = {atoi(argv[3]), atoi(argv[4]), atoi(argv[5])};
    FreeImage_Initialise();
    FIBITMAP* loaded[2] = {nullptr, nullptr};
    for (int k = 0; k < 2; ++k) {
        FIBITMAP* raw = FreeImage_Load(FreeImage_GetFileType(argv[1 + k], 0), argv[1 + k], 0);
        loaded[k] = raw ? FreeImage_ConvertTo24Bits(raw) : nullptr;
        if (raw) FreeImage_Unload(raw);
        if (!loaded[k]) {
            fprintf(stderr, "peer_compare: cannot read %s\n", argv[1 + k]);
            return 1;
        }
    }
    const unsigned w = FreeImage_GetWidth(loaded[0]), h = FreeImage_GetHeight(loaded[0]);
    if (w != FreeImage_GetWidth(loaded[1]) || h != FreeImage_GetHeight(loaded[1])) {
        fprintf(stderr, "peer_compare: the pictures differ in size\n");
        return 1;
    }
    unsigned long differ = 0, bgA = 0, bgB = 0;
    for (unsigned y = 0; y < h; ++y)
        for (unsigned x = 0; x < w; ++x) {
            const bool a = background(loaded[0], x, y, bg), b = background(loaded[1], x, y, bg);
            differ += a != b, bgA += a, bgB += b;
        }
    const double n = double(w) * h;
    printf("%.4f %.4f %.4f\n", differ / n, bgA / n, bgB / n);
    FreeImage_Unload(loaded[0]);
    FreeImage_Unload(loaded[1]);
    FreeImage_DeInitialise();
    return 0;
}
