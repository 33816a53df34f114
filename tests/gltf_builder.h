// Small glTF 2.0 files for the tests: one triangle mesh (positions, texture
// coordinates, optional normals, 16-bit indices) placed by a node tree, as a
// .gltf with its .bin beside it, with the buffer in a data URI, or as .glb.
#pragma once
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

// Turns one mesh description into glTF text or bytes. gltfBuffer lays the arrays end to end as
// positions, texture coordinates, normals and indices, and gltfJson works out the same layout
// again from the array sizes, so a change of order or padding has to be made in both. glbBytes
// joins the two results into one binary file; for the text forms the caller hands gltfJson a
// buffer URI, whose data part base64 can encode. The layout holds only when uvs has two floats per
// vertex and normals has three or none.
struct GltfMesh {
    std::vector<float> positions;  // x y z per vertex
    std::vector<float> uvs;        // u v per vertex (glTF convention: v down)
    std::vector<float> normals;    // empty: the file has none
    std::vector<uint16_t> indices;
    float baseColour[4] = {1, 1, 1, 1};
    std::string image;  // base colour image URI, or empty
    // The node tree: JSON of the "nodes" array (node 0 is the scene's root).
    std::string nodes = R"([{"mesh":0}])";
};

// Values are copied as they lie in memory, which matches glTF's little-endian order on a
// little-endian machine. An empty normals array adds nothing, and the indices then follow the
// texture coordinates directly.
inline std::vector<uint8_t> gltfBuffer(const GltfMesh& m) {
    std::vector<uint8_t> b;
    auto put = [&](const void* p, size_t n) { b.insert(b.end(), (const uint8_t*)p, (const uint8_t*)p + n); };
    put(m.positions.data(), m.positions.size() * 4);
    put(m.uvs.data(), m.uvs.size() * 4);
    put(m.normals.data(), m.normals.size() * 4);
    // The indices go last because only they can end off a multiple of 4, so the float arrays
    // before them stay aligned. The triangle gives 36 + 24 + 6 = 66 bytes, which the padding
    // brings to 68.
    put(m.indices.data(), m.indices.size() * 2);
    while (b.size() % 4) b.push_back(0);
    return b;
}

// Three bytes become four characters; a short last group is filled with zero bits and marked with
// '='. The single byte 0x4D gives v = 0x4D0000, whose first two six-bit values are 19 and 16,
// hence "TQ==".
inline std::string base64(const std::vector<uint8_t>& b) {
    static const char* k = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (size_t i = 0; i < b.size(); i += 3) {
        uint32_t v = uint32_t(b[i]) << 16 | (i + 1 < b.size() ? uint32_t(b[i + 1]) << 8 : 0) |
                     (i + 2 < b.size() ? b[i + 2] : 0);
        out += k[v >> 18 & 63];
        out += k[v >> 12 & 63];
        out += i + 1 < b.size() ? k[v >> 6 & 63] : '=';
        out += i + 2 < b.size() ? k[v & 63] : '=';
    }
    return out;
}

