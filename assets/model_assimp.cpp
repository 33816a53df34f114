// Models in the formats Assimp reads (glTF 2.0, FBX, Collada, PLY, STL, ...).
//
// Invariants:
// - Assimp never touches the file system itself: every name it asks for goes
//   through BoundedFiles, which opens it with platform::readFileBounded inside
//   the root folder (a .gltf's buffers and images, a Collada file's images).
//   Each file is read once, and all files of one model together stay within
//   kModelMaxInputBytes; their total is the "file size" of the memory bound.
// - Header counts that make Assimp reserve memory before it reads the data
//   (OFF and PLY element counts) are checked against the file's size first,
//   and so are a binary glTF's stated lengths; a PLY header must follow its
//   grammar (Assimp loops on some others).
// - Assimp's own steps run only on a validated scene whose primitive types
//   match its faces: Debian's build aborts the program on a failed assertion.
// - The scene Assimp builds is charged to the model's budget before it is
//   converted, and every block of the conversion after it.
// - The node tree is flattened: each mesh a node names becomes one or more
//   meshes of the object in world coordinates. A mesh whose vertices 16-bit
//   indices cannot reach is cut into several, never truncated.
// - Indices are checked against their mesh; a file with a bad one is refused.
#include <assimp/IOStream.hpp>
#include <assimp/IOSystem.hpp>
#include <assimp/Importer.hpp>
#include <assimp/material.h>
#include <assimp/postprocess.h>
#include <assimp/scene.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <strings.h>

#include "assets/model_common.h"
#include "assets/model_readers.h"
#include "assets/texture.h"
#include "core/data_folder.h"
#include "core/engine.h"
#include "core/gl.h"
#include "platform/files.h"

namespace {

using Bytes = std::shared_ptr<const std::vector<uint8_t>>;

class ByteStream : public Assimp::IOStream {
public:
    explicit ByteStream(Bytes b) : b_(std::move(b)) {}
    size_t Read(void* out, size_t size, size_t count) override {
        if (size == 0 || at_ >= b_->size()) return 0;
        size_t n = std::min(count, (b_->size() - at_) / size);
        if (n) std::memcpy(out, b_->data() + at_, n * size);
        at_ += n * size;
        return n;
    }
    size_t Write(const void*, size_t, size_t) override { return 0; }
    aiReturn Seek(size_t offset, aiOrigin origin) override {
        size_t base = origin == aiOrigin_SET ? 0 : origin == aiOrigin_CUR ? at_ : b_->size();
        if (offset > b_->size() - std::min(base, b_->size()) && !(origin == aiOrigin_END && offset == 0))
            return aiReturn_FAILURE;
        at_ = base + offset;
        return aiReturn_SUCCESS;
    }
    size_t Tell() const override { return at_; }
    size_t FileSize() const override { return b_->size(); }
    void Flush() override {}

private:
    Bytes b_;
    size_t at_ = 0;
};

// The files of one model, read only inside `root` (none at all with a null
// root and no main file: a model read from memory reaches no other file).
class BoundedFiles : public Assimp::IOSystem {
public:
    BoundedFiles(const char* root, uint64_t limit) : root_(root ? root : ""), limit_(limit) {}

    bool Exists(const char* file) const override {
        if (!file) return false;
        std::string path = normalise(file);
        if (cache_.count(path)) return true;
        if (root_.empty()) return false;
        uint64_t size = 0;
        return platform::probeFile(path.c_str(), root_.c_str(), size_t(limit_ - used_), &size) == platform::FileOk;
    }
    char getOsSeparator() const override { return '/'; }

    Assimp::IOStream* Open(const char* file, const char* mode) override {
        if (!file || (mode && (std::strchr(mode, 'w') || std::strchr(mode, 'a') || std::strchr(mode, '+'))))
            return nullptr;
        std::string path = normalise(file);
        auto it = cache_.find(path);
        if (it == cache_.end()) {
            if (root_.empty()) return nullptr;
            auto bytes = std::make_shared<std::vector<uint8_t>>();
            int r = platform::readFileBounded(path.c_str(), root_.c_str(), size_t(limit_ - used_), bytes.get());
            if (r != platform::FileOk) {
                // Assimp asks for names that may not exist; only the refusals matter.
                if (r != platform::FileMissing)
                    debugMessage("model: %s: %s", path.c_str(), platform::fileResultText(r));
                if (r == platform::FileTooLarge) tooLarge_ = true;
                return nullptr;
            }
            used_ += bytes->size();
            it = cache_.emplace(path, std::move(bytes)).first;
        }
        return new ByteStream(it->second);
    }
    void Close(Assimp::IOStream* s) override { delete s; }

