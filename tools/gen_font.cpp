// Renders the printable ASCII characters of a TrueType font into the square
// atlas "font.png" (white, coverage in alpha) and writes the glyph file
// "font.fnt" beside it: a 4-byte header, then blocks of type (1 byte), size
// (32-bit little-endian, counting its own 4 bytes) and payload. Block 4 holds
// 18-byte glyph records, block 5 6-byte kerning records.
// Usage: gen_font <font.ttf> <folder>
#include <FreeImage.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

// Glyph positions and sizes are stored as 16-bit values, and one byte per texel is held in memory,
// kAtlas * kAtlas in all.
constexpr int kAtlas = 512;     // square: the text drawing divides both axes by the height
constexpr int kPixelSize = 40;  // at the statistics scale of 0.6 this reads like a 24 px font
constexpr int kPadding = 2;     // keeps mipmaps of neighbouring glyphs apart

// One packed character. x and y are the bitmap's top-left texel in the atlas, yOffset runs down
// from the top of the text line, and advance is in whole pixels. The offsets are signed because a
// bitmap may start left of the pen or above the ascent.
struct GlyphOut {
    uint16_t id, x, y, width, height;
    int16_t xOffset, yOffset, advance;
};

struct Bytes {
    std::vector<uint8_t> data;
    void u8(int v) { data.push_back(uint8_t(v)); }
    // Keeps the low 16 bits, low byte first, so a negative value goes out in two's complement: -3
    // becomes FD FF.
    void u16(int v) { u8(v & 0xff), u8((v >> 8) & 0xff); }
    void u32(uint32_t v) { u16(int(v & 0xffff)), u16(int(v >> 16)); }
    // Ten payload bytes give a size field of 14 and 15 bytes in the file, as the type byte is not
    // counted.
    void block(int type, const Bytes& payload) {
        u8(type);
        u32(uint32_t(payload.data.size() + 4));
        data.insert(data.end(), payload.data.begin(), payload.data.end());
    }
};

static bool savePng(const std::string& path, const std::vector<uint8_t>& alpha) {
    FIBITMAP* bitmap = FreeImage_Allocate(kAtlas, kAtlas, 32);
    if (!bitmap) return false;
    for (int y = 0; y < kAtlas; ++y) {
        // FreeImage rows run bottom-up; the atlas is laid out top-down.
        uint8_t* row = FreeImage_GetScanLine(bitmap, kAtlas - 1 - y);
        for (int x = 0; x < kAtlas; ++x) {
            uint8_t* p = row + x * 4;
            // Uncovered texels are white too, so filtering at a glyph's edge changes only alpha
            // and brings in no dark fringe.
            p[FI_RGBA_RED] = p[FI_RGBA_GREEN] = p[FI_RGBA_BLUE] = 255;
            p[FI_RGBA_ALPHA] = alpha[size_t(y) * kAtlas + x];
        }
    }
    bool ok = FreeImage_Save(FIF_PNG, bitmap, path.c_str(), PNG_Z_BEST_COMPRESSION) != 0;
    FreeImage_Unload(bitmap);
    return ok;
}

static bool writeFnt(const std::string& path, FT_Face face, const std::vector<GlyphOut>& glyphs, int lineHeight,
                     int base) {
    Bytes info, common, pages, chars, kerning;
    info.u16(kPixelSize);
    // FreeType may leave family_name null; the name is then just the terminating zero.
    for (const char* c = face->family_name; c && *c; ++c) info.u8(*c);
    info.u8(0);
    common.u16(lineHeight), common.u16(base), common.u16(kAtlas), common.u16(kAtlas), common.u16(1);
    for (const char* c = "font.png"; *c; ++c) pages.u8(*c);
    pages.u8(0);
    for (const GlyphOut& g : glyphs) {
        chars.u16(g.id), chars.u16(g.x), chars.u16(g.y), chars.u16(g.width), chars.u16(g.height);
        chars.u16(g.xOffset), chars.u16(g.yOffset), chars.u16(g.advance);
        chars.u8(0), chars.u8(15);  // page, channel
    }
    if (FT_HAS_KERNING(face))
        for (const GlyphOut& a : glyphs)
            for (const GlyphOut& b : glyphs) {
                FT_Vector k;
                FT_UInt ia = FT_Get_Char_Index(face, a.id), ib = FT_Get_Char_Index(face, b.id);
                if (FT_Get_Kerning(face, ia, ib, FT_KERNING_DEFAULT, &k) != 0) continue;
                // Kerning comes in 1/64 pixel at the size set on the face: -64 becomes -1. Pairs
                // that come to zero are left out.
                int amount = int(k.x >> 6);
                if (amount == 0) continue;
                kerning.u16(a.id), kerning.u16(b.id), kerning.u16(amount);
            }

    Bytes file;
    for (const char* c = "QFN"; *c; ++c) file.u8(*c);
    file.u8(1);
    file.block(1, info);
    file.block(2, common);
    file.block(3, pages);
    file.block(4, chars);
    if (!kerning.data.empty()) file.block(5, kerning);
    FILE* f = fopen(path.c_str(), "wb");
    if (!f) return false;
    bool ok = fwrite(file.data.data(), 1, file.data.size(), f) == file.data.size();
    // fclose runs first, so the file is closed even after a short write, and an error while
    // flushing also counts as failure.
    return fclose(f) == 0 && ok;
}

