// Shared pieces of the model reader tests: a headless engine record (no
// window, so images are never loaded), temporary files, and byte builders.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "assets/model_readers.h"
#include "core/engine.h"
#include "scene/object.h"

inline std::string modelTempPath(const std::string& name) {
    return testing::TempDir() + "quorval_model_" + name;
}

inline bool writeBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return std::fclose(f) == 0 && ok;
}

inline bool writeText(const std::string& path, const std::string& text) {
    return writeBytes(path, std::vector<uint8_t>(text.begin(), text.end()));
}

inline std::vector<uint8_t> fileBytes(const std::string& path) {
    std::vector<uint8_t> out;
    readWholeFile(path.c_str(), out);
    return out;
}

// An engine record that never opened a window.
struct HeadlessModel {
    std::unique_ptr<cEngine> engine = std::make_unique<cEngine>();
    std::unique_ptr<cObject> object = std::make_unique<cObject>(engine.get());
    cObject& o = *object;
};

// Little- or big-endian byte builder.
struct Bytes {
    bool big = false;
    std::vector<uint8_t> b;

    Bytes& put(uint32_t v, int n) {
        for (int i = 0; i < n; ++i) b.push_back(uint8_t(v >> (8 * (big ? n - 1 - i : i))));
        return *this;
    }
    Bytes& u8(uint8_t v) { return put(v, 1); }
    Bytes& u16(uint16_t v) { return put(v, 2); }
    Bytes& i32(int32_t v) { return put(uint32_t(v), 4); }
    Bytes& f32(float v) {
        uint32_t bits;
        std::memcpy(&bits, &v, 4);
        return put(bits, 4);
    }
    Bytes& raw(const std::string& s) {
        b.insert(b.end(), s.begin(), s.end());
        return *this;
    }
    Bytes& cstr(const std::string& s) { return raw(s).u8(0); }
    Bytes& append(const std::vector<uint8_t>& v) {
        b.insert(b.end(), v.begin(), v.end());
        return *this;
    }
};

// Every part's triangle indices lie inside its mesh and the counts match the arrays.
inline void expectConsistent(const cObject& o) {
    ASSERT_EQ(size_t(o.meshCount), o.meshes.size());
    for (const Mesh& m : o.meshes) {
        EXPECT_EQ(size_t(m.vertexCount) * 3, m.positions.size());
        EXPECT_EQ(size_t(m.vertexCount) * 3, m.normals.size());
        EXPECT_EQ(size_t(m.texCoordCount) * 2, m.texCoords.size());
        EXPECT_GE(m.texCoordCount, m.vertexCount);
        ASSERT_EQ(size_t(m.partCount), m.parts.size());
        for (const MeshPart& p : m.parts) {
            EXPECT_EQ(size_t(p.faceCount) * 3, p.indices.size());
            EXPECT_EQ(size_t(p.faceCount) * 3, p.faceNormals.size());
            for (uint16_t i : p.indices) EXPECT_LT(int(i), m.vertexCount);
        }
    }
}

// A 3DS chunk with its data and sub-chunks; serial() fills in the lengths.
struct Chunk3 {
    uint16_t id;
    std::vector<uint8_t> data;
    std::vector<Chunk3> kids;
};

inline std::vector<uint8_t> serial(const Chunk3& c) {
    std::vector<uint8_t> body = c.data;
    for (const Chunk3& k : c.kids) {
        std::vector<uint8_t> kb = serial(k);
        body.insert(body.end(), kb.begin(), kb.end());
    }
    Bytes b;
    b.u16(c.id).i32(int32_t(body.size() + 6)).append(body);
    return b.b;
}

inline std::vector<uint8_t> str(const std::string& s) { return Bytes().cstr(s).b; }
