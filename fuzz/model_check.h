// What every model reader guarantees about an object it filled, and about one
// whose file it rejected; a fuzz target aborts on any breach.
#pragma once
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "assets/model_readers.h"

#include "scene/object.h"

inline void checkLoadedModel(const cObject& o) {
    if (size_t(o.meshCount) != o.meshes.size()) std::abort();
    for (const Mesh& m : o.meshes) {
        if (m.positions.size() != size_t(m.vertexCount) * 3 || m.normals.size() != m.positions.size()) std::abort();
        if (m.texCoordCount < m.vertexCount || m.texCoords.size() != size_t(m.texCoordCount) * 2) std::abort();
        if (m.parts.size() != size_t(m.partCount)) std::abort();
        for (const MeshPart& p : m.parts) {
            if (p.indices.size() != size_t(p.faceCount) * 3 || p.faceNormals.size() != p.indices.size()) std::abort();
            for (uint16_t i : p.indices)
                if (i >= m.vertexCount) std::abort();
        }
    }
}

// A rejected file leaves no meshes behind, so the next format starts clean.
inline void checkRejectedModel(const cObject& o) {
    if (o.meshCount != 0 || !o.meshes.empty()) std::abort();
}

// Whatever a reader accepted, the binary model writer writes and the reader
// reads back identically (a nameless mesh reads back as "unknow").
inline void checkGfxRoundTrip(const cObject& o, const TextureNames* names) {
    std::vector<uint8_t> bytes = encodeGfxModel(&o, names);
    cObject back(nullptr);
    TextureNames backNames;
    if (readGfxModel(&back, bytes.data(), bytes.size(), nullptr, &backNames) != 1) std::abort();
    if (back.meshCount != o.meshCount) std::abort();
    auto same = [](const auto& a, const auto& b) {
        return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof a[0]) == 0);
    };
    for (size_t i = 0; i < o.meshes.size(); ++i) {
        const Mesh &a = o.meshes[i], &b = back.meshes[i];
        const char* name = a.name[0] ? a.name : "unknow";
        if (std::strncmp(name, b.name, sizeof b.name) != 0) std::abort();
        if (a.vertexCount != b.vertexCount || a.texCoordCount != b.texCoordCount || a.partCount != b.partCount)
            std::abort();
        if (!same(a.positions, b.positions) || !same(a.normals, b.normals) || !same(a.texCoords, b.texCoords))
            std::abort();
        for (size_t k = 0; k < a.parts.size(); ++k) {
            const MeshPart &p = a.parts[k], &q = b.parts[k];
            if (p.faceCount != q.faceCount || !same(p.indices, q.indices) || !same(p.faceNormals, q.faceNormals) ||
                !same(p.lightmapCoords, q.lightmapCoords))
                std::abort();
            if (std::memcmp(p.ambient, q.ambient, sizeof p.ambient) || std::memcmp(p.diffuse, q.diffuse, sizeof p.diffuse) ||
                std::memcmp(p.specular, q.specular, sizeof p.specular))
                std::abort();
            const std::string none;
            const std::string& t = names && i < names->size() && k < (*names)[i].size() ? (*names)[i][k] : none;
            if (t.substr(0, 255) != backNames[i][k]) std::abort();
        }
    }
}
