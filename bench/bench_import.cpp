// Import speed: builds a ~100k-triangle OBJ and 3DS file, then loads each with
// the engine's readers and with Assimp, and prints the times and their ratio;
// then a ~100k-triangle glTF and GLB, which the engine reads through Assimp,
// against Assimp alone.
// Then the peak memory of the readers on small hostile files, against the
// bound they promise (a multiple of the file's size plus a constant).
#include <assimp/Importer.hpp>
#include <assimp/postprocess.h>
#include <assimp/scene.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <malloc.h>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "assets/model_readers.h"
#include "core/engine.h"
#include "scene/object.h"

// Every allocation of the program is counted, so the peak of one reader call
// can be read off. The counter asks malloc for exactly the sizes the standard
// operator new would (no header of its own): a different size pattern moves
// malloc's heap-trimming decisions, and a timed load that gets its pages fresh
// from the kernel each run measures page faults, not the reader.
static std::atomic<size_t> gLive{0}, gPeak{0};

// Replaces the global operator new, and the library's array forms forward to it. Zero bytes are
// asked for as one, because malloc(0) may return null and new must not.
__attribute__((noinline)) void* operator new(size_t n) {
    void* p = std::malloc(n ? n : 1);
    if (!p) throw std::bad_alloc();
    // The usable size is counted, not n, because delete has no reliable n to subtract. Both sides
    // measure the block the same way, so gLive returns to its old value once everything is freed.
    size_t now = gLive += malloc_usable_size(p);
    size_t peak = gPeak.load();
    // A failed exchange reloads peak with the value another thread stored. The loop therefore ends
    // when our figure is in, or when a higher one is already there.
    while (now > peak && !gPeak.compare_exchange_weak(peak, now)) {
    }
    return p;
}
__attribute__((noinline)) void operator delete(void* p) noexcept {
    if (!p) return;
    // The size must be read before the free, while the block still belongs to us.
    gLive -= malloc_usable_size(p);
    std::free(p);
}
// The size argument is ignored, so sized and unsized deletes take the same amount off gLive.
void operator delete(void* p, size_t) noexcept { operator delete(p); }

