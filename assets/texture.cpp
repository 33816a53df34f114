/*
 * Loads images into a fixed table of texture records and uploads them to OpenGL. A name is first
 * looked up in the table; on a miss the file is found, read under a bound, checked from its
 * header, decoded by FreeImage, brought to 8, 24 or 32 bits and a power-of-two size, then uploaded
 * and recorded. Callers keep the record's index as their handle, and the loading functions return
 * 0 for failure. The engine's filter mode, flags and size cap steer the upload, so they must be
 * set before a texture is created.
 */
#include "assets/texture.h"

#include <FreeImage.h>

#include <climits>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "assets/case_lookup.h"
#include "core/engine.h"
#include "core/gl.h"
#include "platform/files.h"
#include "platform/platform.h"

// ---- Record helpers ----

static bool makeContextCurrent(cEngine* e) {
    // The creating functions call this before other GL work, because a new GL name belongs to
    // whichever context is current.
    if (!e || !e->glContext) return false;
    platform::makeCurrent(e->deviceContext, e->glContext);
    return true;
}

// Index 0 means "no texture" to every material slot, so record 0 is never
// handed out: a texture stored there would be silently dropped.
static int firstFreeRecord(const cEngine* e) {
    // The loaded flag alone decides whether a record is free; -1 means the table is full.
    for (int i = 1; i < kTextureSlots; ++i)
        if (!e->textures[i].loaded) return i;
    return -1;
}

// Forgets the GL name without deleting it, so the GL texture has to be released first or it stays
// allocated with nothing pointing to it.
static void clearRecord(TextureRecord& t) {
    t.name[0] = 0;
    t.channels = 0;
    t.loaded = 0;
    t.clearRim = 0;
    t.glName = 0;
    t.height = 0;
    t.width = 0;
}

// Leaves glName alone, which the creators fill before the upload, and resets clearRim, so the
// result of rimClear has to be stored after this call. A long name would be cut here, which is why
// callers taking names from outside check the length first.
static void storeRecord(TextureRecord& t, const char* name, int channels, int width, int height) {
    snprintf(t.name, sizeof t.name, "%s", name);
    t.channels = uint8_t(channels);
    t.loaded = 1;
    t.clearRim = 0;
    t.width = int16_t(width);
    t.height = int16_t(height);
}

static int formatForChannels(int channels) {
    if (channels == 1) return GL_LUMINANCE;
    if (channels == 4) return GL_RGBA;
    return GL_RGB;
}

// A name that can be loaded: safe, and short enough to be stored whole (a
// cut name would never be found again and could open another file).
static bool usableName(const cEngine* e, const char* name) {
    if (!staysInDataFolder(name)) return false;
    size_t length = strlen(name);
    // Strict comparisons leave room for the terminating zero, both in the record's name and in the
    // joined path.
    return length < sizeof(TextureRecord::name) && strlen(e->dataDir) + length < size_t(kPathSize);
}

// The scan includes record 0, which recreateRenderTexture can fill by index although
// firstFreeRecord does not give it out. With two equal names the lower index wins, and the pairs
// of loadEmbossTexture depend on that.
int findTexture(cEngine* e, const char* name) {
    if (!e || !name) return -1;
    for (int i = 0; i < kTextureSlots; ++i)
        if (e->textures[i].loaded && strcmp(e->textures[i].name, name) == 0) return i;
    return -1;
}

// An index out of range is ignored, and a free record with glName 0 just gets cleared again.
// Without a GL context the record is still emptied.
void deleteTexture(cEngine* e, int index) {
    if (!e || index < 0 || index >= kTextureSlots) return;
    TextureRecord& t = e->textures[index];
    // A render texture whose rebuild failed keeps a GL name without being loaded; free it too.
    if (t.glName != 0 && e->glContext) glDeleteTextures(1, &t.glName);
    clearRecord(t);
}

void clearTextures(cEngine* e) {
    for (int i = 0; i < kTextureSlots; ++i) deleteTexture(e, i);
}

// Exchanges which name leads to which image: the GL name, size and clearRim stay put. After
// swapping "a" in record 3 with "b" in record 5, findTexture("a") gives 5, whose pixels were
// loaded as "b". Anything that holds an index keeps its picture.
void swapTextureNames(cEngine* e, int a, int b) {
    if (!e || a < 0 || b < 0 || a >= kTextureSlots || b >= kTextureSlots) return;
    TextureRecord& ta = e->textures[a];
    TextureRecord& tb = e->textures[b];
    if (!ta.loaded || !tb.loaded) return;
    char name[sizeof ta.name];
    memcpy(name, ta.name, sizeof name);
    memcpy(ta.name, tb.name, sizeof name);
    memcpy(tb.name, name, sizeof name);
    uint8_t channels = ta.channels;
    ta.channels = tb.channels;
    tb.channels = channels;
}

// Both flags are cleared and then set as the mode implies, so the three agree; a leftover flag
// would make normaliseFilterMode change the mode at the next upload. A mode outside 0 to 6 becomes
// 2.
void setFilterMode(cEngine* e, int mode) {
    if (!e) return;
    e->anisotropic = 0;
    e->trilinear = 0;
    switch (mode) {
    case 0: e->filterMode = 0; break;
    case 1: e->filterMode = 1; break;
    case 3: e->filterMode = 3; e->anisotropic = 1; break;
    case 4: e->filterMode = 4; e->anisotropic = 1; break;
    case 5: e->filterMode = 5; e->trilinear = 1; break;
    case 6: e->filterMode = 6; e->anisotropic = 1; e->trilinear = 1; break;
    default: e->filterMode = 2; break;
    }
}

// ---- Sizes ----

int floorPowerOfTwo(int n) {
    // Rounds down, within 64 to 4096: 1000 gives 512, 40 is raised to 64 and 9000 ends at 4096.
    int size = 64;
    while (size < 4096 && size * 2 <= n) size *= 2;
    return size;
}

