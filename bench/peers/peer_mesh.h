// The demo models ("floor", "cube") read through Assimp from the data folder
// for the peer programs, with flat normals as Quorval makes them for these
// boxes (every face has its own four corners).
#pragma once
#include <assimp/postprocess.h>
#include <assimp/scene.h>

#include <assimp/Importer.hpp>
#include <string>
#include <vector>

namespace peers {

struct MeshData {
    std::vector<float> positions, normals, uvs;  // 3, 3 and 2 per vertex
    std::vector<unsigned short> indices;
    int vertexCount() const { return int(positions.size() / 3); }
};

inline bool loadMesh(const std::string& path, float scale, MeshData& out) {
    Assimp::Importer importer;
    const aiScene* s = importer.ReadFile(path, aiProcess_Triangulate | aiProcess_GenNormals);
    if (!s || s->mNumMeshes == 0) return false;
    const aiMesh* m = s->mMeshes[0];
    for (unsigned i = 0; i < m->mNumVertices; ++i) {
        out.positions.insert(out.positions.end(),
                             {m->mVertices[i].x * scale, m->mVertices[i].y * scale, m->mVertices[i].z * scale});
        out.normals.insert(out.normals.end(), {m->mNormals[i].x, m->mNormals[i].y, m->mNormals[i].z});
        if (m->HasTextureCoords(0))
            out.uvs.insert(out.uvs.end(), {m->mTextureCoords[0][i].x, m->mTextureCoords[0][i].y});
        else
            out.uvs.insert(out.uvs.end(), {0.0f, 0.0f});
    }
    for (unsigned f = 0; f < m->mNumFaces; ++f)
        for (unsigned k = 0; k < m->mFaces[f].mNumIndices && k < 3; ++k)
            out.indices.push_back((unsigned short)m->mFaces[f].mIndices[k]);
    return !out.indices.empty();
}

}  // namespace peers