namespace {

constexpr int kRuns = 5;

// Grid of (w + 1) x (h + 1) vertices, two triangles per cell; vertex (x, y)
// has index y * (w + 1) + x.
struct Grid {
    // Counts of cells, not of vertices. Both must be above zero, since the texture coordinates are
    // divided by them.
    int w, h;
    int vertices() const { return (w + 1) * (h + 1); }
    int triangles() const { return w * h * 2; }
    // The remainder runs from 0 to 16, so heights stay between 0 and 1.6; vertex (1, 1) gives 20 %
    // 17 = 3, hence 0.3. The glTF text states 1.6 as the largest z, so a change here must be made
    // there too.
    float z(int x, int y) const { return 0.1f * float((x * 7 + y * 13) % 17); }
};

// Positions and texture coordinates are written in the same row order, so one index serves for
// both in the face lines.
std::string objText(const Grid& g) {
    std::string s = "# generated grid\no grid\n";
    char line[160];  // room for six corners of the widest indices
    for (int y = 0; y <= g.h; ++y)
        for (int x = 0; x <= g.w; ++x) {
            std::snprintf(line, sizeof line, "v %.4f %.4f %.4f\n", x * 0.5f, y * 0.5f, g.z(x, y));
            s += line;
        }
    for (int y = 0; y <= g.h; ++y)
        for (int x = 0; x <= g.w; ++x) {
            std::snprintf(line, sizeof line, "vt %.5f %.5f\n", float(x) / g.w, float(y) / g.h);
            s += line;
        }
    for (int y = 0; y < g.h; ++y)
        for (int x = 0; x < g.w; ++x) {
            // OBJ counts from 1, hence the extra one over the Grid formula. In a grid 224 cells
            // wide the first cell has a = 1, b = 2, c = 226, d = 227, and gives the triangles 1 2
            // 227 and 1 227 226.
            int a = y * (g.w + 1) + x + 1, b = a + 1, c = a + g.w + 1, d = c + 1;
            std::snprintf(line, sizeof line, "f %d/%d %d/%d %d/%d\nf %d/%d %d/%d %d/%d\n", a, a, b, b, d, d, a, a, d,
                          d, c, c);
            s += line;
        }
    return s;
}

// Byte buffer for the binary formats. Numbers are copied as they lie in memory, so the files come
// out in the little-endian order of 3DS and GLB only on a little-endian machine.
struct Out {
    std::vector<uint8_t> b;
    void u16(uint16_t v) { put(&v, 2); }
    void u32(uint32_t v) { put(&v, 4); }
    void f32(float v) { put(&v, 4); }
    // The terminating zero is written as well; it is what ends a name in a 3DS file.
    void str(const char* s) { put(s, std::strlen(s) + 1); }
    void put(const void* p, size_t n) { b.insert(b.end(), (const uint8_t*)p, (const uint8_t*)p + n); }
    // Starts a 3DS chunk: a two-byte id and four bytes kept free for the length. It returns the
    // offset of the id, not a pointer, because the vector may move as it grows.
    size_t open(uint16_t id) {
        u16(id);
        u32(0);
        return b.size() - 6;
    }
    // Fills in the length, which counts the six header bytes and all nested chunks. Call it before
    // writing anything that lies outside the chunk. The name chunk with "stone" gets 6 + 6 = 12.
    void close(size_t at) {
        uint32_t len = uint32_t(b.size() - at);
        std::memcpy(&b[at + 2], &len, 4);
    }
};

// Two triangle meshes (3DS face lists are 16-bit), one material each.
std::vector<uint8_t> threeDsBytes(const Grid& g, int meshes) {
    Out o;
    // These two enclose everything else, so they are closed last, the inner one first.
    size_t main = o.open(0x4D4D), editor = o.open(0x3D3D);
    // The material comes before the meshes, whose face groups refer to it by the same name,
    // "stone".
    size_t mat = o.open(0xAFFF), name = o.open(0xA000);
    o.str("stone");
    o.close(name);
    size_t dif = o.open(0xA020), rgb = o.open(0x0011);
    o.put("\x80\x80\x80", 3);
    o.close(rgb);
    o.close(dif);
    o.close(mat);
    for (int m = 0; m < meshes; ++m) {
        size_t obj = o.open(0x4000);
        char n[16];
        std::snprintf(n, sizeof n, "grid%d", m);
        o.str(n);
        size_t tri = o.open(0x4100), verts = o.open(0x4110);
        // Counts and indices have 16 bits here. A mesh of 224 x 112 cells has 25 425 vertices and
        // 50 176 triangles, which fits; the whole grid in one mesh would have 100 352 triangles
        // and wrap around.
        o.u16(uint16_t(g.vertices()));
        // Each mesh is moved up by the height of the ones before it. With 112 rows the first ends
        // at y = 56 and the second starts there, so they meet without overlapping.
        for (int y = 0; y <= g.h; ++y)
            for (int x = 0; x <= g.w; ++x) o.f32(x * 0.5f), o.f32((y + m * g.h) * 0.5f), o.f32(g.z(x, y));
        o.close(verts);
        size_t map = o.open(0x4140);
        // One pair for each vertex, in the order of the positions above.
        o.u16(uint16_t(g.vertices()));
        for (int y = 0; y <= g.h; ++y)
            for (int x = 0; x <= g.w; ++x) o.f32(float(x) / g.w), o.f32(float(y) / g.h);
        o.close(map);
        size_t faces = o.open(0x4120);
        o.u16(uint16_t(g.triangles()));
        for (int y = 0; y < g.h; ++y)
            for (int x = 0; x < g.w; ++x) {
                int a = y * (g.w + 1) + x, b = a + 1, c = a + g.w + 1, d = c + 1;
                // Each face is three indices and a word of flags, left at zero. Indices count from
                // 0 within the mesh, unlike in the OBJ text.
                for (int v : {a, b, d, 0, a, d, c, 0}) o.u16(uint16_t(v));
            }
        // The group lies inside the face chunk, so it has to be closed before faces. It lists
        // every triangle of the mesh under the one material.
        size_t group = o.open(0x4130);
        o.str("stone");
        o.u16(uint16_t(g.triangles()));
        for (int i = 0; i < g.triangles(); ++i) o.u16(uint16_t(i));
        o.close(group);
        o.close(faces);
        o.close(tri);
        o.close(obj);
    }
    o.close(editor);
    o.close(main);
    return o.b;
}

bool save(const std::string& path, const void* data, size_t n) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    bool ok = std::fwrite(data, 1, n, f) == n;
    // fclose comes first in the expression so that the file is closed even after a short write.
    // Its result counts too, since buffered data may only fail to reach the disk at this point.
    return std::fclose(f) == 0 && ok;
}