// Rounds up, unlike floorPowerOfTwo: 700 becomes 1024. Above 4096 it fails and leaves *size as it
// was. When the driver's limit is below the rounded size it fails too, but writes that limit into
// *size. A limit of 0 counts as no answer from the driver.
bool fitRenderSize(int* size) {
    int rounded = 64;
    while (rounded < *size && rounded < 4096) rounded *= 2;
    if (rounded < *size) return false;
    *size = rounded;
    GLint maxSize = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxSize);
    if (maxSize > 0 && maxSize < rounded) {
        *size = maxSize;
        return false;
    }
    return true;
}

// ---- Image decoding ----
//
// Image files come from outside, so decoding keeps to these rules:
// - bytes come through the bounded reader (regular files inside the data
//   folder, at most kMaxImageFileBytes), and FreeImage decodes from memory;
// - only the formats a scene needs reach a decoder (kDecodedFormats),
//   whatever the file's name says: the type comes from the content, the name
//   only when the content does not tell (TGA has no signature);
// - the header is read here first, and a size above the driver's texture
//   limit, or more pixels than the file's bytes could hold, is refused before
//   any pixel is decoded;
// - damage the decoder reports goes to the debug output; a file whose
//   damage the decoder cannot see (pixel data cut short) is refused.

namespace {
// With bitmaps held in a Dib, a conversion step can assign its result over the old one and the old
// bitmap is freed at once.
struct DibDeleter {
    void operator()(FIBITMAP* dib) const { FreeImage_Unload(dib); }
};
using Dib = std::unique_ptr<FIBITMAP, DibDeleter>;

struct MemoryDeleter {
    void operator()(FIMEMORY* m) const { FreeImage_CloseMemory(m); }
};
using Memory = std::unique_ptr<FIMEMORY, MemoryDeleter>;

// Decoders with a short, well-tested history that cover what scenes use.
const FREE_IMAGE_FORMAT kDecodedFormats[] = {FIF_PNG, FIF_JPEG, FIF_TARGA, FIF_BMP, FIF_DDS};

// A bounded view of the file's bytes. The functions le and be do not check the range, so has must
// be asked first. They read up to four bytes: 34 12 gives 0x1234 through le and 0x3412 through be.
struct Reader {
    const uint8_t* d;
    size_t n;
    // Subtracts instead of adding, because at + count could wrap round for a huge count computed
    // from the file and then pass.
    bool has(size_t at, size_t count) const { return at <= n && count <= n - at; }
    uint32_t le(size_t at, int bytes) const {
        uint32_t v = 0;
        for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | d[at + size_t(i)];
        return v;
    }
    uint32_t be(size_t at, int bytes) const {
        uint32_t v = 0;
        for (int i = 0; i < bytes; ++i) v = (v << 8) | d[at + size_t(i)];
        return v;
    }
};

// Sides are kept in 64 bits so that products such as width x height do not wrap at 32.
struct Header {
    uint64_t width = 0;
    uint64_t height = 0;
};

// Deflate packs at most 1032 bytes into one, so a PNG shorter than its
// pixels / 1032 cannot hold them.
bool pngHeader(const Reader& r, Header* h, const char** why) {
    static const uint8_t signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    // 29 bytes reach from the signature over the chunk's length and type to the end of IHDR's 13
    // data bytes, which covers the fixed offsets used below.
    if (!r.has(0, 29) || memcmp(r.d, signature, 8) != 0 || memcmp(r.d + 12, "IHDR", 4) != 0) return false;
    h->width = r.be(16, 4);
    h->height = r.be(20, 4);
    // Samples per pixel by colour type; a palette image (3) stores one index. The zeros at 1 and 5
    // mark types that PNG does not define.
    static const int samplesOf[7] = {1, 0, 3, 1, 2, 0, 4};
    unsigned depth = r.d[24], colourType = r.d[25];
    int samples = colourType < 7 ? samplesOf[colourType] : 0;
    if (samples == 0 || depth == 0 || depth > 16) return false;
    // A 4096 x 4096 RGBA image at 8 bits has rows of 16384 bytes, 67108864 in all, so a file under
    // 65027 bytes is refused. The filter byte before each row is not counted, which makes the test
    // slightly milder.
    uint64_t rowBytes = (h->width * samples * depth + 7) / 8;
    if (h->width > 0 && h->height > 0 && rowBytes * h->height / 1032 > r.n) *why = "more pixels than its bytes can hold";
    return true;
}

// The range c0 to cf also holds three markers that start no frame: c4 (Huffman tables), c8
// (reserved) and cc (arithmetic coding conditions).
bool isSof(uint8_t marker) {
    return marker >= 0xc0 && marker <= 0xcf && marker != 0xc4 && marker != 0xc8 && marker != 0xcc;
}

// The first start-of-frame segment gives the size. A sequential JPEG spends
// at least two bits on every 8 x 8 block of its first component (the
// shortest DC and end-of-block codes): fewer bytes cannot hold the pixels.
bool jpegHeader(const Reader& r, Header* h, const char** why) {
    if (!r.has(0, 4) || r.d[0] != 0xff || r.d[1] != 0xd8) return false;
    size_t at = 2;
    // Walks from marker to marker; a turn needs the two marker bytes and a two-byte length, and
    // running out of bytes means no frame was found.
    while (r.has(at, 4)) {
        if (r.d[at] != 0xff) return false;
        uint8_t marker = r.d[at + 1];
        if (marker == 0xff) {  // fill byte
            ++at;
            continue;
        }
        // These markers stand alone. Reading a length after one would take the next marker's bytes
        // for a distance and lose the chain.
        if (marker == 0xd8 || marker == 0x01 || (marker >= 0xd0 && marker <= 0xd7)) {
            at += 2;
            continue;
        }
        // The length counts its own two bytes, so less than 2 is invalid. A length of 16 moves on
        // by 18, marker included.
        uint32_t length = r.be(at + 2, 2);
        if (length < 2) return false;
        if (isSof(marker)) {
            if (!r.has(at + 4, 5)) return false;
            // The byte at at + 4 is the sample precision, and height is stored before width.
            h->height = r.be(at + 5, 2);
            h->width = r.be(at + 7, 2);
            bool sequential = marker == 0xc0 || marker == 0xc1;
            // At two bits a block, four blocks fit a byte: 4096 x 4096 has 262144 blocks and needs
            // 65536 bytes. Progressive frames can code runs of empty blocks together, so the bound
            // is not applied to them.
            uint64_t blocks = ((h->width + 7) / 8) * ((h->height + 7) / 8);
            if (sequential && blocks / 4 > r.n) *why = "more pixels than its bytes can hold";
            return true;
        }
        if (marker == 0xd9 || marker == 0xda) return false;  // no frame before the scan
        at += 2 + length;
    }
    return false;
}

// Run-length packets must cover every pixel within the file.
bool tgaRunsComplete(const Reader& r, size_t at, uint64_t pixels, unsigned pixelBytes) {
    uint64_t covered = 0;
    // A packet covers at least one pixel and takes at least two bytes, so the loop ends with the
    // file at the latest, however many pixels the header claims.
    while (covered < pixels) {
        if (!r.has(at, 1)) return false;
        uint8_t packet = r.d[at++];
        // The low seven bits hold the count less one and the top bit marks a run: 0x83 is four
        // pixels from one stored value, 0x03 is four stored pixels, 12 bytes at 24 bits.
        uint64_t count = (packet & 0x7f) + 1u;
        uint64_t bytes = (packet & 0x80) ? pixelBytes : count * pixelBytes;
        if (!r.has(at, size_t(bytes))) return false;
        at += size_t(bytes);
        covered += count;
    }
    return true;
}

bool tgaHeader(const Reader& r, Header* h, const char** why) {
    if (!r.has(0, 18)) return false;
    unsigned idLength = r.d[0], mapType = r.d[1], type = r.d[2];
    unsigned mapLength = r.le(5, 2), mapBits = r.d[7], bits = r.d[16];
    bool rle = type == 9 || type == 10 || type == 11;
    // Without a signature, the field values are the test. Types 1, 2 and 3 are palette, colour and
    // grey images; 9, 10 and 11 are the same with run-length packing.
    if (mapType > 1 || !(type == 1 || type == 2 || type == 3 || rle)) return false;
    if (bits != 8 && bits != 15 && bits != 16 && bits != 24 && bits != 32) return false;
    h->width = r.le(12, 2);
    h->height = r.le(14, 2);
    // Pixels start after the 18 header bytes, the id text and the palette, whose entries round up
    // to whole bytes: 256 entries of 24 bits and no id put them at 18 + 768 = 786.
    size_t at = 18 + idLength + (mapType ? size_t(mapLength) * ((mapBits + 7) / 8) : 0);
    unsigned pixelBytes = (bits + 7) / 8;
    uint64_t pixels = h->width * h->height;
    bool complete = rle ? tgaRunsComplete(r, at, pixels, pixelBytes) : r.has(at, size_t(pixels * pixelBytes));
    if (!complete && !*why) *why = "pixel data cut short";
    return true;
}

bool bmpHeader(const Reader& r, Header* h, const char** why) {
    if (!r.has(0, 26) || r.d[0] != 'B' || r.d[1] != 'M') return false;
    uint32_t offset = r.le(10, 4), infoSize = r.le(14, 4);
    uint32_t bits = 0, compression = 0;
    // The 12-byte info header is the old form with 16-bit sides; other sizes must at least reach
    // the 40-byte layout read below.
    if (infoSize == 12) {
        h->width = r.le(18, 2);
        h->height = r.le(20, 2);
        bits = r.le(24, 2);
    } else {
        if (infoSize < 40 || !r.has(0, 34)) return false;
        int32_t w = int32_t(r.le(18, 4)), hh = int32_t(r.le(22, 4));
        // A negative height marks rows stored top-down and is turned positive below; width has no
        // such meaning and must be above zero.
        if (w <= 0 || hh == INT32_MIN) return false;
        h->width = uint64_t(w);
        h->height = uint64_t(hh < 0 ? -int64_t(hh) : int64_t(hh));
        bits = r.le(28, 2);
        compression = r.le(30, 4);
    }
    if (bits == 0 || bits > 32) return false;
    // Run-length rows have no fixed size; uncompressed ones must all be there.
    if (compression == 0 || compression == 3) {
        // Rows are padded to four bytes: 5 pixels of 24 bits are 120 bits, rounded up to 128, or
        // 16 bytes. Compression 3 adds colour masks but leaves the rows the same size.
        uint64_t stride = (h->width * bits + 31) / 32 * 4;
        if (!r.has(offset, size_t(stride * h->height))) *why = "pixel data cut short";
    }
    return true;
}

// The fixed part is 4 bytes of magic and a 124-byte header. The size test counts the first surface
// alone, not smaller mipmaps that may follow it.
bool ddsHeader(const Reader& r, Header* h, const char** why) {
    if (!r.has(0, 128) || memcmp(r.d, "DDS ", 4) != 0 || r.le(4, 4) != 124) return false;
    h->height = r.le(12, 4);
    h->width = r.le(16, 4);
    uint32_t flags = r.le(80, 4), bits = r.le(88, 4);
    uint64_t bytes = 0;
    if (flags & 0x4) {  // compressed: blocks of 4 x 4
        // Blocks cut by the edge are stored whole: 10 x 10 pixels take 3 x 3 blocks, 72 bytes as
        // DXT1 and 144 as DXT3 or DXT5.
        uint64_t blocks = ((h->width + 3) / 4) * ((h->height + 3) / 4);
        if (memcmp(r.d + 84, "DXT1", 4) == 0) bytes = blocks * 8;
        else if (memcmp(r.d + 84, "DXT3", 4) == 0 || memcmp(r.d + 84, "DXT5", 4) == 0) bytes = blocks * 16;
        else return false;  // a code the decoder does not know
    } else {
        if (bits != 8 && bits != 16 && bits != 24 && bits != 32) return false;
        bytes = h->width * h->height * (bits / 8);
    }
    if (!r.has(128, size_t(bytes))) *why = "pixel data cut short";
    return true;
}

// The format readers share one contract: false means the header cannot be read; true with *why set
// means the size is known but the pixels cannot all be there. *why must be null on entry, since
// decodeBytes refuses the file whenever it is set.
bool readHeader(FREE_IMAGE_FORMAT fif, const Reader& r, Header* h, const char** why) {
    switch (fif) {
    case FIF_PNG: return pngHeader(r, h, why);
    case FIF_JPEG: return jpegHeader(r, h, why);
    case FIF_TARGA: return tgaHeader(r, h, why);
    case FIF_BMP: return bmpHeader(r, h, why);
    case FIF_DDS: return ddsHeader(r, h, why);
    default: return false;
    }
}

bool decodedFormat(FREE_IMAGE_FORMAT fif) {
    for (FREE_IMAGE_FORMAT allowed : kDecodedFormats)
        if (fif == allowed) return true;
    return false;
}

// What the decoder says while it works: warnings and errors alike.
std::string decoderNotes;

// FreeImage passes no user pointer to this callback, so the text gathers in decoderNotes, which
// decodeBytes empties before each load. The limit is tested before adding, so the text can pass
// 400 characters by one message.
void noteDecoderMessage(FREE_IMAGE_FORMAT, const char* message) {
    if (decoderNotes.size() > 400 || !message) return;
    if (!decoderNotes.empty()) decoderNotes += "; ";
    decoderNotes += message;
}
}  // namespace