    // A model given as bytes: the one name Assimp reads it under.
    void provide(const std::string& name, Bytes bytes) {
        used_ += bytes->size();
        cache_[normalise(name.c_str())] = std::move(bytes);
    }
    uint64_t used() const { return used_; }
    bool tooLarge() const { return tooLarge_; }

private:
    std::string root_;
    uint64_t limit_, used_ = 0;
    bool tooLarge_ = false;
    std::map<std::string, Bytes> cache_;

    // Exporters from Windows write backslashes; "./" adds nothing.
    static std::string normalise(const char* file) {
        std::string s(file);
        std::replace(s.begin(), s.end(), '\\', '/');
        for (size_t at; (at = s.find("/./")) != std::string::npos;) s.erase(at, 2);
        if (s.compare(0, 2, "./") == 0) s.erase(0, 2);
        return s;
    }
};

// ---- Header counts checked before Assimp reserves for them ----

// Words of a text header, up to `limit` bytes.
std::vector<std::string> headerWords(const std::vector<uint8_t>& b, size_t limit, size_t& end) {
    std::vector<std::string> words;
    std::string w;
    end = std::min(b.size(), limit);
    for (size_t i = 0; i < end; ++i) {
        char c = char(b[i]);
        if (std::isspace(uint8_t(c))) {
            if (!w.empty()) words.push_back(w), w.clear();
            if (c == '\n') words.push_back("\n");
        } else {
            w += c;
        }
    }
    if (!w.empty()) words.push_back(w);
    return words;
}

bool number(const std::string& s, double& v) {
    char* end = nullptr;
    v = std::strtod(s.c_str(), &end);
    return end && *end == 0 && std::isfinite(v);
}

bool plyType(const std::string& t) {
    static const char* const kTypes[] = {"char",  "uchar",  "short", "ushort", "int",    "uint",    "float",  "double",
                                         "int8",  "uint8",  "int16", "uint16", "int32",  "uint32",  "float32", "float64"};
    for (const char* k : kTypes)
        if (t == k) return true;
    return false;
}

// The format, element and property lines of a PLY header must follow the
// grammar to the letter (Assimp's reader loops without end on some malformed
// ones), and every element of the file takes
// at least one byte (binary) or two (text: a digit and a separator), so the
// counts the header promises must fit the file.
bool plyHeaderSound(const std::vector<uint8_t>& b, uint64_t fileSize) {
    // Assimp takes any file that starts so, in any letter case, for PLY.
    if (b.size() < 3 || strncasecmp(reinterpret_cast<const char*>(b.data()), "ply", 3) != 0) return true;
    size_t end = 0;
    std::vector<std::string> w = headerWords(b, 65536, end);
    std::vector<std::vector<std::string>> lines(1);
    for (const std::string& word : w) {
        if (word == "\n") lines.emplace_back();
        else lines.back().push_back(word);
    }
    double total = 0;
    bool format = false, element = false;
    for (size_t i = 1; i < lines.size(); ++i) {
        const std::vector<std::string>& l = lines[i];
        if (l.empty()) continue;
        const std::string& k = l[0];
        double n = 0;
        if (k == "end_header") return format && total <= double(fileSize);
        // Exporters write free text lines (Blender: "Created by ..."); Assimp skips them too.
        if (k != "format" && k != "element" && k != "property") continue;
        if (k == "format" && l.size() == 3 && !format &&
            (l[1] == "ascii" || l[1] == "binary_little_endian" || l[1] == "binary_big_endian")) {
            format = true;
        } else if (k == "element" && l.size() == 3 && number(l[2], n) && n >= 0 && n == std::floor(n)) {
            total += n;
            element = true;
        } else if (k == "property" && element && l.size() == 3 && plyType(l[1])) {
        } else if (k == "property" && element && l.size() == 5 && l[1] == "list" && plyType(l[2]) && plyType(l[3])) {
        } else {
            return false;
        }
    }
    return false;  // no end of the header within its first 64 KiB
}

// "OFF" then the vertex, face and edge counts; each vertex line takes at least
// six bytes of text, each face four.
bool offCountsFit(const std::vector<uint8_t>& b, uint64_t fileSize) {
    size_t end = 0;
    std::vector<std::string> w = headerWords(b, 4096, end);
    size_t i = 0;
    while (i < w.size() && w[i] == "\n") ++i;
    if (i >= w.size() || w[i].find("OFF") == std::string::npos) return true;
    std::vector<double> counts;
    for (++i; i < w.size() && counts.size() < 2; ++i) {
        if (w[i] == "\n") continue;
        if (w[i][0] == '#') {
            while (i < w.size() && w[i] != "\n") ++i;
            continue;
        }
        double n = 0;
        if (!number(w[i], n)) return false;
        counts.push_back(n);
    }
    if (counts.size() < 2) return true;
    return counts[0] >= 0 && counts[1] >= 0 && counts[0] * 6 + counts[1] * 4 <= double(fileSize);
}

// A binary glTF states its length and its first chunk's; Assimp allocates
// the chunk before it reads it, so both must lie within the file.
bool glbHeaderSound(const std::vector<uint8_t>& b, uint64_t fileSize) {
    if (b.size() < 4 || std::memcmp(b.data(), "glTF", 4) != 0) return true;
    if (b.size() < 20) return false;
    auto u32 = [&](size_t at) { return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24; };
    return u32(8) <= fileSize && uint64_t(u32(12)) + 20 <= fileSize;
}

// `head` is the start of a file of `fileSize` bytes.
bool countsFit(const std::vector<uint8_t>& head, uint64_t fileSize, const char* what) {
    if (plyHeaderSound(head, fileSize) && offCountsFit(head, fileSize) && glbHeaderSound(head, fileSize)) return true;
    debugMessage("model: %s: the header is malformed or promises more elements than the file holds", what);
    return false;
}

// ---- Conversion ----

uint64_t sceneBytes(const aiScene* s) {
    uint64_t n = sizeof(aiScene);
    for (unsigned i = 0; i < s->mNumMeshes; ++i) {
        const aiMesh* m = s->mMeshes[i];
        if (!m) continue;
        uint64_t perVertex = sizeof(aiVector3D) * (1 + (m->mNormals ? 1 : 0) + (m->mTangents ? 2 : 0));
        for (unsigned c = 0; c < AI_MAX_NUMBER_OF_TEXTURECOORDS; ++c) perVertex += m->mTextureCoords[c] ? 12 : 0;
        for (unsigned c = 0; c < AI_MAX_NUMBER_OF_COLOR_SETS; ++c) perVertex += m->mColors[c] ? 16 : 0;
        n += sizeof(aiMesh) + uint64_t(m->mNumVertices) * perVertex + uint64_t(m->mNumFaces) * (sizeof(aiFace) + 12);
    }
    for (unsigned i = 0; i < s->mNumTextures; ++i)
        if (const aiTexture* t = s->mTextures[i])
            n += sizeof(aiTexture) + uint64_t(t->mWidth) * std::max(1u, t->mHeight) * (t->mHeight ? 4 : 1);
    return n;
}

struct Matrix {
    aiMatrix4x4 m;
    aiMatrix3x3 normal;  // inverse transpose of the upper 3x3
    bool mirrored;
};

Matrix matrixOf(const aiMatrix4x4& m) {
    Matrix r{m, aiMatrix3x3(m), false};
    float det = r.normal.Determinant();
    r.mirrored = det < 0;
    if (std::fabs(det) > 1e-30f) r.normal.Inverse().Transpose();
    return r;
}

void colour(const aiMaterial* mat, const char* key, unsigned type, unsigned index, float* out) {
    aiColor4D c;
    if (mat->Get(key, type, index, c) != AI_SUCCESS) return;
    const float v[4] = {c.r, c.g, c.b, c.a};
    for (int i = 0; i < 4; ++i) out[i] = std::isfinite(v[i]) ? std::clamp(v[i], 0.0f, 1.0f) : out[i];
}

struct Converter {
    Converter(ModelData* model, const aiScene* scene, ModelBudget& b, std::string dir, std::string prefix)
        : o(model), s(scene), budget(b), folder(std::move(dir)), embedPrefix(std::move(prefix)) {}
    ModelData* o;
    const aiScene* s;
    ModelBudget& budget;
    std::string folder;       // the model's folder, relative to the root
    std::string embedPrefix;  // names embedded textures: "<model>*<index>"
    size_t count_ = 0;        // vertices of the piece being written
    std::vector<Mesh> meshes;
    std::vector<std::string> textures;  // base texture name per output mesh
    std::vector<int32_t> remap;         // source vertex -> output vertex, per piece
    std::vector<uint32_t> stamp;
    uint32_t piece = 0;
    std::vector<std::string> materialTexture;
    std::string failure;