// Best of several runs, in milliseconds.
double bestMs(const std::function<bool()>& run) {
    // The fastest run is taken because other work on the machine can only add time. A run that
    // fails ends the series at once with -1.
    double best = 1e30;
    for (int i = 0; i < kRuns; ++i) {
        auto t0 = std::chrono::steady_clock::now();
        if (!run()) return -1;
        auto t1 = std::chrono::steady_clock::now();
        best = std::min(best, std::chrono::duration<double, std::milli>(t1 - t0).count());
    }
    return best;
}

// Loads into a fresh object on every call. The object is destroyed before the call returns, so the
// measured time includes freeing the model, as it does in assimp() below.
bool ours(const std::string& path, int (*reader)(ModelData*, const char*), cEngine* e, int& triangles) {
    auto o = std::make_unique<cObject>(e);
    if (!reader(o.get(), path.c_str())) return false;
    // Reset on each call, so repeated runs do not add up.
    triangles = 0;
    for (const Mesh& m : o->meshes)
        for (const MeshPart& p : m.parts) triangles += p.faceCount;
    return true;
}

// The importer owns the scene and frees it on return, so the faces are counted here. They are
// triangles because every caller passes aiProcess_Triangulate.
bool assimp(const std::string& path, unsigned flags, int& triangles) {
    Assimp::Importer importer;
    const aiScene* s = importer.ReadFile(path, flags);
    if (!s) return false;
    triangles = 0;
    for (unsigned i = 0; i < s->mNumMeshes; ++i) triangles += int(s->mMeshes[i]->mNumFaces);
    return true;
}

// Times one reader against Assimp on the same file. The ratio is Assimp's time over ours, so above
// 1 means ours is faster: 20 ms against 10 ms prints 2.00x.
void compare(const char* format, const std::string& path, int (*reader)(ModelData*, const char*), cEngine* e) {
    int ourTris = 0, plainTris = 0, normalTris = 0;
    double us = bestMs([&] { return ours(path, reader, e, ourTris); });
    double plain = bestMs([&] { return assimp(path, aiProcess_Triangulate, plainTris); });
    // This is the closer match in work, because our readers deliver vertex normals too.
    double smooth = bestMs([&] { return assimp(path, aiProcess_Triangulate | aiProcess_GenSmoothNormals, normalTris); });
    std::printf("%s: %d triangles\n", format, ourTris);
    std::printf("  quorval readers (with vertex normals)    %8.2f ms\n", us);
    std::printf("  assimp, triangulate only                 %8.2f ms  ratio %.2fx\n", plain, plain / us);
    std::printf("  assimp, triangulate + smooth normals     %8.2f ms  ratio %.2fx\n", smooth, smooth / us);
    // Different counts mean the loaders did not produce the same geometry, so the times are not
    // directly comparable.
    if (plainTris != ourTris || normalTris != ourTris)
        std::printf("  (assimp read %d / %d triangles)\n", plainTris, normalTris);
}

struct Hostile {
    const char* what;
    const char* extension;
    std::vector<uint8_t> bytes;
};