static FREE_IMAGE_FORMAT imageType(FIMEMORY* memory, const char* name) {
    FREE_IMAGE_FORMAT fif = FreeImage_GetFileTypeFromMemory(memory, 0);
    if (fif == FIF_UNKNOWN && name) fif = FreeImage_GetFIFFromFilename(name);
    return fif;
}

// Works from cheap to costly: type, header, size, completeness, then pixels. An empty Dib means
// refused. An image that the decoder reports as damaged but still returns is logged and kept.
static Dib decodeBytes(const uint8_t* bytes, size_t size, const char* name, int maxSide) {
    if (!bytes || size == 0) return Dib();
    const char* label = name ? name : "image";
    // FreeImage reads straight from the caller's bytes without copying them, so they must outlive
    // this stream.
    Memory memory(FreeImage_OpenMemory(const_cast<BYTE*>(bytes), DWORD(size)));
    if (!memory) return Dib();
    FREE_IMAGE_FORMAT fif = imageType(memory.get(), name);
    if (!decodedFormat(fif)) {
        const char* format = fif == FIF_UNKNOWN ? "unknown" : FreeImage_GetFormatFromFIF(fif);
        debugMessage("%s: refused: image format %s is not decoded", label, format ? format : "?");
        return Dib();
    }
    Header header;
    const char* why = nullptr;
    if (!readHeader(fif, Reader{bytes, size}, &header, &why)) {
        debugMessage("%s: refused: unreadable %s header", label, FreeImage_GetFormatFromFIF(fif));
        return Dib();
    }
    if (header.width == 0 || header.height == 0 || header.width > uint64_t(maxSide) ||
        header.height > uint64_t(maxSide)) {
        debugMessage("%s: refused: %llu x %llu is beyond the texture limit %d", label,
                     (unsigned long long)header.width, (unsigned long long)header.height, maxSide);
        return Dib();
    }
    if (why) {
        debugMessage("%s: refused: %s", label, why);
        return Dib();
    }
    decoderNotes.clear();
    // FreeImage has one message handler for the whole process. It is set just around the load, and
    // overlapping decodes would mix their notes.
    FreeImage_SetOutputMessage(noteDecoderMessage);
    Dib dib(FreeImage_LoadFromMemory(fif, memory.get(), 0));
    FreeImage_SetOutputMessage(nullptr);
    if (!decoderNotes.empty()) debugMessage("%s: damaged image: %s", label, decoderNotes.c_str());
    // The limit is tested again on the bitmap, because the decoder reads the header by itself and
    // could arrive at another size than readHeader did.
    if (dib && (FreeImage_GetWidth(dib.get()) > unsigned(maxSide) || FreeImage_GetHeight(dib.get()) > unsigned(maxSide)))
        return Dib();
    return dib;
}

