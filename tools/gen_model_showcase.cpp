// Writes the models of the model-format showcase into the folder given as the
// only argument, as exporters write them:
//  "showring.gltf" with "showring.bin" and "showring_bands.png": a glTF 2.0
//                 torus (outer radius 68, tube radius 20) without normals,
//                 textured with teal and amber bands, placed by a parent node
//                 that tilts it by 60 degrees about x.
//  "showcrate.obj" with "showcrate.mtl" and "showcrate_planks.png": a cube
//                 (side 90) whose sides and bottom use material "planks"
//                 (map_Kd, wooden planks) and whose top uses "paint" (red).
// Usage: gen_model_showcase <folder>
#include <FreeImage.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace {

const float kPi = 3.14159265f;

bool writeFile(const std::string& path, const void* data, size_t size) {
    FILE* f = fopen(path.c_str(), "wb");
    if (!f) return false;
    bool ok = fwrite(data, 1, size, f) == size;
    return fclose(f) == 0 && ok;
}

bool writeText(const std::string& path, const std::string& text) { return writeFile(path, text.data(), text.size()); }

uint8_t byte(float v) { return uint8_t((v < 0 ? 0 : v > 1 ? 1 : v) * 255 + 0.5f); }

template <class F>
bool writePng(const std::string& path, int side, F colour) {
    FIBITMAP* bitmap = FreeImage_Allocate(side, side, 24);
    if (!bitmap) return false;
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x) {
            float c[3];
            colour(float(x) / side, float(y) / side, c);
            uint8_t* p = FreeImage_GetScanLine(bitmap, y) + x * 3;
            p[FI_RGBA_RED] = byte(c[0]);
            p[FI_RGBA_GREEN] = byte(c[1]);
            p[FI_RGBA_BLUE] = byte(c[2]);
        }
    bool ok = FreeImage_Save(FIF_PNG, bitmap, path.c_str(), PNG_Z_BEST_COMPRESSION) != 0;
    FreeImage_Unload(bitmap);
    return ok;
}

bool writeRing(const std::string& dir) {
    const int slices = 64, sides = 24;
    const float outer = 68, tube = 20;
    std::vector<float> positions, uvs;
    std::vector<uint16_t> indices;
    for (int i = 0; i <= slices; ++i)
        for (int j = 0; j <= sides; ++j) {
            float a = 2 * kPi * float(i) / slices, b = 2 * kPi * float(j) / sides;
            float r = outer - tube + tube * std::cos(b);
            positions.insert(positions.end(), {r * std::cos(a), tube * std::sin(b), -r * std::sin(a)});
            // Eight bands around the ring; glTF's v runs down the image.
            uvs.insert(uvs.end(), {8.0f * float(i) / slices, float(j) / sides});
        }
    for (int i = 0; i < slices; ++i)
        for (int j = 0; j < sides; ++j) {
            uint16_t a = uint16_t(i * (sides + 1) + j), b = uint16_t(a + sides + 1);
            // Counter-clockwise seen from outside the tube.
            indices.insert(indices.end(), {a, b, uint16_t(a + 1), b, uint16_t(b + 1), uint16_t(a + 1)});
        }
    std::vector<uint8_t> bin;
    auto put = [&](const void* p, size_t n) { bin.insert(bin.end(), (const uint8_t*)p, (const uint8_t*)p + n); };
    put(positions.data(), positions.size() * 4);
    put(uvs.data(), uvs.size() * 4);
    put(indices.data(), indices.size() * 2);
    while (bin.size() % 4) bin.push_back(0);
    size_t n = positions.size() / 3, pos = n * 12, uv = n * 8, idx = indices.size() * 2;
    // A tilt of 60 degrees about x: the quaternion (sin 30, 0, 0, cos 30).
    char json[4096];
    snprintf(json, sizeof json,
             "{\"asset\":{\"version\":\"2.0\",\"generator\":\"gen_model_showcase\"},\"scene\":0,"
             "\"scenes\":[{\"nodes\":[0]}],"
             "\"nodes\":[{\"name\":\"tilt\",\"rotation\":[0.5,0,0,0.8660254],\"children\":[1]},{\"name\":\"ring\",\"mesh\":0}],"
             "\"meshes\":[{\"name\":\"ring\",\"primitives\":[{\"attributes\":{\"POSITION\":0,\"TEXCOORD_0\":1},"
             "\"indices\":2,\"material\":0}]}],"
             "\"materials\":[{\"name\":\"bands\",\"pbrMetallicRoughness\":{\"baseColorFactor\":[1,1,1,1],"
             "\"baseColorTexture\":{\"index\":0},\"metallicFactor\":0}}],"
             "\"textures\":[{\"source\":0}],\"images\":[{\"uri\":\"showring_bands.png\"}],"
             "\"buffers\":[{\"uri\":\"showring.bin\",\"byteLength\":%zu}],"
             "\"bufferViews\":[{\"buffer\":0,\"byteOffset\":0,\"byteLength\":%zu},"
             "{\"buffer\":0,\"byteOffset\":%zu,\"byteLength\":%zu},{\"buffer\":0,\"byteOffset\":%zu,\"byteLength\":%zu}],"
             "\"accessors\":[{\"bufferView\":0,\"componentType\":5126,\"count\":%zu,\"type\":\"VEC3\","
             "\"min\":[%g,%g,%g],\"max\":[%g,%g,%g]},"
             "{\"bufferView\":1,\"componentType\":5126,\"count\":%zu,\"type\":\"VEC2\"},"
             "{\"bufferView\":2,\"componentType\":5123,\"count\":%zu,\"type\":\"SCALAR\"}]}\n",
             bin.size(), pos, pos, uv, pos + uv, idx, n, -outer, -tube, -outer, outer, tube, outer, n, indices.size());
    // Teal and amber halves: each band of the ring shows both.
    auto bands = [](float u, float, float* c) {
        bool teal = u < 0.5f;
        c[0] = teal ? 0.1f : 0.95f;
        c[1] = teal ? 0.7f : 0.6f;
        c[2] = teal ? 0.65f : 0.1f;
    };
    return writeFile(dir + "showring.bin", bin.data(), bin.size()) && writeText(dir + "showring.gltf", json) &&
           writePng(dir + "showring_bands.png", 64, bands);
}

