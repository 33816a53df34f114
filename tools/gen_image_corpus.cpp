// Writes small real images of every format the engine decodes (PNG, JPEG,
// TGA raw and run-length, BMP true-colour and paletted, DDS DXT1/DXT5 and
// uncompressed) into a folder: the seed corpus of the image fuzz target.
//   gen_image_corpus FOLDER
#include <FreeImage.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

// Red rises from left to right, green with the scan line, and blue alternates like a chessboard. w
// and h must be at least 2 because of the divisions, and bpp 24 or 32. The caller unloads the
// bitmap.
static FIBITMAP* pattern(int w, int h, int bpp) {
    FIBITMAP* dib = FreeImage_Allocate(w, h, bpp);
    for (int y = 0; y < h; ++y) {
        BYTE* row = FreeImage_GetScanLine(dib, y);
        for (int x = 0; x < w; ++x) {
            BYTE* p = row + x * (bpp / 8);
            p[FI_RGBA_RED] = BYTE(x * 255 / (w - 1));
            p[FI_RGBA_GREEN] = BYTE(y * 255 / (h - 1));
            p[FI_RGBA_BLUE] = BYTE((x + y) & 1 ? 200 : 40);
            // Stays within a byte up to x = 31; the 8-pixel image runs from 255 down to 199.
            if (bpp == 32) p[FI_RGBA_ALPHA] = BYTE(255 - x * 8);
        }
    }
    return dib;
}

static bool save(FREE_IMAGE_FORMAT fif, FIBITMAP* dib, const std::string& path, int flags = 0) {
    bool ok = FreeImage_Save(fif, dib, path.c_str(), flags) != 0;
    if (!ok) fprintf(stderr, "gen_image_corpus: %s not written\n", path.c_str());
    return ok;
}

// Overwrites four existing bytes, low byte first; at + 4 must not exceed the size of b.
static void put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + size_t(i)] = uint8_t(v >> (8 * i));
}

// A DDS surface by hand (FreeImage reads DDS but does not write it).
static bool writeDds(const std::string& path, uint32_t side, const char* fourCc, uint32_t bits) {
    // The 4-byte magic plus the 124-byte header. Offsets below count from the start of the file,
    // so they are 4 higher than within the header.
    std::vector<uint8_t> b(128, 0);
    b[0] = 'D', b[1] = 'D', b[2] = 'S', b[3] = ' ';
    put32(b, 4, 124);
    // Marks caps, height, width and pixel format as present.
    put32(b, 8, 0x1007);
    put32(b, 12, side);
    put32(b, 16, side);
    put32(b, 76, 32);
    put32(b, 108, 0x1000);
    size_t bytes = 0;
    if (fourCc) {
        put32(b, 80, 0x4);
        for (int i = 0; i < 4; ++i) b[84 + size_t(i)] = uint8_t(fourCc[i]);
        // Blocks cover 4x4 pixels, rounded up: side 8 gives 4 blocks, so 32 bytes for DXT1 and 64
        // for DXT5.
        size_t blocks = size_t((side + 3) / 4) * ((side + 3) / 4);
        bytes = blocks * (fourCc[3] == '1' ? 8 : 16);
    } else {
        put32(b, 80, 0x41);  // RGB with alpha
        put32(b, 88, bits);
        // Masks for red, green, blue and alpha; in the file a pixel's bytes run blue, green, red,
        // alpha.
        put32(b, 92, 0x00ff0000);
        put32(b, 96, 0x0000ff00);
        put32(b, 100, 0x000000ff);
        put32(b, 104, 0xff000000);
        bytes = size_t(side) * side * (bits / 8);
    }
    // Filler that is the same on each run: 11, 48, 85 and so on, wrapping at 256.
    for (size_t i = 0; i < bytes; ++i) b.push_back(uint8_t(i * 37 + 11));
    FILE* f = fopen(path.c_str(), "wb");
    if (!f) return false;
    bool ok = fwrite(b.data(), 1, b.size(), f) == b.size();
    return fclose(f) == 0 && ok;
}

int main(int argc, char** argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: gen_image_corpus FOLDER\n");
        return 2;
    }
    std::string dir = std::string(argv[1]) + "/";
    FreeImage_Initialise(FALSE);
    FIBITMAP* rgb = pattern(16, 8, 24);
    FIBITMAP* rgba = pattern(8, 8, 32);
    // Gives an 8-bit paletted copy with 16 colours, the depth that run-length BMP needs.
    FIBITMAP* palette = FreeImage_ColorQuantizeEx(rgb, FIQ_NNQUANT, 16);
    // The chain stops at the first failure; files already written stay in the folder. JPEG gets
    // the 24-bit image, as it holds no alpha.
    bool ok = save(FIF_PNG, rgb, dir + "rgb.png") && save(FIF_PNG, rgba, dir + "rgba.png") &&
              save(FIF_PNG, palette, dir + "palette.png") &&
              save(FIF_JPEG, rgb, dir + "baseline.jpg", JPEG_QUALITYNORMAL) &&
              save(FIF_JPEG, rgb, dir + "progressive.jpg", JPEG_PROGRESSIVE) &&
              save(FIF_TARGA, rgb, dir + "raw.tga") && save(FIF_TARGA, rgba, dir + "rle.tga", TARGA_SAVE_RLE) &&
              save(FIF_BMP, rgb, dir + "rgb.bmp") && save(FIF_BMP, palette, dir + "rle8.bmp", BMP_SAVE_RLE) &&
              writeDds(dir + "dxt1.dds", 8, "DXT1", 0) && writeDds(dir + "dxt5.dds", 8, "DXT5", 0) &&
              writeDds(dir + "argb.dds", 4, nullptr, 32);
    // The quantized image is a separate bitmap, so it needs its own unload.
    FreeImage_Unload(palette);
    FreeImage_Unload(rgba);
    FreeImage_Unload(rgb);
    FreeImage_DeInitialise();
    return ok ? 0 : 1;
}