// The first existing file of path, path.jpg, path.png; then the same names
// with letter case ignored.
static std::string resolveImagePath(const char* path) {
    std::string base(path);
    const std::string candidates[3] = {base, base + ".jpg", base + ".png"};
    for (const std::string& c : candidates)
        if (isRegularFile(c)) return c;
    // "tex/Wall" splits into the folder "tex/" and the names "Wall", "Wall.jpg" and "Wall.png". A
    // path ending in a slash has an empty first name and finds nothing.
    size_t slash = base.find_last_of('/');
    std::string folder = slash == std::string::npos ? std::string() : base.substr(0, slash + 1);
    std::vector<std::string> names;
    for (const std::string& c : candidates) names.push_back(c.substr(folder.size()));
    if (names[0].empty()) return std::string();
    return findFileIgnoringCase(folder, names);
}

// Non-standard sample types (16-bit, float, ...) become 8-bit bitmaps.
static Dib toStandardType(Dib dib) {
    // d only borrows the bitmap; the parameter dib keeps it alive until the conversion has
    // returned and then frees it.
    FIBITMAP* d = dib.get();
    switch (FreeImage_GetImageType(d)) {
    case FIT_BITMAP: return dib;
    case FIT_RGB16: return Dib(FreeImage_ConvertTo24Bits(d));
    case FIT_RGBA16: return Dib(FreeImage_ConvertTo32Bits(d));
    case FIT_UINT16: return Dib(FreeImage_ConvertTo8Bits(d));
    // Float pixels have no fixed top value, so they are tone mapped into 8 bits instead of being
    // cut off.
    case FIT_RGBF:
    case FIT_RGBAF: return Dib(FreeImage_ToneMapping(d, FITMO_DRAGO03, 0, 0));
    default: return Dib(FreeImage_ConvertToStandardType(d, TRUE));
    }
}