    bool fail(const std::string& why) {
        if (failure.empty()) failure = why;
        return false;
    }

    void materials() {
        materialTexture.assign(s->mNumMaterials, std::string());
        for (unsigned i = 0; i < s->mNumMaterials; ++i) {
            const aiMaterial* mat = s->mMaterials[i];
            aiString path;
            if (!mat) continue;
            if (mat->GetTexture(aiTextureType_BASE_COLOR, 0, &path) != AI_SUCCESS &&
                mat->GetTexture(aiTextureType_DIFFUSE, 0, &path) != AI_SUCCESS)
                continue;
            std::string p(path.C_Str());
            if (p.empty()) continue;
            if (p[0] == '*' || s->GetEmbeddedTexture(p.c_str())) {
                const aiTexture* t = s->GetEmbeddedTexture(p.c_str());
                if (!t) continue;
                size_t index = 0;
                while (index < s->mNumTextures && s->mTextures[index] != t) ++index;
                materialTexture[i] = embedPrefix + std::to_string(index);
                continue;
            }
            std::replace(p.begin(), p.end(), '\\', '/');
            while (p.compare(0, 2, "./") == 0) p.erase(0, 2);
            materialTexture[i] = folder + p;
        }
    }

    void setMaterial(MeshPart& part, unsigned index) {
        std::fill(part.ambient, part.ambient + 3, 0.2f);
        std::fill(part.specular, part.specular + 3, 0.0f);
        if (index >= s->mNumMaterials || !s->mMaterials[index]) return;
        const aiMaterial* mat = s->mMaterials[index];
        colour(mat, AI_MATKEY_COLOR_DIFFUSE, part.diffuse);
        colour(mat, AI_MATKEY_BASE_COLOR, part.diffuse);
        colour(mat, AI_MATKEY_COLOR_AMBIENT, part.ambient);
        colour(mat, AI_MATKEY_COLOR_SPECULAR, part.specular);
        part.ambient[3] = part.specular[3] = 1.0f;
        float opacity = 1.0f, shininess = 0.0f;
        if (mat->Get(AI_MATKEY_OPACITY, opacity) == AI_SUCCESS && std::isfinite(opacity) && opacity < 1.0f)
            part.diffuse[3] = std::clamp(opacity, 0.0f, 1.0f) * part.diffuse[3];
        if (mat->Get(AI_MATKEY_SHININESS, shininess) == AI_SUCCESS && std::isfinite(shininess))
            part.shininess[0] = std::clamp(shininess, 0.0f, 128.0f);
    }