// Builds all files in memory before any is measured. Their bytes are already live when a
// measurement starts and so stay out of its peak.
std::vector<Hostile> hostileFiles() {
    std::vector<Hostile> out;
    {  // a million named objects, each one empty triangle mesh
        const uint8_t one[] = {0x00, 0x40, 13, 0, 0, 0, 0, 0x00, 0x41, 6, 0, 0, 0};
        Out o;
        size_t main = o.open(0x4D4D), editor = o.open(0x3D3D);
        // Each copy is 13 bytes, so the file has 5 980 000 bytes plus 12 for the two outer
        // headers.
        for (int i = 0; i < 460000; ++i) o.put(one, sizeof one);
        o.close(editor);
        o.close(main);
        out.push_back({"3ds, empty meshes", "3ds", o.b});
    }
    {  // "f" and "v" lines: every "v" after an "f" starts a new mesh
        std::string text;
        // A new mesh costs the file four bytes, so whatever the reader keeps per mesh weighs
        // heavily against a bound that grows with file size.
        for (int i = 0; i < 1000000; ++i) text += "f\nv\n";
        out.push_back({"obj, f and v lines", "obj", std::vector<uint8_t>(text.begin(), text.end())});
    }
    {  // a million empty meshes
        Out o;
        const char banner[] = "IX86 QuorvalEngine <****wenka****>";
        // The banner is preceded by its length, 34, and written without its terminating zero.
        o.b.push_back(34);
        o.put(banner, 34);
        o.b.push_back(2);
        o.b.push_back(0);
        o.u32(1000000);
        for (int i = 0; i < 1000000; ++i) {
            // Each mesh takes 17 bytes: two fields of 4 and 1 bytes, then three zero words. The
            // file comes to about 17 million bytes.
            o.u32(uint32_t(i));
            o.b.push_back(0);
            o.u32(0), o.u32(0), o.u32(0);
        }
        out.push_back({"gfx, empty meshes", "gfx", o.b});
    }
    return out;
}

// Returns how many loads went over their memory bound.
int hostilePeaks(const std::string& dir, cEngine* e) {
    std::printf("hostile files (each refused: the reader's message, then the figures): peak memory of one load, "
                "bound = %llu x file size + %llu MiB\n",
                (unsigned long long)kModelMemoryPerFileByte, (unsigned long long)(kModelMemoryBase >> 20));
    int over = 0;
    for (const Hostile& h : hostileFiles()) {
        std::string path = dir + "quorval_bench_hostile." + h.extension;
        // A file that cannot be written is left out of the table and does not count as over the
        // bound.
        if (!save(path, h.bytes.data(), h.bytes.size())) continue;
        int result;
        // The reader says why it refuses on standard error: flushed first,
        // its line then stands under this table's header, not above the report.
        std::fflush(stdout);
        // Setting the peak back to what is live now makes gPeak - before the growth caused by this
        // load alone.
        size_t before = gLive;
        gPeak = before;
        {
            // The scope destroys the object before the next file is measured. The peak is a
            // maximum, so it survives the release.
            auto o = std::make_unique<cObject>(e);
            result = loadModelFile(o.get(), path.c_str(), nullptr);
        }
        double peak = double(gPeak - before) / (1 << 20), size = double(h.bytes.size()) / (1 << 20);
        // The size is already in MiB, so the per-byte factor applies to it unchanged; only the
        // constant has to be converted.
        double bound = double(kModelMemoryPerFileByte) * size + double(kModelMemoryBase >> 20);
        std::printf("  %-20s %6.2f MiB file  peak %7.2f MiB  bound %7.2f MiB  %s  (%s)\n", h.what, size, peak, bound,
                    peak <= bound ? "within" : "OVER", result ? "loaded" : "refused");
        // Only memory decides. Whether the file was loaded or refused is printed but not judged.
        if (peak > bound) ++over;
        std::remove(path.c_str());
    }
    return over;
}

// ---- glTF and GLB through Assimp ----

// The grid as one glTF mesh: positions, texture coordinates, 32-bit indices.
std::vector<uint8_t> gltfBuffer(const Grid& g) {
    // Three blocks follow each other without padding: 12 bytes per vertex for positions, 8 for
    // texture coordinates, then 4 per index. gltfJson works out its offsets from the same sizes,
    // so the two must change together.
    Out o;
    for (int y = 0; y <= g.h; ++y)
        for (int x = 0; x <= g.w; ++x) o.f32(x * 0.5f), o.f32(y * 0.5f), o.f32(g.z(x, y));
    for (int y = 0; y <= g.h; ++y)
        for (int x = 0; x <= g.w; ++x) o.f32(float(x) / g.w), o.f32(float(y) / g.h);
    for (int y = 0; y < g.h; ++y)
        for (int x = 0; x < g.w; ++x) {
            int a = y * (g.w + 1) + x, b = a + 1, c = a + g.w + 1, d = c + 1;
            for (int v : {a, b, d, a, d, c}) o.u32(uint32_t(v));
        }
    return o.b;
}

