// Writes the demo images into the folder given as the only argument:
//  "Plain.png"   a light, tileable stone panel with a soft bevelled edge; the
//                scene tints it with each object's colour.
//  "lambert.png" the weighting blended over every lightmap sample view: black
//                with alpha 1 - w, w the cosine-weighted share of each pixel
//                of a square 120-degree view (1 in the centre).
//  "Glare.png"   a lens-flare glare: a white core with a soft halo and faint
//                rays, black at the rim (flares add it to the frame).
// Usage: gen_textures <folder>
#include <FreeImage.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

static float clamp01(float v) { return v < 0 ? 0 : (v > 1 ? 1 : v); }

// Value noise on a lattice that wraps every `period` cells, so it tiles.
static float lattice(int x, int y, int period, uint32_t seed) {
    x = ((x % period) + period) % period;
    y = ((y % period) + period) % period;
    uint32_t h = uint32_t(x) * 374761393u + uint32_t(y) * 668265263u + seed * 2246822519u;
    h = (h ^ (h >> 13)) * 1274126177u;
    return float((h ^ (h >> 16)) & 0xffff) / 65535.0f;
}

static float smooth(float t) { return t * t * (3 - 2 * t); }

static float noise(float u, float v, int period, uint32_t seed) {
    float x = u * period, y = v * period;
    int x0 = int(std::floor(x)), y0 = int(std::floor(y));
    float fx = smooth(x - x0), fy = smooth(y - y0);
    float a = lattice(x0, y0, period, seed), b = lattice(x0 + 1, y0, period, seed);
    float c = lattice(x0, y0 + 1, period, seed), d = lattice(x0 + 1, y0 + 1, period, seed);
    return (a + (b - a) * fx) + ((c + (d - c) * fx) - (a + (b - a) * fx)) * fy;
}

// Fractal sum of octaves, 0..1; u, v in [0, 1) tile seamlessly.
static float fractal(float u, float v, uint32_t seed) {
    float sum = 0, weight = 0, amplitude = 1;
    for (int octave = 0, period = 4; octave < 5; ++octave, period *= 2, amplitude *= 0.5f) {
        sum += noise(u, v, period, seed + octave) * amplitude;
        weight += amplitude;
    }
    return sum / weight;
}

static bool save(const std::string& path, int w, int h, int bpp, const std::vector<uint8_t>& bgra) {
    FIBITMAP* bitmap = FreeImage_Allocate(w, h, bpp);
    if (!bitmap) return false;
    int bytes = bpp / 8;
    for (int y = 0; y < h; ++y) {
        uint8_t* row = FreeImage_GetScanLine(bitmap, y);
        for (int x = 0; x < w * bytes; ++x) row[x] = bgra[(size_t(y) * w * bytes) + x];
    }
    bool ok = FreeImage_Save(FIF_PNG, bitmap, path.c_str(), PNG_Z_BEST_COMPRESSION) != 0;
    FreeImage_Unload(bitmap);
    return ok;
}

static bool writePlain(const std::string& path) {
    const int size = 256;
    std::vector<uint8_t> pixels(size * size * 3);
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            float u = (x + 0.5f) / size, v = (y + 0.5f) / size;
            float grain = fractal(u, v, 7);
            float veins = std::fabs(fractal(u, v, 19) * 2 - 1);
            // Distance to the nearest panel edge, in texels; the edge wraps.
            float edge = std::fmin(std::fmin(float(x), float(size - 1 - x)), std::fmin(float(y), float(size - 1 - y)));
            float bevel = 0.72f + 0.28f * smooth(clamp01(edge / 10.0f));
            float groove = edge < 1.5f ? 0.8f : 1.0f;
            float base = (0.80f + 0.14f * grain - 0.10f * smooth(clamp01(1 - veins * 6))) * bevel * groove;
            // A faint warm-to-cool drift keeps large floors from looking flat.
            float r = clamp01(base * 1.02f), g = clamp01(base * 1.00f), b = clamp01(base * 0.96f);
            uint8_t* p = &pixels[(size_t(y) * size + x) * 3];
            p[FI_RGBA_RED] = uint8_t(r * 255 + 0.5f);
            p[FI_RGBA_GREEN] = uint8_t(g * 255 + 0.5f);
            p[FI_RGBA_BLUE] = uint8_t(b * 255 + 0.5f);
        }
    return save(path, size, size, 24, pixels);
}

static bool writeLambert(const std::string& path) {
    const int size = 128;
    const float halfTan = std::tan(60.0f * 3.14159265f / 180.0f);
    std::vector<uint8_t> pixels(size * size * 4);
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            float u = ((x + 0.5f) / size * 2 - 1) * halfTan, v = ((y + 0.5f) / size * 2 - 1) * halfTan;
            float c = 1.0f / std::sqrt(1 + u * u + v * v);
            // cos for the receiving surface, cos^3 for the solid angle of a
            // pixel on the flat image plane.
            float w = c * c * c * c;
            uint8_t* p = &pixels[(size_t(y) * size + x) * 4];
            p[FI_RGBA_RED] = p[FI_RGBA_GREEN] = p[FI_RGBA_BLUE] = 0;
            p[FI_RGBA_ALPHA] = uint8_t((1 - w) * 255 + 0.5f);
        }
    return save(path, size, size, 32, pixels);
}

static bool writeGlare(const std::string& path) {
    const int size = 128;
    std::vector<uint8_t> pixels(size * size * 3);
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            float u = (x + 0.5f) / size * 2 - 1, v = (y + 0.5f) / size * 2 - 1;
            float r = std::sqrt(u * u + v * v);
            float core = std::exp(-r * r * 60.0f);
            float halo = 0.55f * std::exp(-r * r * 7.0f);
            // Six faint rays, fading towards the rim.
            float rays = 0.25f * std::pow(std::fabs(std::cos(3 * std::atan2(v, u))), 40.0f) * clamp01(1 - r);
            float fade = smooth(clamp01((1 - r) * 4));  // exactly black at the rim
            float value = clamp01((core + halo + rays) * fade);
            uint8_t* p = &pixels[(size_t(y) * size + x) * 3];
            p[FI_RGBA_RED] = uint8_t(value * 255 + 0.5f);
            p[FI_RGBA_GREEN] = uint8_t(clamp01(value * 0.97f) * 255 + 0.5f);
            p[FI_RGBA_BLUE] = uint8_t(clamp01(value * 0.9f) * 255 + 0.5f);
        }
    return save(path, size, size, 24, pixels);
}

int main(int argc, char** argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: gen_textures <folder>\n");
        return 2;
    }
    std::string dir = std::string(argv[1]) + "/";
    FreeImage_Initialise(FALSE);
    bool ok = writePlain(dir + "Plain.png") && writeLambert(dir + "lambert.png") && writeGlare(dir + "Glare.png");
    FreeImage_DeInitialise();
    if (!ok) fprintf(stderr, "gen_textures: cannot write into %s\n", argv[1]);
    return ok ? 0 : 1;
}