    // One piece: the triangles [first, last) of the mesh whose vertices fit 16
    // bits. `whole`: the mesh fits as it is and keeps its vertex order.
    bool emit(const aiMesh* src, const Matrix& x, const std::vector<unsigned>& tris, size_t first, size_t last,
              size_t vertices, bool whole = false) {
        if (!grow() || !budget.take(vertices, 8 * sizeof(float)) ||
            !budget.take(last - first, 3 * sizeof(uint16_t) + 3 * sizeof(float)))
            return fail("the model takes more memory than the file's size allows");
        meshes.emplace_back();
        textures.push_back(src->mMaterialIndex < materialTexture.size() ? materialTexture[src->mMaterialIndex]
                                                                           : std::string());
        Mesh& m = meshes.back();
        // Cut to the eight characters the binary model file keeps.
        std::memcpy(m.name, src->mName.C_Str(), std::min<size_t>(strnlen(src->mName.C_Str(), src->mName.length), 8));
        m.vertexCount = m.texCoordCount = int32_t(vertices);
        m.positions.resize(vertices * 3);
        m.normals.resize(vertices * 3);
        m.texCoords.assign(vertices * 2, 0.0f);
        m.partCount = 1;
        m.parts.resize(1);
        MeshPart& p = m.parts[0];
        setMaterial(p, src->mMaterialIndex);
        p.indices.reserve((last - first) * 3);
        if (whole) {
            for (unsigned v = 0; v < src->mNumVertices; ++v) put(m, v, src, v, x);
            for (size_t t = first; t < last; ++t) {
                const unsigned* c = src->mFaces[tris[t]].mIndices;
                p.indices.push_back(uint16_t(c[0]));
                p.indices.push_back(uint16_t(c[x.mirrored ? 2 : 1]));  // keep the front side in front
                p.indices.push_back(uint16_t(c[x.mirrored ? 1 : 2]));
            }
            p.faceCount = int32_t(p.indices.size() / 3);
            faceNormals(m, p);
            return true;
        }
        ++piece;
        for (size_t t = first; t < last; ++t) {
            const aiFace& f = src->mFaces[tris[t]];
            unsigned corner[3] = {f.mIndices[0], f.mIndices[1], f.mIndices[2]};
            if (x.mirrored) std::swap(corner[1], corner[2]);  // keep the front side in front
            for (unsigned v : corner) {
                if (stamp[v] != piece) {
                    stamp[v] = piece;
                    remap[v] = int32_t(count_++);
                    put(m, size_t(remap[v]), src, v, x);
                }
                p.indices.push_back(uint16_t(remap[v]));
            }
        }
        count_ = 0;
        p.faceCount = int32_t(p.indices.size() / 3);
        faceNormals(m, p);
        return true;
    }

