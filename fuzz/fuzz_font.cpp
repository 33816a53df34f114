// The glyph file reader must survive any bytes: unknown blocks, sizes that
// overrun the data, sizes below the size field itself.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "interaction/font.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<Glyph> glyphs;
    std::vector<KerningPair> kerning;
    parseFontDescription(data, size, glyphs, kerning);
    // Every record read must have come from inside the data.
    if (glyphs.size() * 18 + kerning.size() * 6 > size) __builtin_trap();
    return 0;
}