bool writeCrate(const std::string& dir) {
    const float h = 45;
    std::string obj = "# generated by gen_model_showcase\nmtllib showcrate.mtl\no crate\n";
    char line[128];
    // Corners: bit 0 x, bit 1 y, bit 2 z.
    for (int i = 0; i < 8; ++i) {
        snprintf(line, sizeof line, "v %g %g %g\n", i & 1 ? h : -h, i & 2 ? h : -h, i & 4 ? h : -h);
        obj += line;
    }
    obj += "vt 0 0\nvt 1 0\nvt 1 1\nvt 0 1\n";
    // Faces counter-clockwise seen from outside, each a quad over the whole texture.
    const int sides[5][4] = {{4, 5, 7, 6}, {1, 0, 2, 3}, {5, 1, 3, 7}, {0, 4, 6, 2}, {0, 1, 5, 4}};
    obj += "usemtl planks\n";
    for (const auto& f : sides) {
        snprintf(line, sizeof line, "f %d/1 %d/2 %d/3 %d/4\n", f[0] + 1, f[1] + 1, f[2] + 1, f[3] + 1);
        obj += line;
    }
    obj += "usemtl paint\nf 3/1 7/2 8/3 4/4\n";
    const char* mtl =
        "# generated by gen_model_showcase\n"
        "newmtl planks\nKa 0.3 0.3 0.3\nKd 1 1 1\nKs 0 0 0\nmap_Kd showcrate_planks.png\n\n"
        "newmtl paint\nKa 0.3 0.05 0.05\nKd 0.85 0.12 0.1\nKs 0.4 0.4 0.4\nNs 24\n";
    // Four horizontal planks with dark gaps and a little grain.
    auto planks = [](float u, float v, float* c) {
        float plank = std::fmod(v * 4, 1.0f);
        float grain = 0.06f * std::sin(u * 60 + v * 7) + 0.04f * std::sin(u * 23);
        bool gap = plank < 0.06f;
        c[0] = gap ? 0.2f : 0.62f + grain;
        c[1] = gap ? 0.12f : 0.42f + grain;
        c[2] = gap ? 0.06f : 0.22f + grain * 0.5f;
    };
    return writeText(dir + "showcrate.obj", obj) && writeText(dir + "showcrate.mtl", mtl) &&
           writePng(dir + "showcrate_planks.png", 128, planks);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: gen_model_showcase <folder>\n");
        return 2;
    }
    std::string dir = argv[1];
    if (!dir.empty() && dir.back() != '/') dir += '/';
    FreeImage_Initialise(FALSE);
    bool ok = writeRing(dir) && writeCrate(dir);
    FreeImage_DeInitialise();
    if (!ok) {
        fprintf(stderr, "gen_model_showcase: cannot write into %s\n", dir.c_str());
        return 1;
    }
    return 0;
}