    void put(Mesh& m, size_t at, const aiMesh* src, unsigned v, const Matrix& x) {
        aiVector3D pos = x.m * src->mVertices[v];
        aiVector3D n = src->mNormals ? x.normal * src->mNormals[v] : aiVector3D(0, 0, 0);
        float len = n.Length();
        if (len > 0 && std::isfinite(len)) n /= len;
        else n = aiVector3D(0, 0, 0);
        const float values[6] = {pos.x, pos.y, pos.z, n.x, n.y, n.z};
        for (int k = 0; k < 3; ++k) {
            m.positions[at * 3 + k] = values[k];
            m.normals[at * 3 + k] = values[3 + k];
        }
        if (src->mTextureCoords[0]) {
            const aiVector3D& uv = src->mTextureCoords[0][v];
            m.texCoords[at * 2] = std::isfinite(uv.x) ? uv.x : 0.0f;
            m.texCoords[at * 2 + 1] = std::isfinite(uv.y) ? uv.y : 0.0f;
        }
    }

    void faceNormals(const Mesh& m, MeshPart& p) {
        p.faceNormals.assign(p.indices.size(), 0.0f);
        bool clockwise = o->frontFace == kGlCw;
        for (size_t t = 0; t + 2 < p.indices.size(); t += 3) {
            const float* a = &m.positions[size_t(p.indices[t]) * 3];
            const float* b = &m.positions[size_t(p.indices[t + 1]) * 3];
            const float* c = &m.positions[size_t(p.indices[t + 2]) * 3];
            aiVector3D n = aiVector3D(b[0] - a[0], b[1] - a[1], b[2] - a[2]) ^
                           aiVector3D(c[0] - a[0], c[1] - a[1], c[2] - a[2]);
            float len = n.Length();
            if (len > 0) n /= len;
            if (clockwise) n = -n;
            p.faceNormals[t] = n.x, p.faceNormals[t + 1] = n.y, p.faceNormals[t + 2] = n.z;
        }
    }

    bool grow() {
        if (meshes.size() < meshes.capacity()) return true;
        size_t capacity = std::max<size_t>(16, meshes.capacity() * 2);
        if (!budget.take(capacity, sizeof(Mesh) + sizeof(MeshPart) + sizeof(std::string))) return false;
        meshes.reserve(capacity);
        textures.reserve(capacity);
        return true;
    }