std::string gltfJson(const Grid& g, const std::string& uri, size_t bytes) {
    // For 224 x 224 cells, positions take 607 500 bytes, so texture coordinates start there and
    // indices at 1 012 500. With 1 204 224 bytes of indices the buffer totals 2 216 724.
    size_t n = size_t(g.vertices()), pos = n * 12, uv = n * 8, idx = size_t(g.triangles()) * 12;
    char json[2048];
    // Without a uri the buffer entry names no file, which in a GLB means the binary chunk. The
    // joined uri string is a temporary that lives until the call ends, so its pointer stays valid
    // for snprintf.
    std::snprintf(json, sizeof json,
                  "{\"asset\":{\"version\":\"2.0\"},\"scene\":0,\"scenes\":[{\"nodes\":[0]}],\"nodes\":[{\"mesh\":0}],"
                  "\"meshes\":[{\"primitives\":[{\"attributes\":{\"POSITION\":0,\"TEXCOORD_0\":1},\"indices\":2}]}],"
                  "\"buffers\":[{%s\"byteLength\":%zu}],\"bufferViews\":["
                  "{\"buffer\":0,\"byteOffset\":0,\"byteLength\":%zu},{\"buffer\":0,\"byteOffset\":%zu,\"byteLength\":%zu},"
                  "{\"buffer\":0,\"byteOffset\":%zu,\"byteLength\":%zu}],\"accessors\":["
                  "{\"bufferView\":0,\"componentType\":5126,\"count\":%zu,\"type\":\"VEC3\",\"min\":[0,0,0],\"max\":[%g,%g,1.6]},"
                  "{\"bufferView\":1,\"componentType\":5126,\"count\":%zu,\"type\":\"VEC2\"},"
                  "{\"bufferView\":2,\"componentType\":5125,\"count\":%zu,\"type\":\"SCALAR\"}]}",
                  uri.empty() ? "" : ("\"uri\":\"" + uri + "\",").c_str(), bytes, pos, pos, uv, pos + uv, idx, n,
                  g.w * 0.5, g.h * 0.5, n, size_t(g.triangles()) * 3);
    return json;
}

std::vector<uint8_t> glbBytes(const Grid& g) {
    std::vector<uint8_t> bin = gltfBuffer(g);
    // GLB chunks must be multiples of four bytes long, and JSON is padded with spaces. This has to
    // happen before the lengths below are written. The binary part needs none, being made of
    // four-byte values.
    std::string json = gltfJson(g, "", bin.size());
    while (json.size() % 4) json += ' ';
    Out o;
    o.put("glTF", 4);
    o.u32(2);
    // The total covers the 12-byte file header, this field included, and an 8-byte header before
    // each of the two chunks.
    o.u32(uint32_t(12 + 8 + json.size() + 8 + bin.size()));
    o.u32(uint32_t(json.size()));
    o.put("JSON", 4);
    o.put(json.data(), json.size());
    o.u32(uint32_t(bin.size()));
    // The count of 4 takes in the zero that belongs to this tag; the other two tags are written
    // without a terminator.
    o.put("BIN\0", 4);
    o.put(bin.data(), bin.size());
    return o.b;
}

// Works like ours(), but loadAssimpModel takes two more arguments and so does not fit the reader
// pointer used there.
bool oursThroughAssimp(const std::string& path, cEngine* e, int& triangles) {
    auto o = std::make_unique<cObject>(e);
    if (!loadAssimpModel(o.get(), path.c_str(), nullptr, nullptr)) return false;
    triangles = 0;
    for (const Mesh& m : o->meshes)
        for (const MeshPart& p : m.parts) triangles += p.faceCount;
    return true;
}