// bufferUri empty: the GLB's own binary chunk.
inline std::string gltfJson(const GltfMesh& m, const std::string& bufferUri) {
    size_t n = m.positions.size() / 3;
    size_t pos = n * 12, uv = n * 8, nor = m.normals.size() * 4, idx = m.indices.size() * 2;
    // Rounds up just as gltfBuffer pads: (66 + 3) / 4 * 4 = 68 for the triangle.
    size_t total = (pos + uv + nor + idx + 3) / 4 * 4;
    // glTF requires bounds on the position accessor. The triangle gives min 0 0 0 and max 1 1 0.
    float lo[3] = {1e30f, 1e30f, 1e30f}, hi[3] = {-1e30f, -1e30f, -1e30f};
    for (size_t i = 0; i < m.positions.size(); ++i) {
        lo[i % 3] = std::min(lo[i % 3], m.positions[i]);
        hi[i % 3] = std::max(hi[i % 3], m.positions[i]);
    }
    auto s = [](double v) { return std::to_string(v); };
    auto z = [](size_t v) { return std::to_string(v); };
    std::string views = "{\"buffer\":0,\"byteOffset\":0,\"byteLength\":" + z(pos) + "},{\"buffer\":0,\"byteOffset\":" +
                        z(pos) + ",\"byteLength\":" + z(uv) + "}";
    std::string accessors = "{\"bufferView\":0,\"componentType\":5126,\"count\":" + z(n) +
                            ",\"type\":\"VEC3\",\"min\":[" + s(lo[0]) + "," + s(lo[1]) + "," + s(lo[2]) + "],\"max\":[" +
                            s(hi[0]) + "," + s(hi[1]) + "," + s(hi[2]) + "]},{\"bufferView\":1,\"componentType\":5126,\"count\":" +
                            z(n) + ",\"type\":\"VEC2\"}";
    std::string attributes = "\"POSITION\":0,\"TEXCOORD_0\":1";
    // Index of both the buffer view and the accessor of the indices, since the two lists grow in
    // step: 2 without normals, 3 when the normals take 2.
    int next = 2;
    if (!m.normals.empty()) {
        views += ",{\"buffer\":0,\"byteOffset\":" + z(pos + uv) + ",\"byteLength\":" + z(nor) + "}";
        accessors += ",{\"bufferView\":2,\"componentType\":5126,\"count\":" + z(n) + ",\"type\":\"VEC3\"}";
        attributes += ",\"NORMAL\":2";
        next = 3;
    }
    views += ",{\"buffer\":0,\"byteOffset\":" + z(pos + uv + nor) + ",\"byteLength\":" + z(idx) + "}";
    accessors += ",{\"bufferView\":" + std::to_string(next) + ",\"componentType\":5123,\"count\":" +
                 z(m.indices.size()) + ",\"type\":\"SCALAR\"}";
    std::string material = "{\"pbrMetallicRoughness\":{\"baseColorFactor\":[" + s(m.baseColour[0]) + "," +
                           s(m.baseColour[1]) + "," + s(m.baseColour[2]) + "," + s(m.baseColour[3]) + "]";
    if (!m.image.empty()) material += ",\"baseColorTexture\":{\"index\":0}";
    material += "}}";
    std::string json = "{\"asset\":{\"version\":\"2.0\"},\"scene\":0,\"scenes\":[{\"nodes\":[0]}],\"nodes\":" + m.nodes +
                       ",\"meshes\":[{\"primitives\":[{\"attributes\":{" + attributes + "},\"indices\":" +
                       std::to_string(next) + ",\"material\":0}]}],\"materials\":[" + material + "]";
    // The URI enters the JSON unescaped, so it must hold no quotes or backslashes.
    if (!m.image.empty()) json += ",\"textures\":[{\"source\":0}],\"images\":[{\"uri\":\"" + m.image + "\"}]";
    json += ",\"buffers\":[{" + (bufferUri.empty() ? std::string() : "\"uri\":\"" + bufferUri + "\",") +
            "\"byteLength\":" + z(total) + "}],\"bufferViews\":[" + views + "],\"accessors\":[" + accessors + "]}";
    return json;
}

inline std::vector<uint8_t> glbBytes(const GltfMesh& m) {
    // The JSON is padded with spaces, which a parser skips, before its length is written: GLB
    // chunks must be multiples of 4 long.
    std::string json = gltfJson(m, "");
    while (json.size() % 4) json += ' ';
    std::vector<uint8_t> bin = gltfBuffer(m);
    std::vector<uint8_t> out;
    // Writes the low byte first on any machine, so 0x4E4F534A comes out as 4A 53 4F 4E.
    auto u32 = [&](uint32_t v) {
        for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i)));
    };
    out.insert(out.end(), {'g', 'l', 'T', 'F'});
    u32(2);
    u32(uint32_t(12 + 8 + json.size() + 8 + bin.size()));
    u32(uint32_t(json.size()));
    u32(0x4E4F534A);  // JSON
    out.insert(out.end(), json.begin(), json.end());
    u32(uint32_t(bin.size()));
    u32(0x004E4942);  // BIN
    out.insert(out.end(), bin.begin(), bin.end());
    return out;
}

// One triangle in the xy plane facing +z, with texture coordinates.
inline GltfMesh gltfTriangle() {
    GltfMesh m;
    m.positions = {0, 0, 0, 1, 0, 0, 0, 1, 0};
    // v is uneven on purpose of telling directions apart: flipped, the first vertex would read
    // 0.75 instead of 0.25.
    m.uvs = {0, 0.25f, 1, 0.25f, 0, 1};
    m.indices = {0, 1, 2};
    return m;
}