    // The mesh's triangles cut into pieces of at most 65536 distinct vertices.
    bool mesh(const aiMesh* src, const Matrix& x) {
        if (!src || !src->mVertices || !src->mFaces) return true;
        std::vector<unsigned> tris;
        if (!budget.take(src->mNumFaces, sizeof(unsigned))) return fail("the model takes more memory than the file's size allows");
        tris.reserve(src->mNumFaces);
        for (unsigned f = 0; f < src->mNumFaces; ++f) {
            const aiFace& face = src->mFaces[f];
            if (face.mNumIndices != 3 || !face.mIndices) continue;  // points and lines are not drawn
            for (unsigned k = 0; k < 3; ++k)
                if (face.mIndices[k] >= src->mNumVertices) return fail("a face names a vertex the mesh does not have");
            tris.push_back(f);
        }
        if (tris.empty()) return true;
        if (src->mNumVertices <= kMaxVertices) return emit(src, x, tris, 0, tris.size(), src->mNumVertices, true);
        if (stamp.size() < src->mNumVertices) {
            if (!budget.take(src->mNumVertices, sizeof(uint32_t) + sizeof(int32_t)))
                return fail("the model takes more memory than the file's size allows");
            stamp.assign(src->mNumVertices, 0);
            remap.assign(src->mNumVertices, 0);
            piece = 0;
        }
        size_t first = 0, fresh = 0;
        ++piece;  // counts distinct vertices of the piece being measured
        uint32_t measuring = piece;
        for (size_t t = 0; t < tris.size(); ++t) {
            const aiFace& f = src->mFaces[tris[t]];
            size_t add = 0;
            for (unsigned k = 0; k < 3; ++k) {
                unsigned v = f.mIndices[k];
                bool dup = (k > 0 && f.mIndices[0] == v) || (k > 1 && f.mIndices[1] == v);
                if (stamp[v] != measuring && !dup) ++add;
            }
            if (fresh + add > kMaxVertices) {
                if (!emit(src, x, tris, first, t, fresh)) return false;
                first = t, fresh = 0;
                measuring = ++piece;
            }
            for (unsigned k = 0; k < 3; ++k)
                if (stamp[f.mIndices[k]] != measuring) stamp[f.mIndices[k]] = measuring, ++fresh;
        }
        return emit(src, x, tris, first, tris.size(), fresh);
    }

    bool nodes() {
        if (!s->mRootNode) return fail("the file has no node tree");
        std::vector<std::pair<const aiNode*, aiMatrix4x4>> stack{{s->mRootNode, s->mRootNode->mTransformation}};
        while (!stack.empty()) {
            auto [node, world] = stack.back();
            stack.pop_back();
            if (!budget.take(1, sizeof(aiNode) + 64)) return fail("the model takes more memory than the file's size allows");
            Matrix x = matrixOf(world);
            for (unsigned i = 0; i < node->mNumMeshes; ++i) {
                unsigned index = node->mMeshes[i];
                if (index >= s->mNumMeshes) return fail("a node names a mesh the file does not have");
                if (!mesh(s->mMeshes[index], x)) return false;
            }
            for (unsigned i = node->mNumChildren; i-- > 0;)
                if (node->mChildren[i]) stack.push_back({node->mChildren[i], world * node->mChildren[i]->mTransformation});
        }
        return true;
    }

