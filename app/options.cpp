/*
 * Turns argv into start options in one left-to-right pass and answers whether to run, exit or
 * report bad usage. The size and seed parsers write their results only when the whole text is
 * good. A repeated option overwrites the earlier one, and the first bad argument ends the pass.
 * The ring name and the folder are copied into buffers of the CommandLine record, and the options
 * point at those copies.
 */
#include "app/options.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/platform.h"

const char* const kQuorvalUsage =
    "usage: quorval [options]\n"
    "  --size WxH    client area in pixels (default 1200x800)\n"
    "  --empty       start with an empty scene instead of the demo room\n"
    "  --ring NAME   take commands on this ring (default: QUORVAL_RING, else the per-user ring)\n"
    "  --data DIR    read models, textures and the font from DIR and save screenshots there\n"
    "                (default: the Data folder beside the program)\n"
    "  --headless    render without a display (offscreen video driver on EGL)\n"
    "  --seed N      seed of the demo room's random layout (0 to 4294967295)\n"
    "  --version     print the version and exit\n"
    "  --help        print this text and exit\n";

static bool parseSize(const char* text, int* width, int* height) {
    char* end = nullptr;
    errno = 0;
    long w = strtol(text, &end, 10);
    // For "1200x800" strtol stops at the 'x' and the second number starts just after it. A text
    // without digits leaves end at its start, and an overflowing number sets errno.
    if (errno || end == text || *end != 'x') return false;
    const char* rest = end + 1;
    long h = strtol(rest, &end, 10);
    if (errno || end == rest || *end) return false;
    // The engine keeps its size in 16-bit fields.
    if (w < 1 || h < 1 || w > 16384 || h > 16384) return false;
    *width = int(w);
    *height = int(h);
    return true;
}

static bool parseSeed(const char* text, uint32_t* seed) {
    // strtoull would take a minus sign and negate the value as unsigned, so a leading sign is
    // refused first. An empty text goes here too, because end would already stand on the
    // terminator and look like a complete number.
    if (!*text || *text == '-' || *text == '+') return false;
    char* end = nullptr;
    errno = 0;
    unsigned long long v = strtoull(text, &end, 10);
    if (errno || *end || v > 0xffffffffull) return false;
    *seed = uint32_t(v);
    return true;
}

static int bad(FILE* err, const char* what, const char* arg) {
    fprintf(err, "quorval: %s%s%s\n%s", what, arg ? ": " : "", arg ? arg : "", kQuorvalUsage);
    return CommandLineBad;
}

int parseCommandLine(int argc, const char* const* argv, CommandLine* line, FILE* out, FILE* err) {
    StartOptions& o = line->options;
    for (int i = 1; i < argc; ++i) {
        const char* a = argv[i];
        const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
        bool takesValue = strcmp(a, "--size") == 0 || strcmp(a, "--ring") == 0 || strcmp(a, "--data") == 0 ||
                          strcmp(a, "--seed") == 0;
        // Checked ahead of the branches, which use value without testing it for null. The next
        // argument counts as the value even when it looks like an option.
        if (takesValue && !value) return bad(err, "missing value after", a);
        if (strcmp(a, "--help") == 0 || strcmp(a, "-h") == 0) {
            fputs(kQuorvalUsage, out);
            return CommandLineDone;
        } else if (strcmp(a, "--version") == 0) {
            fprintf(out, "quorval %s (command ring format %u)\n", kQuorvalVersion, kRingVersion);
            return CommandLineDone;
        } else if (strcmp(a, "--empty") == 0) {
            o.builtinScene = false;
        } else if (strcmp(a, "--headless") == 0) {
            o.headless = true;
            o.hidden = true;
        } else if (strcmp(a, "--size") == 0) {
            int w = 0, h = 0;
            if (!parseSize(value, &w, &h)) return bad(err, "--size wants WIDTHxHEIGHT, each 1 to 16384", value);
            o.placement.width = int16_t(w);
            o.placement.height = int16_t(h);
            ++i;
        } else if (strcmp(a, "--ring") == 0) {
            // The leading slash is optional: "demo" and "/demo" both end up as "/demo", and the
            // name is checked without it.
            const char* name = *value == '/' ? value + 1 : value;
            if (!validRingName(name))
                return bad(err, "--ring wants a plain name of letters, digits, '.', '_' and '-'", value);
            snprintf(line->ring, sizeof line->ring, "/%s", name);
            o.ringName = line->ring;
            ++i;
        } else if (strcmp(a, "--data") == 0) {
            size_t n = strlen(value);
            // Room for the longest asset name after it.
            if (n == 0 || n > size_t(kPathSize) - 64) return bad(err, "--data wants a folder", value);
            if (!platform::isDirectory(value)) return bad(err, "--data: no such folder", value);
            // loadCubeMap puts file names straight after the folder, so it must end with a slash:
            // "maps" becomes "maps/". The length check above rules out an empty value, which
            // value[n - 1] needs.
            snprintf(line->dataDir, sizeof line->dataDir, "%s%s", value, value[n - 1] == '/' ? "" : "/");
            o.dataDir = line->dataDir;
            ++i;
        } else if (strcmp(a, "--seed") == 0) {
            if (!parseSeed(value, &o.seed)) return bad(err, "--seed wants a number from 0 to 4294967295", value);
            // Zero is a legal seed, so a flag rather than the value records that one was given.
            o.seedGiven = true;
            ++i;
        } else {
            return bad(err, "unknown option", a);
        }
    }
    return CommandLineRun;
}