// Only 8-bit grey, 24-bit and 32-bit pixels reach GL; a palette is applied,
// 1/4/16-bit pixels are widened.
static Dib toUploadableLayout(Dib dib) {
    dib = toStandardType(std::move(dib));
    if (!dib) return dib;
    FIBITMAP* d = dib.get();
    unsigned bpp = FreeImage_GetBPP(d);
    FREE_IMAGE_COLOR_TYPE colorType = FreeImage_GetColorType(d);
    if (bpp == 24 || bpp == 32) return dib;
    // Eight bits can mean grey or a palette index, so just grey with black at 0 passes unchanged.
    // Transparency is tested before the colour type, because the grey and 24-bit conversions would
    // drop it.
    if (bpp == 8 && colorType == FIC_MINISBLACK) return dib;
    if (FreeImage_IsTransparent(d)) return Dib(FreeImage_ConvertTo32Bits(d));
    if (colorType == FIC_MINISBLACK || colorType == FIC_MINISWHITE) return Dib(FreeImage_ConvertToGreyscale(d));
    return Dib(FreeImage_ConvertTo24Bits(d));
}

// The cap applies after rounding and is used as it stands: a side of 1500 gives 1024, with a cap
// of 512 it gives 512 and with a cap of 300 it gives 300.
static int targetSide(int side, int cap) {
    int target = floorPowerOfTwo(side);
    if (cap > 0 && cap < target) target = cap;
    return target;
}

// A negative cap has no effect here and is left to uploadTexture. The sides are fitted separately,
// so proportions can change: 1000 x 600 becomes 512 x 512. Sides below 64 are enlarged and those
// above 4096 reduced.
static Dib fitToPowerOfTwo(Dib dib, int cap) {
    int w = int(FreeImage_GetWidth(dib.get()));
    int h = int(FreeImage_GetHeight(dib.get()));
    bool rounded = w == floorPowerOfTwo(w) && h == floorPowerOfTwo(h);
    bool capped = cap > 0 && (w > cap || h > cap);
    if (rounded && !capped) return dib;
    return Dib(FreeImage_Rescale(dib.get(), targetSide(w, cap), targetSide(h, cap), FILTER_BICUBIC));
}

// Rows bottom-up as FreeImage keeps them, BGR(A) turned into RGB(A).
static void copyPixels(FIBITMAP* d, Image* out) {
    int w = int(FreeImage_GetWidth(d));
    int h = int(FreeImage_GetHeight(d));
    int channels = int(FreeImage_GetBPP(d) / 8);
    out->pixels.assign(size_t(w) * h * channels, 0);
    for (int y = 0; y < h; ++y) {
        // FreeImage pads its rows to four bytes, so they are copied one by one to close the gaps:
        // five RGB pixels take 16 bytes in the bitmap and 15 in the output.
        const BYTE* src = FreeImage_GetScanLine(d, y);
        uint8_t* dst = &out->pixels[size_t(y) * w * channels];
        if (channels == 1) {
            memcpy(dst, src, size_t(w));
            continue;
        }
        for (int x = 0; x < w; ++x, src += channels, dst += channels) {
            dst[0] = src[FI_RGBA_RED];
            dst[1] = src[FI_RGBA_GREEN];
            dst[2] = src[FI_RGBA_BLUE];
            if (channels == 4) dst[3] = src[FI_RGBA_ALPHA];
        }
    }
    out->width = w;
    out->height = h;
    out->channels = channels;
}

// Without a GL context to ask, the largest side any driver here offers.
constexpr int kFallbackTextureSide = 16384;

int maxTextureSide(const cEngine* e) {
    GLint side = 0;
    if (e && e->glContext) glGetIntegerv(GL_MAX_TEXTURE_SIZE, &side);
    return side > 0 ? int(side) : kFallbackTextureSide;
}

// Needs no GL context, as the caller passes the side limit in. The output is written by copyPixels
// alone, after the last check, so a failure leaves its old content in place.
bool decodeImage(const uint8_t* bytes, size_t size, const char* name, int maxSide, int sizeCap, Image* out) {
    if (!out) return false;
    Dib dib = decodeBytes(bytes, size, name, maxSide);
    if (!dib || !FreeImage_HasPixels(dib.get())) return false;
    dib = toUploadableLayout(std::move(dib));
    if (!dib) return false;
    dib = fitToPowerOfTwo(std::move(dib), sizeCap);
    if (!dib) return false;
    unsigned bpp = FreeImage_GetBPP(dib.get());
    if (bpp != 8 && bpp != 24 && bpp != 32) return false;
    copyPixels(dib.get(), out);
    return true;
}

bool loadImage(cEngine* e, const char* path, Image* out) {
    if (!path || !out) return false;
    std::string file = resolveImagePath(path);
    if (file.empty()) return false;
    std::vector<uint8_t> bytes;
    if (readDataFile(e, file.c_str(), kMaxImageFileBytes, &bytes) != platform::FileOk) return false;
    // The resolved name goes on, not the one asked for, so a type lookup by name sees the real
    // extension: "wall" may have been found as "wall.png". Without an engine the cap is 0, which
    // means none.
    return decodeImage(bytes.data(), bytes.size(), file.c_str(), maxTextureSide(e), e ? e->textureSizeCap : 0, out);
}

// ---- Upload ----

static void normaliseFilterMode(cEngine* e) {
    // Brings the mode into line with the flags, and the flags win. Modes 1 and 3, 2 and 4, 5 and 6
    // are pairs without and with anisotropy: mode 2 with the flag set becomes 4. Mode 0 has no
    // partner and changes just when trilinear is set.
    int& mode = e->filterMode;
    if (e->trilinear) mode = e->anisotropic ? 6 : 5;
    if (!e->anisotropic) {
        if (mode == 3) mode = 1;
        else if (mode == 4) mode = 2;
        else if (mode == 6) mode = 5;
    } else {
        if (mode == 1) mode = 3;
        else if (mode == 2) mode = 4;
        else if (mode == 5) mode = 6;
    }
}

// Must match the mipmap filters chosen in setFilterParameters: a texture with a mipmap filter but
// level 0 alone is incomplete, and GL draws as if it were not there.
static bool modeBuildsMipmaps(int mode) { return mode == 2 || mode == 4 || mode == 5 || mode == 6; }

static bool hasAnisotropy() {
    return hasExtension("GL_EXT_texture_filter_anisotropic") || hasExtension("GL_ARB_texture_filter_anisotropic");
}