    static constexpr size_t kMaxVertices = 65536;
};

// Embedded textures: compressed ones are image files in memory, the others
// BGRA texels, top row first.
int uploadEmbedded(cEngine* e, const aiTexture* t, const std::string& name) {
    Image image;
    if (t->mHeight == 0) {
        if (!decodeImageBytes(e, reinterpret_cast<const uint8_t*>(t->pcData), t->mWidth, &image)) {
            debugMessage("model: embedded texture %s (%s) does not decode", name.c_str(), t->achFormatHint);
            return 0;
        }
    } else {
        if (!t->pcData || t->mWidth > 16384 || t->mHeight > 16384) return 0;
        image.width = int(t->mWidth), image.height = int(t->mHeight), image.channels = 4;
        image.pixels.resize(size_t(t->mWidth) * t->mHeight * 4);
        for (unsigned y = 0; y < t->mHeight; ++y)
            for (unsigned x = 0; x < t->mWidth; ++x) {
                const aiTexel& c = t->pcData[size_t(y) * t->mWidth + x];
                uint8_t* d = &image.pixels[(size_t(t->mHeight - 1 - y) * t->mWidth + x) * 4];
                d[0] = c.r, d[1] = c.g, d[2] = c.b, d[3] = c.a;
            }
    }
    return loadTextureFromImage(e, name.c_str(), image, GL_REPEAT);
}

// Normals the file lacks are made after the conversion, per shared vertex
// from the faces that use it: much faster than Assimp's own step, which
// searches every position for coincident ones.
unsigned importFlags() { return aiProcess_Triangulate | aiProcess_SortByPType; }

// Reads the file, then validates the scene and makes each mesh's primitive
// types match its faces before Assimp's other steps run: Debian's Assimp
// aborts the program on an assertion when triangulation meets a face without
// indices or a mesh whose types claim polygons it does not have.
// `why` says what was wrong when there is no scene.
const aiScene* readScene(Assimp::Importer& importer, const std::string& file, std::string& why) {
    const aiScene* s = importer.ReadFile(file, aiProcess_ValidateDataStructure);
    if (!s) {
        why = importer.GetErrorString();
        return nullptr;
    }
    for (unsigned i = 0; i < s->mNumMeshes; ++i) {
        aiMesh* m = s->mMeshes[i];
        unsigned types = 0;
        for (unsigned f = 0; f < m->mNumFaces; ++f) {
            unsigned n = m->mFaces[f].mNumIndices;
            if (n == 0 || !m->mFaces[f].mIndices) {
                why = "a face without vertices";
                return nullptr;
            }
            types |= n == 1 ? aiPrimitiveType_POINT : n == 2 ? aiPrimitiveType_LINE
                                                    : n == 3 ? aiPrimitiveType_TRIANGLE : aiPrimitiveType_POLYGON;
        }
        m->mPrimitiveTypes = types;
    }
    s = importer.ApplyPostProcessing(importFlags());
    if (!s) why = importer.GetErrorString();
    return s;
}

void configure(Assimp::Importer& importer) {
    // Points and lines are dropped; only triangles are drawn.
    importer.SetPropertyInteger(AI_CONFIG_PP_SBP_REMOVE, aiPrimitiveType_POINT | aiPrimitiveType_LINE);
}

std::string folderOf(const std::string& path) {
    size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

int convert(ModelData* o, const aiScene* s, ModelBudget& budget, const std::string& folder,
            const std::string& modelName, TextureNames* names, const char* what) {
    if (!budget.take(1, sceneBytes(s))) {
        debugMessage("model: %s: the model takes more memory than the file's size allows", what);
        return 0;
    }
    Converter c(o, s, budget, folder, modelName + "*");
    c.materials();
    if (!c.nodes()) {
        debugMessage("model: %s: %s", what, c.failure.c_str());
        return 0;
    }
    if (c.meshes.empty()) {
        debugMessage("model: %s: the file holds no triangles", what);
        return 0;
    }
    // Coordinates no float holds (in the file, or after the node transforms).
    for (size_t i = 0; i < c.meshes.size(); ++i)
        if (firstNonFinite(c.meshes[i].positions.data(), c.meshes[i].positions.size()) >= 0) {
            debugMessage("model: %s: mesh %zu: a position that is not a finite number", what, i);
            return 0;
        }
    std::vector<std::string> textures = std::move(c.textures);
    setMeshes(o, std::move(c.meshes));
    if (!normalsAreFinite(o, what)) {
        clearMeshes(o);
        return 0;
    }
    // Vertices the file gave no (usable) normal: the average of the face
    // normals around them, as buildNormals makes them.
    for (Mesh& m : o->meshes) {
        std::vector<float> sum;
        std::vector<int> used;
        for (size_t v = 0; v < size_t(m.vertexCount); ++v) {
            const float* n = &m.normals[v * 3];
            if (n[0] != 0 || n[1] != 0 || n[2] != 0) continue;
            if (sum.empty()) {
                sum.assign(m.normals.size(), 0.0f);
                used.assign(size_t(m.vertexCount), 0);
                for (const MeshPart& p : m.parts)
                    for (size_t t = 0; t < p.indices.size(); ++t) {
                        size_t k = p.indices[t];
                        for (int a = 0; a < 3; ++a) sum[k * 3 + a] += p.faceNormals[t / 3 * 3 + a];
                        ++used[k];
                    }
            }
            for (int a = 0; a < 3 && used[v]; ++a) m.normals[v * 3 + a] = sum[v * 3 + a] / float(used[v]);
        }
    }
    if (names) {
        names->assign(o->meshes.size(), std::vector<std::string>(1));
        for (size_t i = 0; i < textures.size(); ++i) (*names)[i][0] = textures[i];
    }
    if (canLoadTextures(o)) {
        std::map<std::string, bool> embeddedDone;
        for (size_t i = 0; i < textures.size(); ++i) {
            const std::string& t = textures[i];
            if (t.empty()) continue;
            if (t.compare(0, c.embedPrefix.size(), c.embedPrefix) == 0) {
                if (!embeddedDone.count(t)) {
                    size_t index = std::strtoul(t.c_str() + c.embedPrefix.size(), nullptr, 10);
                    embeddedDone[t] = index < s->mNumTextures && uploadEmbedded(o->engine, s->mTextures[index], t) != 0;
                }
                if (!embeddedDone[t]) continue;
            }
            applyMaterialMaps(o, int(i), 0, t);
            if (o->meshes[i].parts[0].baseTexture == 0) debugMessage("model: %s: texture %s not loaded", what, t.c_str());
        }
    }
    return 1;
}

}  // namespace

static const char* const kFirstExtensions[] = {"gltf", "glb", "fbx", "dae", "ply", "stl"};

const std::vector<std::string>& assimpExtensions() {
    static const std::vector<std::string> list = [] {
        std::vector<std::string> out(std::begin(kFirstExtensions), std::end(kFirstExtensions));
        Assimp::Importer importer;
        std::string all;
        importer.GetExtensionList(all);  // "*.3d;*.3ds;..."
        size_t at = 0;
        while (at < all.size()) {
            size_t end = all.find(';', at);
            if (end == std::string::npos) end = all.size();
            std::string ext = all.substr(at, end - at);
            at = end + 1;
            if (ext.compare(0, 2, "*.") == 0) ext.erase(0, 2);
            for (char& ch : ext) ch = char(std::tolower(uint8_t(ch)));
            // Read by the engine's own readers, or not a model of its own.
            if (ext.empty() || ext == "obj" || ext == "3ds" || ext == "gfx" || ext == "mtl" || ext == "xml") continue;
            if (std::find(out.begin(), out.end(), ext) == out.end()) out.push_back(ext);
        }
        return out;
    }();
    return list;
}

int loadAssimpModel(ModelData* o, const char* path, const char* root, TextureNames* names) {
    if (!o || !path) return 0;
    clearMeshes(o);
    std::string file(path), top(root && root[0] ? root : folderOf(file).c_str());
    if (top.empty()) top = "./";
    BoundedFiles* files = new BoundedFiles(top.c_str(), kModelMaxInputBytes);
    Assimp::Importer importer;
    importer.SetIOHandler(files);  // owned by the importer from here on
    configure(importer);
    // The main file is read (and its header checked) before Assimp looks at it.
    {
        std::unique_ptr<Assimp::IOStream> main(files->Open(path, "rb"));
        if (!main) return 0;
        std::vector<uint8_t> head(std::min<size_t>(main->FileSize(), 65536));
        if (!head.empty()) main->Read(head.data(), 1, head.size());
        if (!countsFit(head, main->FileSize(), path)) return 0;
    }
    std::string why;
    const aiScene* s = readScene(importer, file, why);
    if (!s) {
        debugMessage("model: %s: %s", path, files->tooLarge() ? "a file of the model is too large" : why.c_str());
        return 0;
    }
    ModelBudget budget(files->used());
    // Names relative to the root: the texture manager looks them up there.
    std::string folder = folderOf(file);
    std::string rootSlash = top.back() == '/' ? top : top + "/";
    if (folder.compare(0, rootSlash.size(), rootSlash) == 0) folder.erase(0, rootSlash.size());
    else folder.clear();
    std::string base = file.substr(file.find_last_of('/') == std::string::npos ? 0 : file.find_last_of('/') + 1);
    return convert(o, s, budget, folder, folder + base, names, path);
}

int readAssimpModel(ModelData* o, const uint8_t* data, size_t size, const char* extension, TextureNames* names) {
    if (!o) return 0;
    clearMeshes(o);
    if (!data || size == 0 || size > kModelMaxInputBytes) return 0;
    auto bytes = std::make_shared<std::vector<uint8_t>>(data, data + size);
    if (!countsFit(*bytes, size, "model in memory")) return 0;
    std::string name = std::string("model.") + (extension ? extension : "");
    BoundedFiles* files = new BoundedFiles(nullptr, kModelMaxInputBytes);
    files->provide(name, bytes);
    Assimp::Importer importer;
    importer.SetIOHandler(files);
    configure(importer);
    std::string why;
    const aiScene* s = readScene(importer, name, why);
    if (!s) return 0;
    ModelBudget budget(size);
    return convert(o, s, budget, "", name, names, name.c_str());
}
