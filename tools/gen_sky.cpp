// Writes the sky into the folder given as the only argument:
//  "sky_top", "sky_bottom", "sky_left", "sky_right", "sky_back", "sky_front"
//      (.png) a skybox face set: a blue sky with soft clouds, a low sun
//      10 degrees up towards -z and -x (over the demo room's far corner), a
//      hazy horizon and dark green-brown land below it.
//  "CUBEMAP_right", "_left", "_top", "_bottom", "_back", "_front" (.png)
//      the same sky as the shared environment cube map ("scene cubemap").
//      The cube-map loader mirrors the side faces and turns the top and
//      bottom upside down, so each of these is its sky face upside down.
// Usage: gen_sky <folder>
#include <FreeImage.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace {

struct Vec {
    float x, y, z;
};

float clamp01(float v) { return v < 0 ? 0 : (v > 1 ? 1 : v); }
float mix(float a, float b, float t) { return a + (b - a) * t; }
float smooth(float t) { return t * t * (3 - 2 * t); }

Vec normalise(Vec v) {
    float l = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    return {v.x / l, v.y / l, v.z / l};
}

float dot(Vec a, Vec b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

float lattice(int x, int y, uint32_t seed) {
    uint32_t h = uint32_t(x) * 374761393u + uint32_t(y) * 668265263u + seed * 2246822519u;
    h = (h ^ (h >> 13)) * 1274126177u;
    return float((h ^ (h >> 16)) & 0xffff) / 65535.0f;
}

float noise(float u, float v, uint32_t seed) {
    int x0 = int(std::floor(u)), y0 = int(std::floor(v));
    float fx = smooth(u - x0), fy = smooth(v - y0);
    float a = lattice(x0, y0, seed), b = lattice(x0 + 1, y0, seed);
    float c = lattice(x0, y0 + 1, seed), d = lattice(x0 + 1, y0 + 1, seed);
    float top = a + (b - a) * fx, bottom = c + (d - c) * fx;
    return top + (bottom - top) * fy;
}

float fractal(float u, float v, uint32_t seed) {
    float sum = 0, weight = 0, amplitude = 1, scale = 1;
    for (int octave = 0; octave < 5; ++octave, amplitude *= 0.5f, scale *= 2) {
        sum += noise(u * scale, v * scale, seed + octave) * amplitude;
        weight += amplitude;
    }
    return sum / weight;
}

const Vec kSun = normalise({-0.55f, 0.17f, -0.82f});

// The sky's colour seen along a direction (y up), each channel 0..1.
Vec skyColor(Vec d) {
    d = normalise(d);
    float up = d.y;
    Vec c;
    if (up >= 0) {
        // Pale haze at the horizon deepening to blue overhead.
        float t = std::pow(clamp01(up), 0.45f);
        c = {mix(0.86f, 0.22f, t), mix(0.90f, 0.42f, t), mix(0.95f, 0.78f, t)};
        // Clouds on a plane high above: denser towards the horizon, fading out right at it.
        float k = 1.0f / std::fmax(up, 0.04f);
        float cloud = fractal(d.x * k * 0.9f + 7.3f, d.z * k * 0.9f - 2.1f, 11);
        float cover = smooth(clamp01((cloud - 0.5f) * 3.2f)) * smooth(clamp01(up * 8));
        Vec cloudColor = {0.97f, 0.96f, 0.95f};
        c = {mix(c.x, cloudColor.x, cover * 0.85f), mix(c.y, cloudColor.y, cover * 0.85f),
             mix(c.z, cloudColor.z, cover * 0.85f)};
    } else {
        // Land: hazy near the horizon, darker green-brown below.
        float t = std::pow(clamp01(-up), 0.35f);
        float field = fractal(d.x / -up * 2.0f, d.z / -up * 2.0f, 5);
        Vec land = {mix(0.30f, 0.40f, field), mix(0.38f, 0.33f, field), mix(0.20f, 0.17f, field)};
        Vec haze = {0.70f, 0.75f, 0.80f};
        c = {mix(haze.x, land.x * 0.8f, t), mix(haze.y, land.y * 0.8f, t), mix(haze.z, land.z * 0.8f, t)};
    }
    // The sun: a bright disc with a warm glow around it, above the horizon only.
    float s = dot(d, kSun);
    float glow = std::pow(clamp01(s), 400.0f) * 0.6f + std::pow(clamp01(s), 16.0f) * 0.12f;
    float disc = smooth(clamp01((s - 0.9975f) / 0.0010f));
    if (up < 0) glow *= 0.3f, disc = 0;
    c.x = clamp01(c.x + glow * 1.0f + disc);
    c.y = clamp01(c.y + glow * 0.85f + disc);
    c.z = clamp01(c.z + glow * 0.55f + disc);
    return c;
}

// The direction of pixel (u, v) of a skybox face, u from the left, v from the
// top of the image, as the skybox draws its faces.
Vec faceDirection(int face, float u, float v) {
    float a = 2 * u - 1, b = 1 - 2 * v;
    switch (face) {
    case 0: return {a, 1, b};     // top: image top towards +z
    case 1: return {a, -1, -b};   // bottom: image top towards -z
    case 2: return {-1, b, -a};   // left: looking down -x
    case 3: return {1, b, a};     // right: looking down +x
    case 4: return {-a, b, 1};    // back: looking down +z
    default: return {a, b, -1};   // front: looking down -z
    }
}

// upsideDown: the cube-map variant of the face.
bool writeFace(const std::string& path, int face, int size, bool upsideDown) {
    FIBITMAP* bitmap = FreeImage_Allocate(size, size, 24);
    if (!bitmap) return false;
    for (int y = 0; y < size; ++y) {
        // FreeImage rows run bottom-up.
        uint8_t* row = FreeImage_GetScanLine(bitmap, y);
        int fromTop = size - 1 - y;
        if (upsideDown) fromTop = y;
        for (int x = 0; x < size; ++x) {
            Vec c = skyColor(faceDirection(face, (x + 0.5f) / size, (fromTop + 0.5f) / size));
            row[x * 3 + FI_RGBA_RED] = uint8_t(c.x * 255 + 0.5f);
            row[x * 3 + FI_RGBA_GREEN] = uint8_t(c.y * 255 + 0.5f);
            row[x * 3 + FI_RGBA_BLUE] = uint8_t(c.z * 255 + 0.5f);
        }
    }
    bool ok = FreeImage_Save(FIF_PNG, bitmap, path.c_str(), PNG_Z_BEST_COMPRESSION) != 0;
    FreeImage_Unload(bitmap);
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: gen_sky <folder>\n");
        return 2;
    }
    std::string dir = std::string(argv[1]) + "/";
    static const char* const names[6] = {"top", "bottom", "left", "right", "back", "front"};
    FreeImage_Initialise(FALSE);
    bool ok = true;
    for (int face = 0; face < 6 && ok; ++face) {
        ok = writeFace(dir + "sky_" + names[face] + ".png", face, 512, false) &&
             writeFace(dir + "CUBEMAP_" + names[face] + ".png", face, 256, true);
    }
    FreeImage_DeInitialise();
    if (!ok) fprintf(stderr, "gen_sky: cannot write into %s\n", argv[1]);
    return ok ? 0 : 1;
}