static void setFilterParameters(cEngine* e, GLenum target) {
    // A magFilter of 0 means leave it unset, which works because GL_NEAREST and GL_LINEAR are both
    // nonzero. Modes 3, 4 and 6 thus keep the texture's own magnification filter, linear by
    // default in GL.
    GLint minFilter = 0, magFilter = 0;
    float anisotropy = 0;
    switch (e->filterMode) {
    case 0: minFilter = magFilter = GL_NEAREST; break;
    case 1: minFilter = magFilter = GL_LINEAR; break;
    case 2: minFilter = GL_LINEAR_MIPMAP_NEAREST; magFilter = GL_LINEAR; break;
    case 3: minFilter = GL_LINEAR; anisotropy = 2.0f; break;
    case 4: minFilter = GL_LINEAR_MIPMAP_NEAREST; anisotropy = float(e->anisotropy); break;
    case 5: minFilter = GL_LINEAR_MIPMAP_LINEAR; magFilter = GL_LINEAR; break;
    case 6: minFilter = GL_LINEAR_MIPMAP_LINEAR; anisotropy = float(e->anisotropy); break;
    default: return;
    }
    glTexParameteri(target, GL_TEXTURE_MIN_FILTER, minFilter);
    if (magFilter) glTexParameteri(target, GL_TEXTURE_MAG_FILTER, magFilter);
    // Modes without anisotropy leave the value at 0 and skip this. The parameter belongs to an
    // extension, and setting it without support would raise a GL error.
    if (anisotropy >= 1.0f && hasAnisotropy() && !e->anisotropyHeldBack) glTexParameterf(target, GL_TEXTURE_MAX_ANISOTROPY_EXT, anisotropy);
}

// Depth is settled first, whatever the channel count. A plain count is GL's older way of naming an
// internal format, and one-channel images stay uncompressed.
static GLint internalFormatFor(const cEngine* e, int channels, int format) {
    if (format == GL_DEPTH_COMPONENT) return GL_DEPTH_COMPONENT;
    if (e->compressedTextures && channels == 3) return GL_COMPRESSED_RGB_S3TC_DXT1_EXT;
    if (e->compressedTextures && channels == 4) return GL_COMPRESSED_RGBA_S3TC_DXT5_EXT;
    return channels;
}

// One upload of a tightly packed buffer: mipmaps or level 0 by the mode.
static void sendPixels(cEngine* e, GLenum target, GLint internalFormat, int w, int h, int format,
                       const uint8_t* pixels) {
    // GL's default alignment of 4 would misread tight rows: three RGB pixels are 9 bytes, not 12.
    // An even width gives an even row length, so 2 holds there; an odd width needs 1.
    glPixelStorei(GL_UNPACK_ALIGNMENT, w % 2 == 0 ? 2 : 1);
    if (modeBuildsMipmaps(e->filterMode))
        gluBuild2DMipmaps(target, internalFormat, w, h, GLenum(format), GL_UNSIGNED_BYTE, pixels);
    else
        glTexImage2D(target, 0, internalFormat, w, h, 0, GLenum(format), GL_UNSIGNED_BYTE, pixels);
}

// Scales a tightly packed buffer to (w2, h2) and uploads that instead.
static bool sendScaled(cEngine* e, GLenum target, GLint internalFormat, int channels, int format, int w, int h,
                       const uint8_t* pixels, int w2, int h2) {
    // If memory or scaling fails, nothing is uploaded and false is returned, and uploadTexture
    // then leaves the caller's width and height alone.
    std::unique_ptr<uint8_t[]> scaled(new (std::nothrow) uint8_t[size_t(w2) * h2 * channels]);
    if (!scaled) return false;
    GLint packAlignment = 4;
    glGetIntegerv(GL_PACK_ALIGNMENT, &packAlignment);
    // GLU pads its output rows by the pack alignment; 1 keeps them tight, as sendPixels and the
    // buffer's size expect. It is put back afterwards because it is GL state shared with other
    // code.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glPixelStorei(GL_UNPACK_ALIGNMENT, w % 2 == 0 ? 2 : 1);
    GLint failed = gluScaleImage(GLenum(format), w, h, GL_UNSIGNED_BYTE, pixels, w2, h2, GL_UNSIGNED_BYTE,
                                 scaled.get());
    glPixelStorei(GL_PACK_ALIGNMENT, packAlignment);
    if (failed) return false;
    sendPixels(e, target, internalFormat, w2, h2, format, scaled.get());
    return true;
}

// The proportional fit of a negative cap: the longer side becomes n.
static void proportionalFit(int w, int h, int n, int* w2, int* h2) {
    // With n at 1024, 2048 x 512 becomes 1024 x 256. The product is taken in 64 bits, so large
    // sides do not overflow before the division.
    if (w == h) {
        *w2 = *h2 = n;
    } else if (w > h) {
        *w2 = n;
        *h2 = int(int64_t(h) * n / w);
    } else {
        *w2 = int(int64_t(w) * n / h);
        *h2 = n;
    }
    // A thin image can divide down to nothing: 4096 x 2 at 1024 gives a height of 0, which is
    // raised to 1.
    if (*w2 < 1) *w2 = 1;
    if (*h2 < 1) *h2 = 1;
}

// Works on the texture that is already bound. After a scaled upload *width and *height hold the
// size really sent, which callers put into the record. A null buffer or an empty size returns
// before GL is touched.
void uploadTexture(cEngine* e, const uint8_t* pixels, int channels, int format, int* width, int* height,
                   int target) {
    if (!e || !pixels || !width || !height || *width <= 0 || *height <= 0) return;
    normaliseFilterMode(e);
    // A cube face accepts pixels but no parameters; those belong to the cube map as a whole.
    GLenum paramTarget = target == GL_TEXTURE_2D ? GL_TEXTURE_2D : GL_TEXTURE_CUBE_MAP;
    setFilterParameters(e, paramTarget);
    glTexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    GLint internalFormat = internalFormatFor(e, channels, format);

    // Saved because the helpers below change the unpack alignment without putting it back.
    GLint unpackAlignment = 4;
    glGetIntegerv(GL_UNPACK_ALIGNMENT, &unpackAlignment);
    int w = *width, h = *height;
    int cap = e->textureSizeCap;
    // A negative cap fails both comparisons, so smaller images are scaled as well: -1024 turns 512
    // x 256 into 1024 x 512.
    if (cap == 0 || (w <= cap && h <= cap)) {
        sendPixels(e, GLenum(target), internalFormat, w, h, format, pixels);
    } else {
        // A negative cap fits the longer side to its size, with or without
        // mipmaps; a positive one squeezes the image into cap x cap.
        int w2 = cap, h2 = cap;
        if (cap < 0) proportionalFit(w, h, -cap, &w2, &h2);
        if (sendScaled(e, GLenum(target), internalFormat, channels, format, w, h, pixels, w2, h2)) {
            *width = w2;
            *height = h2;
        }
    }
    glPixelStorei(GL_UNPACK_ALIGNMENT, unpackAlignment);
}