// Our load reads through Assimp (triangulated, points and lines dropped),
// converts and makes the missing normals itself. The ratio is our time over
// Assimp's alone making the same (with its own normals), and over Assimp's
// bare reading without normals.
void compareThroughAssimp(const char* format, const std::string& path, cEngine* e) {
    // Both Assimp runs start from these flags and differ only in the normals.
    const unsigned bare = aiProcess_Triangulate | aiProcess_SortByPType;
    int ourTris = 0, normalTris = 0, bareTris = 0;
    double us = bestMs([&] { return oursThroughAssimp(path, e, ourTris); });
    double normals = bestMs([&] { return assimp(path, bare | aiProcess_GenSmoothNormals, normalTris); });
    double plain = bestMs([&] { return assimp(path, bare, bareTris); });
    std::printf("%s: %d triangles\n", format, ourTris);
    std::printf("  quorval load (through assimp, normals)   %8.2f ms\n", us);
    // The ratio is turned round from the one in compare(): here it is our time over Assimp's, so
    // smaller is better. The goal is only printed and does not affect the exit status.
    std::printf("  assimp alone, with smooth normals        %8.2f ms  quorval / assimp %.2fx (goal <= 1.10x)\n", normals,
                us / normals);
    std::printf("  assimp alone, reading only (no normals)  %8.2f ms  quorval / assimp %.2fx\n", plain, us / plain);
    if (normalTris != ourTris || bareTris != ourTris) std::printf("  (assimp read %d / %d triangles)\n", normalTris, bareTris);
}

void gltfComparisons(const std::string& dir, cEngine* e) {
    Grid g{224, 224};  // 100 352 triangles
    std::vector<uint8_t> bin = gltfBuffer(g);
    std::string gltf = dir + "quorval_bench_grid.gltf", binPath = dir + "quorval_bench_grid.bin",
                glb = dir + "quorval_bench_grid.glb";
    // The uri is a bare file name, because glTF resolves it relative to the .gltf file. Both files
    // must therefore lie in the same directory.
    std::string json = gltfJson(g, "quorval_bench_grid.bin", bin.size());
    std::vector<uint8_t> glbData = glbBytes(g);
    if (!save(binPath, bin.data(), bin.size()) || !save(gltf, json.data(), json.size()) ||
        !save(glb, glbData.data(), glbData.size())) {
        std::printf("cannot write the glTF benchmark files in %s\n", dir.c_str());
        return;
    }
    compareThroughAssimp("gltf", gltf, e);
    compareThroughAssimp("glb", glb, e);
    for (const std::string& p : {gltf, binPath, glb}) std::remove(p.c_str());
}

