// quorval-model: shows what the engine's own readers make of a model file and
// converts any supported model to the binary model format. Runs without a
// window: textures are only named, never loaded.
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "assets/model_readers.h"
#include "core/engine.h"
#include "platform/files.h"
#include "scene/object.h"

namespace {

void usage() {
    std::fprintf(stderr,
                 "usage: quorval-model [--upgrade] [--write-gfx OUT] MODEL\n"
                 "  MODEL      a .gfx, .3ds or .obj file, or one Assimp reads (.gltf, .glb,\n"
                 "             .fbx, .dae, .ply, .stl, ...); it is only read\n"
                 "  --upgrade  rewrite an old-version .gfx MODEL in the current version\n"
                 "  --write-gfx OUT  also write the model as a binary model file at\n"
                 "             exactly the path OUT (an existing file there is replaced)\n");
}

// Reads four floats from c, so the caller must pass an array of at least that many. The leading
// space and missing newline let calls chain on one part line.
void printColour(const char* label, const float* c) {
    std::printf(" %s %g %g %g %g", label, c[0], c[1], c[2], c[3]);
}

// Prints one line per mesh and an indented line per part. names is indexed by mesh, then by part,
// and may hold fewer entries than the object has.
void printModel(const char* path, const cObject& o, const TextureNames& names) {
    std::printf("model %s\nmeshes %d\n", path, o.meshCount);
    for (int i = 0; i < o.meshCount; ++i) {
        const Mesh& m = o.meshes[i];
        // The precision caps the read at the size of the name array, so a name that fills it
        // without a terminating zero does not run on into the next field.
        std::printf("mesh %d \"%.*s\" vertices %d texcoords %d parts %d\n", i, int(sizeof m.name), m.name,
                    m.vertexCount, m.texCoordCount, m.partCount);
        for (int k = 0; k < m.partCount; ++k) {
            const MeshPart& p = m.parts[k];
            std::printf("  part %d faces %d", k, p.faceCount);
            printColour("ambient", p.ambient);
            printColour("diffuse", p.diffuse);
            printColour("specular", p.specular);
            // Both indexes are checked before use: with names for one mesh only, a part of mesh 1
            // gets a null pointer. That case and an empty name both print "texture none".
            const std::string* name = size_t(i) < names.size() && size_t(k) < names[i].size() ? &names[i][k] : nullptr;
            if (name && !name->empty())
                std::printf(" texture \"%s\"", name->c_str());
            else
                std::printf(" texture none");
            if (!p.lightmapCoords.empty()) std::printf(" lightmap-coords");
            std::printf("\n");
        }
    }
}

}  // namespace

// Exits with 0 on success or help, 1 when the model can't be read, 2 on bad arguments and 3 when
// the output can't be written.
int main(int argc, char** argv) {
    const char* out = nullptr;
    const char* in = nullptr;
    bool upgrade = false;
    for (int i = 1; i < argc; ++i) {
        // As the last argument, --write-gfx has no value and fails this test; its leading dash
        // then sends it to the usage error, as does a second MODEL.
        if (std::strcmp(argv[i], "--write-gfx") == 0 && i + 1 < argc) {
            out = argv[++i];
        } else if (std::strcmp(argv[i], "--upgrade") == 0) {
            upgrade = true;
        } else if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            usage();
            return 0;
        } else if (!in && argv[i][0] != '-') {
            in = argv[i];
        } else {
            usage();
            return 2;
        }
    }
    if (!in) {
        usage();
        return 2;
    }

    auto engine = std::make_unique<cEngine>();  // a record without a window
    // The object is given a raw pointer to the engine. Locals are destroyed in reverse order, so
    // the engine must stay declared first to outlive it.
    auto object = std::make_unique<cObject>(engine.get());
    TextureNames names;
    if (!loadModelFile(object.get(), in, &names, upgrade)) {
        std::fprintf(stderr, "quorval-model: %s: not a readable model\n", in);
        return 1;
    }
    printModel(in, *object, names);

    if (out) {
        // The names filled in by the loader are passed on to the encoder. The listing is already
        // printed by now, so a failed write still leaves it on standard output.
        std::vector<uint8_t> bytes = encodeGfxModel(object.get(), &names);
        int r = platform::writeFileAtomic(out, bytes.data(), bytes.size(), true, nullptr);
        if (r != platform::FileOk) {
            std::fprintf(stderr, "quorval-model: cannot write %s: %s\n", out, platform::fileResultText(r));
            return 3;
        }
        std::printf("wrote %s\n", out);
    }
    return 0;
}