// ---- Texture creation ----

// An RGBA image whose alpha all along its border is 0, or the faintest
// rounding above it, fades to nothing at its edges: quads showing it whole
// need no antialiasing of their own.
static bool rimClear(const Image& image) {
    constexpr uint8_t kFaint = 2;
    const int w = image.width, h = image.height;
    // The lambda below does not check its index, so the buffer has to be large enough before the
    // four edges are walked.
    if (image.channels != 4 || w <= 0 || h <= 0 || image.pixels.size() < size_t(w) * size_t(h) * 4) return false;
    auto alpha = [&](int x, int y) { return image.pixels[(size_t(y) * size_t(w) + size_t(x)) * 4 + 3]; };
    for (int x = 0; x < w; ++x)
        if (alpha(x, 0) > kFaint || alpha(x, h - 1) > kFaint) return false;
    for (int y = 0; y < h; ++y)
        if (alpha(0, y) > kFaint || alpha(w - 1, y) > kFaint) return false;
    return true;
}

// The table is searched before the name is tested, so names that are not files, such as BUF4, are
// found too. A second call for the same name ignores its wrap and returns the existing texture. A
// newly made texture stays bound.
int loadTexture(cEngine* e, const char* name, int wrap) {
    if (!makeContextCurrent(e) || !name) return 0;
    int found = findTexture(e, name);
    if (found >= 0) return found;
    if (!usableName(e, name)) return 0;
    int index = firstFreeRecord(e);
    if (index < 0) return 0;

    TextureRecord& t = e->textures[index];
    Image image;
    std::string path = std::string(e->dataDir) + name;
    t.loaded = 0;
    // Decoding comes before glGenTextures, so a failed load leaves no new GL name behind and the
    // record stays free.
    if (!loadImage(e, path.c_str(), &image)) return 0;

    int w = image.width, h = image.height;
    glGenTextures(1, &t.glName);
    glBindTexture(GL_TEXTURE_2D, t.glName);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, wrap);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, wrap);
    uploadTexture(e, image.pixels.data(), image.channels, formatForChannels(image.channels), &w, &h,
                  GL_TEXTURE_2D);
    storeRecord(t, name, image.channels, w, h);
    t.clearRim = rimClear(image);
    return index;
}

// Expects tight rows of three bytes a pixel, width x height x 3 in all. The record's index makes
// the name, BUF7 for record 7.
int createBufferTexture(cEngine* e, const uint8_t* rgb, int width, int height, int wrap) {
    if (!makeContextCurrent(e)) return 0;
    int index = firstFreeRecord(e);
    if (index < 0) return 0;
    TextureRecord& t = e->textures[index];
    glGenTextures(1, &t.glName);
    glBindTexture(GL_TEXTURE_2D, t.glName);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, wrap);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, wrap);
    int w = width, h = height;
    uploadTexture(e, rgb, 3, GL_RGB, &w, &h, GL_TEXTURE_2D);
    char name[16];
    snprintf(name, sizeof name, "BUF%d", index);
    storeRecord(t, name, 3, w, h);
    return index;
}

// Refills the record the caller names, 0 included, so an index already handed out stays valid
// while the GL texture behind it is replaced.
bool recreateRenderTexture(cEngine* e, int index, bool cube) {
    if (!makeContextCurrent(e) || index < 0 || index >= kTextureSlots) return false;
    TextureRecord& t = e->textures[index];
    if (t.glName != 0 || t.loaded) {
        if (t.glName != 0) glDeleteTextures(1, &t.glName);
        clearRecord(t);
    }
    // The largest power of two within the shorter side: 1280 x 720 gives 512.
    int side = floorPowerOfTwo(e->width < e->height ? e->width : e->height);
    glEnable(GL_TEXTURE_2D);
    glGenTextures(1, &t.glName);
    std::unique_ptr<uint8_t[]> scratch(new (std::nothrow) uint8_t[size_t(side) * side * 3]);
    if (!scratch) return false;

    int savedMode = e->filterMode;
    // Mode 1 is plain linear filtering without mipmaps. The flags must be 0 as well, or
    // normaliseFilterMode would turn mode 1 into 3, 5 or 6 inside uploadTexture.
    e->filterMode = 1;
    e->anisotropic = 0;
    e->trilinear = 0;
    int w = side, h = side;
    if (cube) {
        glBindTexture(GL_TEXTURE_CUBE_MAP, t.glName);
        for (int face = 0; face < 6; ++face) {
            glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
            glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
            glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_WRAP_R, GL_CLAMP_TO_EDGE);
            // A size cap may have changed w and h during the previous face. Starting again from
            // side keeps them true to the scratch buffer and gives all six faces the same size.
            w = h = side;
            uploadTexture(e, scratch.get(), 3, GL_RGB, &w, &h, GL_TEXTURE_CUBE_MAP_POSITIVE_X + face);
        }
    } else {
        glBindTexture(GL_TEXTURE_2D, t.glName);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP);
        uploadTexture(e, scratch.get(), 3, GL_RGB, &w, &h, GL_TEXTURE_2D);
    }
    char name[16];
    snprintf(name, sizeof name, "BUF%d", index);
    storeRecord(t, name, 3, w, h);
    // Setting the mode through this call also rebuilds both flags from it.
    setFilterMode(e, savedMode);
    return true;
}

static void invertPixels(Image& image) {
    for (uint8_t& b : image.pixels) b = uint8_t(255 - b);
}