int main(int argc, char** argv) {
    if (argc != 3) {
        fprintf(stderr, "usage: gen_font <font.ttf> <folder>\n");
        return 2;
    }
    std::string dir = std::string(argv[2]) + "/";
    FT_Library library;
    FT_Face face;
    // The order matters: each call needs what the one before it set up, and || stops at the first
    // failure. Width 0 means the same as the height.
    if (FT_Init_FreeType(&library) != 0 || FT_New_Face(library, argv[1], 0, &face) != 0 ||
        FT_Set_Pixel_Sizes(face, 0, kPixelSize) != 0) {
        fprintf(stderr, "gen_font: cannot read %s\n", argv[1]);
        return 1;
    }
    // Metrics are in 1/64 pixel: 2432 becomes 38. The ascent serves as the base line and as the
    // origin of each yOffset.
    int ascent = int(face->size->metrics.ascender >> 6);
    int lineHeight = int(face->size->metrics.height >> 6);

    std::vector<uint8_t> alpha(size_t(kAtlas) * kAtlas, 0);
    std::vector<GlyphOut> glyphs;
    int penX = kPadding, penY = kPadding, rowHeight = 0;
    for (int c = 32; c < 127; ++c) {
        // A character the font lacks still loads, as glyph 0. The next load overwrites the slot,
        // so bitmap and metrics are copied out within this pass.
        if (FT_Load_Char(face, FT_ULong(c), FT_LOAD_RENDER) != 0) continue;
        FT_GlyphSlot slot = face->glyph;
        const FT_Bitmap& bm = slot->bitmap;
        int w = int(bm.width), h = int(bm.rows);
        // Starts a new row below the tallest glyph of this one. At penX 480 a width of 30 just
        // fits (480 + 30 + 2 = 512), while 31 wraps.
        if (penX + w + kPadding > kAtlas) penX = kPadding, penY += rowHeight + kPadding, rowHeight = 0;
        // Must come after the wrap and before the copy, since it keeps the rows written below
        // inside alpha.
        if (penY + h + kPadding > kAtlas) {
            fprintf(stderr, "gen_font: atlas too small\n");
            return 1;
        }
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) alpha[size_t(penY + y) * kAtlas + penX + x] = bm.buffer[y * bm.pitch + x];
        // A blank such as the space has an empty bitmap but still needs a record for its advance.
        // bitmap_top counts up from the baseline: ascent 38 and top 29 give yOffset 9.
        glyphs.push_back({uint16_t(c), uint16_t(penX), uint16_t(penY), uint16_t(w), uint16_t(h),
                          int16_t(slot->bitmap_left), int16_t(ascent - slot->bitmap_top),
                          int16_t(slot->advance.x >> 6)});
        penX += w + kPadding;
        if (h > rowHeight) rowHeight = h;
    }

    FreeImage_Initialise(FALSE);
    // writeFnt still asks the face for kerning, so the face is released only afterwards. If the
    // PNG fails, no glyph file is written.
    bool ok = savePng(dir + "font.png", alpha) && writeFnt(dir + "font.fnt", face, glyphs, lineHeight, ascent);
    FreeImage_DeInitialise();
    FT_Done_Face(face);
    FT_Done_FreeType(library);
    if (!ok) fprintf(stderr, "gen_font: cannot write into %s\n", argv[2]);
    return ok ? 0 : 1;
}
