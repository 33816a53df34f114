/*
 * Reads a binary glyph file into arrays held by the engine, loads the matching texture and draws
 * strings as textured quads. loadFont fills the engine, and drawText then walks a string with a
 * pen position, drawing nothing unless both texture and glyphs are there. Screen labels build on
 * drawText: begin saves the scene view and switches to window pixels, each label projects its
 * point with the saved view, and end puts the matrices back.
 */
#include "interaction/font.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "assets/texture.h"
#include "core/data_folder.h"
#include "core/engine.h"
#include "core/gl.h"
#include "platform/files.h"

// Record sizes in the file, not in memory: Glyph has a wider id than the file, so records are
// decoded field by field instead of copied whole.
static constexpr size_t kGlyphRecord = 18;
static constexpr size_t kKerningRecord = 6;

// Built byte by byte, low byte first, so neither the host's byte order nor an odd address matters:
// bytes 34 12 (hex) give 0x1234.
static uint16_t u16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }
static int16_t s16(const uint8_t* p) { return int16_t(u16(p)); }
static uint32_t u32(const uint8_t* p) { return uint32_t(u16(p)) | (uint32_t(u16(p + 2)) << 16); }

static void readGlyphs(const uint8_t* p, size_t bytes, std::vector<Glyph>& glyphs) {
    // The division drops a partial record at the end: 40 bytes give 2 glyphs and 4 unused bytes.
    // assign also means that a later glyph block replaces an earlier one.
    glyphs.assign(bytes / kGlyphRecord, Glyph());
    for (Glyph& g : glyphs) {
        g.id = u16(p);
        g.x = u16(p + 2), g.y = u16(p + 4), g.width = u16(p + 6), g.height = u16(p + 8);
        g.xOffset = s16(p + 10), g.yOffset = s16(p + 12), g.xAdvance = s16(p + 14);
        p += kGlyphRecord;  // page and channel are not used
    }
}

static void readKerning(const uint8_t* p, size_t bytes, std::vector<KerningPair>& kerning) {
    // Partial records are dropped here too: 20 bytes give 3 pairs.
    kerning.assign(bytes / kKerningRecord, KerningPair());
    for (KerningPair& k : kerning) {
        k.first = u16(p), k.second = u16(p + 2), k.amount = s16(p + 4);
        p += kKerningRecord;
    }
}

int parseFontDescription(const uint8_t* data, size_t size, std::vector<Glyph>& glyphs,
                         std::vector<KerningPair>& kerning) {
    glyphs.clear();
    kerning.clear();
    if (!data || size < 4) return 0;
    size_t at = 4;
    // at never passes size, so the subtraction cannot wrap. Five bytes are one type byte and the
    // 4-byte size.
    while (size - at >= 5) {
        int type = data[at];
        uint32_t blockSize = u32(data + at + 1);
        at += 5;
        if (blockSize < 4) break;  // a block cannot be shorter than its size field
        size_t left = size - at;
        // A size field of 22 leaves 18 bytes of payload, one glyph record. The check above keeps
        // this subtraction from wrapping.
        size_t payload = blockSize - 4;
        // Compared with what is left rather than by adding to at, so a huge size cannot overflow
        // the sum.
        bool truncated = payload > left;
        if (truncated) payload = left;
        if (type == 4) readGlyphs(data + at, payload, glyphs);
        if (type == 5) readKerning(data + at, payload, kerning);
        if (truncated) break;
        at += payload;
    }
    return 1;
}

// Clearing pointers and counts as well lets a second call do nothing and makes drawText return
// early until a font is loaded again.
void freeFont(cEngine* e) {
    delete[] e->glyphs;
    delete[] e->kerning;
    e->glyphs = nullptr;
    e->kerning = nullptr;
    e->glyphCount = 0;
    e->kerningCount = 0;
}

// The font texture sits in a table slot like any other; it is only ours
// while the record still carries the font's name.
static bool fontTextureLoaded(const cEngine* e) {
    const TextureRecord& t = e->textures[e->fontTexture];
    return t.loaded && strcmp(t.name, "font") == 0;
}

void loadFont(cEngine* e) {
    // The old value is put back at the end rather than 1, so an engine that was stopped stays
    // stopped.
    uint8_t wasRunning = e->running;
    e->running = 0;
    if (fontTextureLoaded(e)) deleteTexture(e, e->fontTexture);
    freeFont(e);
    e->fontTexture = int16_t(loadTexture(e, "font", GL_CLAMP_TO_EDGE));

    char path[kPathSize];
    std::vector<uint8_t> bytes;
    int n = snprintf(path, sizeof path, "%s%s.%s", e->dataDir, "font", "fnt");
    // A path cut short by the buffer is not opened. If the file cannot be read, the glyph array
    // stays null and no text is drawn.
    if (n > 0 && n < int(sizeof path) && readDataFile(e, path, kMaxFontFileBytes, &bytes) == platform::FileOk) {
        std::vector<Glyph> glyphs;
        std::vector<KerningPair> kerning;
        parseFontDescription(bytes.data(), bytes.size(), glyphs, kerning);
        if (!glyphs.empty()) {
            // The engine owns these arrays and freeFont releases them with delete[], so they must
            // come from new[].
            e->glyphs = new Glyph[glyphs.size()];
            std::copy(glyphs.begin(), glyphs.end(), e->glyphs);
            e->glyphCount = int32_t(glyphs.size());
        }
        if (!kerning.empty()) {
            e->kerning = new KerningPair[kerning.size()];
            std::copy(kerning.begin(), kerning.end(), e->kerning);
            e->kerningCount = int32_t(kerning.size());
        }
    }
    e->running = wasRunning;
}