// The record says one channel whatever the image holds, while the upload uses the image's real
// count.
static void uploadEmbossRecord(cEngine* e, TextureRecord& t, const Image& image, const char* name, bool repeat) {
    int w = image.width, h = image.height;
    glGenTextures(1, &t.glName);
    glBindTexture(GL_TEXTURE_2D, t.glName);
    if (repeat) {
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
    }
    uploadTexture(e, image.pixels.data(), image.channels, formatForChannels(image.channels), &w, &h,
                  GL_TEXTURE_2D);
    storeRecord(t, name, 1, w, h);
}

// Fills two neighbouring records under one name, the image and its inverse, both at half
// brightness, and returns the lower index; the inverse is at index + 1. A value of 200 goes up as
// about 100 and its inverse 55 as about 27, so the two add up to about half of full white.
int loadEmbossTexture(cEngine* e, const char* name) {
    if (!makeContextCurrent(e) || !name) return 0;
    int found = findTexture(e, name);
    if (found >= 0) return found;
    if (!usableName(e, name)) return 0;
    // Record 0 reads as "no texture" in material slots: a pair there would
    // lose its height map.
    int a = -1;
    // Takes the first two free neighbours. The bound is on i + 1, which keeps the second record
    // inside the table.
    for (int i = 1; i + 1 < kTextureSlots && a < 0; ++i)
        if (!e->textures[i].loaded && !e->textures[i + 1].loaded) a = i;
    if (a < 0) return 0;

    Image image;
    std::string path = std::string(e->dataDir) + name;
    if (!loadImage(e, path.c_str(), &image)) return 0;

    // These scales are GL state that acts on each later upload, so they go back to 1 after both
    // halves and no return may come in between. Alpha has its own scale and is not halved.
    glPixelTransferf(GL_RED_SCALE, 0.5f);
    glPixelTransferf(GL_GREEN_SCALE, 0.5f);
    glPixelTransferf(GL_BLUE_SCALE, 0.5f);
    uploadEmbossRecord(e, e->textures[a], image, name, true);
    // Both halves start from the decoded size, so a size cap fits them alike.
    invertPixels(image);
    uploadEmbossRecord(e, e->textures[a + 1], image, name, false);
    glPixelTransferf(GL_RED_SCALE, 1.0f);
    glPixelTransferf(GL_GREEN_SCALE, 1.0f);
    glPixelTransferf(GL_BLUE_SCALE, 1.0f);
    return a;
}

// ---- Images that arrive as bytes (textures embedded in a model file) ----

// Larger sides than any texture upload takes; checked from the header before
// the pixels are decoded, so a small file cannot claim a huge bitmap.
constexpr unsigned kMaxEmbeddedSide = 16384;

// Ends like decodeImage, but takes the type from the bytes alone, as there is no file name, and
// uses a fixed side limit, so it works without a GL context.
bool decodeImageBytes(cEngine* e, const uint8_t* bytes, size_t size, Image* out) {
    if (!bytes || !out || size == 0 || size > 0x7fffffffu) return false;
    FIMEMORY* memory = FreeImage_OpenMemory(const_cast<BYTE*>(bytes), DWORD(size));
    if (!memory) return false;
    // Declared ahead of the bitmaps, so the stream is closed after they are freed, and on the
    // early returns too.
    struct Close {
        FIMEMORY* m;
        ~Close() { FreeImage_CloseMemory(m); }
    } close{memory};
    FREE_IMAGE_FORMAT fif = FreeImage_GetFileTypeFromMemory(memory, 0);
    if (fif == FIF_UNKNOWN || !FreeImage_FIFSupportsReading(fif)) return false;
    if (FreeImage_FIFSupportsNoPixels(fif)) {
        Dib header(FreeImage_LoadFromMemory(fif, memory, FIF_LOAD_NOPIXELS));
        if (!header || FreeImage_GetWidth(header.get()) > kMaxEmbeddedSide ||
            FreeImage_GetHeight(header.get()) > kMaxEmbeddedSide)
            return false;
        // The header pass has moved the read position, and the full load below has to start at the
        // first byte again.
        FreeImage_SeekMemory(memory, 0, SEEK_SET);
    }
    Dib dib(FreeImage_LoadFromMemory(fif, memory, 0));
    if (!dib || !FreeImage_HasPixels(dib.get())) return false;
    if (FreeImage_GetWidth(dib.get()) > kMaxEmbeddedSide || FreeImage_GetHeight(dib.get()) > kMaxEmbeddedSide)
        return false;
    dib = toUploadableLayout(std::move(dib));
    if (!dib) return false;
    dib = fitToPowerOfTwo(std::move(dib), e ? e->textureSizeCap : 0);
    if (!dib) return false;
    unsigned bpp = FreeImage_GetBPP(dib.get());
    if (bpp != 8 && bpp != 24 && bpp != 32) return false;
    copyPixels(dib.get(), out);
    return true;
}

// The name is just a key here and opens no file, so it is not tested as a path. If it is already
// in the table, that texture is returned and the image is ignored.
int loadTextureFromImage(cEngine* e, const char* name, const Image& image, int wrap) {
    if (!makeContextCurrent(e) || !name || !name[0] || strlen(name) >= sizeof(TextureRecord::name)) return 0;
    int found = findTexture(e, name);
    if (found >= 0) return found;
    int c = image.channels;
    // uploadTexture reads width x height x channels bytes without knowing the buffer's length, so
    // the size has to match exactly: 64 x 64 in RGB is 12288 bytes.
    if ((c != 1 && c != 3 && c != 4) || image.width <= 0 || image.height <= 0 ||
        image.pixels.size() != size_t(image.width) * size_t(image.height) * size_t(c))
        return 0;
    int index = firstFreeRecord(e);
    if (index < 0) return 0;
    TextureRecord& t = e->textures[index];
    int w = image.width, h = image.height;
    glGenTextures(1, &t.glName);
    glBindTexture(GL_TEXTURE_2D, t.glName);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, wrap);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, wrap);
    uploadTexture(e, image.pixels.data(), c, formatForChannels(c), &w, &h, GL_TEXTURE_2D);
    storeRecord(t, name, c, w, h);
    t.clearRim = rimClear(image);
    return index;
}