// Files whose headers promise more than they hold, and large plain ones:
// the peak of one load through Assimp against the bound.
// Returns how many loads went over their memory bound.
int assimpPeaks(const std::string& dir, cEngine* e) {
    struct Case {
        const char* what;
        const char* extension;
        // Holds binary content as well; a std::string keeps zero bytes, as the STL case needs.
        std::string text;
    };
    std::vector<Case> cases;
    {
        std::string ply = "ply\nformat ascii 1.0\nelement vertex 3000000\nproperty float x\nproperty float y\n"
                          "property float z\nend_header\n";
        // Three million vertices are announced, but the body is only line breaks, one byte for
        // each promised vertex.
        cases.push_back({"ply, counts unmet", "ply", ply + std::string(3000000, '\n')});
    }
    {
        std::string ply = "ply\nformat ascii 1.0\nelement vertex 300000\nproperty float x\nproperty float y\n"
                          "property float z\nelement face 100000\nproperty list uchar int vertex_indices\nend_header\n";
        for (int i = 0; i < 300000; ++i) ply += std::to_string(i % 1000) + " " + std::to_string(i / 1000) + " 0\n";
        // Face i uses vertices 3i to 3i + 2, so the last one ends at 299 999 and each vertex is
        // used exactly once.
        for (int i = 0; i < 100000; ++i)
            ply += "3 " + std::to_string(3 * i) + " " + std::to_string(3 * i + 1) + " " + std::to_string(3 * i + 2) + "\n";
        cases.push_back({"ply, plain 100k tris", "ply", ply});
    }
    {
        // The accessor claims 100 million vectors of 12 bytes, 1.2 GB, while the buffer holds 12
        // bytes, enough for one.
        std::string json = "{\"asset\":{\"version\":\"2.0\"},\"scene\":0,\"scenes\":[{\"nodes\":[0]}],\"nodes\":[{\"mesh\":0}],"
                           "\"meshes\":[{\"primitives\":[{\"attributes\":{\"POSITION\":0}}]}],"
                           "\"buffers\":[{\"uri\":\"data:application/octet-stream;base64,AAAAAAAAAAAAAAAA\",\"byteLength\":12}],"
                           "\"bufferViews\":[{\"buffer\":0,\"byteLength\":12}],"
                           "\"accessors\":[{\"bufferView\":0,\"componentType\":5126,\"count\":100000000,\"type\":\"VEC3\"}]}";
        cases.push_back({"gltf, accessor count", "gltf", json});
    }
    {
        Out o;
        o.put(std::string(80, ' ').data(), 80);
        o.u32(50000000);  // facets the file does not hold
        // Fifty records of 50 bytes make the file 2 584 bytes long, while the announced count
        // would need 2.5 GB. With so small a file the bound is almost entirely its constant part.
        for (int i = 0; i < 50; ++i) o.put(std::string(50, '\0').data(), 50);
        cases.push_back({"stl, facet count", "stl", std::string(o.b.begin(), o.b.end())});
    }
    std::printf("through assimp: peak memory of one load, bound = %llu x file size + %llu MiB\n",
                (unsigned long long)kModelMemoryPerFileByte, (unsigned long long)(kModelMemoryBase >> 20));
    int over = 0;
    for (const Case& c : cases) {
        std::string path = dir + "quorval_bench_assimp." + c.extension;
        if (!save(path, c.text.data(), c.text.size())) continue;
        int result;
        // Measured as in hostilePeaks, but loadAssimpModel is called directly instead of through
        // loadModelFile.
        size_t before = gLive;
        gPeak = before;
        {
            auto o = std::make_unique<cObject>(e);
            result = loadAssimpModel(o.get(), path.c_str(), nullptr, nullptr);
        }
        double peak = double(gPeak - before) / (1 << 20), size = double(c.text.size()) / (1 << 20);
        double bound = double(kModelMemoryPerFileByte) * size + double(kModelMemoryBase >> 20);
        std::printf("  %-22s %6.2f MiB file  peak %7.2f MiB  bound %7.2f MiB  %s  (%s)\n", c.what, size, peak, bound,
                    peak <= bound ? "within" : "OVER", result ? "loaded" : "refused");
        if (peak > bound) ++over;
        std::remove(path.c_str());
    }
    return over;
}

}  // namespace

// Returns 1 if the OBJ or 3DS file cannot be written, 3 if any load went over its memory bound,
// and 0 otherwise. The speed figures are only reported.
int main() {
    std::string dir = "/tmp/";
    // The slash is added because the file names are appended directly; a doubled one does no harm
    // in a path.
    if (const char* t = std::getenv("TMPDIR")) dir = std::string(t) + "/";
    std::string obj = dir + "quorval_bench_grid.obj", tds = dir + "quorval_bench_grid.3ds";

    Grid objGrid{224, 224};  // 100 352 triangles, 50 625 vertices
    std::string text = objText(objGrid);
    Grid tdsGrid{224, 112};  // two meshes of 50 176 triangles
    std::vector<uint8_t> bytes = threeDsBytes(tdsGrid, 2);
    if (!save(obj, text.data(), text.size()) || !save(tds, bytes.data(), bytes.size())) {
        std::fprintf(stderr, "cannot write the benchmark files in %s\n", dir.c_str());
        return 1;
    }
    std::printf("import benchmark, best of %d runs; ratio = assimp time / quorval time\n", kRuns);
    auto engine = std::make_unique<cEngine>();  // no window: textures are only named
    compare("obj", obj, loadObjModel, engine.get());
    compare("3ds", tds, load3dsModel, engine.get());
    gltfComparisons(dir, engine.get());
    // Both sets of loads run even if the first already exceeds the bound, so the sum covers them
    // all.
    int over = hostilePeaks(dir, engine.get()) + assimpPeaks(dir, engine.get());
    if (over) std::printf("memory bound NOT MET by %d load%s\n", over, over == 1 ? "" : "s");
    // Setting the variable to anything, even nothing, keeps the OBJ file. The 3DS file is removed
    // either way.
    if (!std::getenv("QUORVAL_BENCH_KEEP")) std::remove(obj.c_str());  // keep it to profile by hand
    std::remove(tds.c_str());
    return over ? 3 : 0;
}