// A linear search where the first matching pair wins; a pair that is not listed changes nothing.
static int kerningAmount(const cEngine* e, int first, int second) {
    for (int i = 0; i < e->kerningCount; ++i) {
        const KerningPair& k = e->kerning[i];
        if (int(k.first) == first && int(k.second) == second) return k.amount;
    }
    return 0;
}

// The fourth texture coordinate divides the others, so pixel positions become fractions of H; this
// needs a square texture. y is turned because glyph rows count from the top and the texture from
// the bottom. With H = 256, a glyph at x 64, y 32 starts at (64, 224), which becomes (0.25,
// 0.875).
static void emitGlyph(const Glyph& g, int pen, int W, int H) {
    const int z = 0;
    int left = pen + g.xOffset, top = g.yOffset;
    int tx0 = g.x, tx1 = g.x + g.width, ty0 = H - g.y, ty1 = H - g.y - g.height;
    glTexCoord4i(tx0, ty0, W, H);
    glVertex3i(left, top, z);
    glTexCoord4i(tx1, ty0, W, H);
    glVertex3i(left + g.width, top, z);
    glTexCoord4i(tx1, ty1, W, H);
    glVertex3i(left + g.width, top + g.height, z);
    glTexCoord4i(tx0, ty1, W, H);
    glVertex3i(left, top + g.height, z);
}

void drawText(cEngine* e, float x, float y, float z, float scaleX, float scaleY, const char* text, float r, float g,
              float b, float a) {
    // Without the texture the quads would show as solid blocks: draw nothing.
    if (!e || !text || !e->glyphs || e->glyphCount == 0 || !e->textures[e->fontTexture].loaded) return;
    const TextureRecord& t = e->textures[e->fontTexture];
    int W = t.width, H = t.height;
    // H is the divisor of the texture coordinates in emitGlyph, so it must not be zero.
    if (H <= 0) return;

    glPushMatrix();
    glBindTexture(GL_TEXTURE_2D, t.glName);
    glColor4f(r, g, b, a);
    // Adds the text's light to what is behind it, so black texels leave the background as it was.
    // This counts only while the caller has GL_BLEND enabled.
    glBlendFunc(GL_SRC_ALPHA, GL_ONE);
    glTranslatef(x, y, z);
    glScalef(scaleX, scaleY, 1);
    int pen = 0;
    glBegin(GL_QUADS);
    for (const char* p = text; *p; ++p) {
        int c = int(static_cast<signed char>(*p));
        for (int i = 0; i < e->glyphCount; ++i) {
            const Glyph& glyph = e->glyphs[i];
            // A character without a glyph draws nothing and leaves the pen where it is.
            if (int(glyph.id) != c) continue;
            emitGlyph(glyph, pen, W, H);  // the translation already holds z
            e->drawnCount += 2;
            pen += glyph.xAdvance;
            // The last character has no successor to kern with. An advance of 20 with an amount of
            // -2 moves the pen by 18.
            if (e->kerning && p[1]) pen += kerningAmount(e, c, int(static_cast<signed char>(p[1])));
        }
    }
    glEnd();
    // Later passes expect the engine's usual blend function.
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glPopMatrix();
}

// The count is formatted before the line is drawn, so it leaves out this line's own quads. The
// positive y scale needs a projection with y running down, which also puts the stereo line at 45
// below the first.
void drawStatsText(cEngine* e) {
    char line[64];
    snprintf(line, sizeof line, "%d @%d", e->drawnCount, e->fps);
    drawText(e, 10, 10, 0, 0.6f, 0.6f, line, 1, 1, 1, 1);
    if (!e->stereo) return;
    snprintf(line, sizeof line, "Eye %.2f Len %.2f", double(e->eyeAngle), double(e->eyeOffset));
    drawText(e, 10, 45, 0, 0.6f, 0.6f, line, 1, 1, 1, 1);
}

// Labels keep one pixel size at any distance, which a size in scene units
// cannot: a mesh close up would be covered in huge digits, one further away
// would show none.
static constexpr float kLabelScale = 0.4f;

void beginScreenLabels(ScreenLabels* s) {
    // Read before the matrices are replaced below, since gluProject needs the scene's view and not
    // the pixel one.
    glGetDoublev(GL_MODELVIEW_MATRIX, s->modelview);
    glGetDoublev(GL_PROJECTION_MATRIX, s->projection);
    glGetIntegerv(GL_VIEWPORT, s->viewport);
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    // Window pixels of the current viewport, y up as gluProject gives them.
    const GLint* v = s->viewport;
    // One unit is one pixel, with the viewport's offset kept: a viewport at x 640, 640 wide, spans
    // 640 to 1280, matching what gluProject returns.
    glOrtho(v[0], v[0] + v[2], v[1], v[1] + v[3], -1, 1);
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
}

void endScreenLabels() {
    // Each stack is popped in its own matrix mode. Ending in GL_MODELVIEW matters to callers that
    // pop a modelview matrix of their own next.
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();
}

void drawScreenLabel(cEngine* e, const ScreenLabels& s, const float point[3], const char* text, float r, float g,
                     float b, float a) {
    double wx, wy, wz;
    if (gluProject(point[0], point[1], point[2], s.modelview, s.projection, s.viewport, &wx, &wy, &wz) != GL_TRUE)
        return;
    // Written as a negated range so that a NaN depth is rejected as well.
    if (!(wz >= 0.0 && wz <= 1.0)) return;  // behind the camera or past the far plane
    // Glyph rows run downwards; the y scale turns them upright in this y-up space.
    drawText(e, float(std::floor(wx)), float(std::floor(wy)), 0, kLabelScale, -kLabelScale, text, r, g, b, a);
}
