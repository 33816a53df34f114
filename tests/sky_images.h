// A data folder of a test's own (never the shared build/bin/Data, whose
// generated sky other tests and programs use) with small face images and a
// cube model, for the skybox, cube-map and render-to-texture tests.
#pragma once
#include <FreeImage.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine_fixture.h"

class SkyImages {
public:
    SkyImages() {
        char pattern[] = "/tmp/quorval-sky-XXXXXX";
        if (mkdtemp(pattern)) dir = std::string(pattern) + "/";
        writeCube("cube", 50);
    }
    ~SkyImages() {
        for (const std::string& f : files) remove(f.c_str());
        if (!dir.empty()) rmdir(dir.c_str());
    }

    // The folder, ending in '/', to put into the engine's dataDir.
    const std::string& folder() const { return dir; }

    // An OBJ cube of half-size h centred on its origin, with texture coordinates.
    void writeCube(const std::string& name, float h) {
        std::string path = dir + name + ".obj";
        FILE* f = fopen(path.c_str(), "w");
        if (!f) return;
        static const int faces[6][4] = {{4, 5, 7, 6}, {1, 0, 2, 3}, {5, 1, 3, 7},
                                        {0, 4, 6, 2}, {6, 7, 3, 2}, {0, 1, 5, 4}};
        for (const auto& face : faces)
            for (int c : face)
                fprintf(f, "v %g %g %g\n", c & 1 ? h : -h, c & 2 ? h : -h, c & 4 ? h : -h);
        for (int i = 0; i < 6; ++i) fprintf(f, "vt 0 0\nvt 1 0\nvt 1 1\nvt 0 1\n");
        for (int i = 0; i < 6; ++i) {
            int v = i * 4 + 1;
            fprintf(f, "f %d/%d %d/%d %d/%d\nf %d/%d %d/%d %d/%d\n", v, v, v + 1, v + 1, v + 2, v + 2, v, v, v + 2,
                    v + 2, v + 3, v + 3);
        }
        fclose(f);
        files.push_back(path);
    }

    // A size x size PNG: the upper half `top`, the lower half `bottom`, and a
    // marker pixel block of `mark` in the top-left corner (an eighth of the side).
    void write(const std::string& name, int size, Rgb top, Rgb bottom, Rgb mark) {
        FreeImage_Initialise(FALSE);
        FIBITMAP* b = FreeImage_Allocate(size, size, 24);
        for (int y = 0; y < size; ++y) {
            unsigned char* row = FreeImage_GetScanLine(b, y);  // bottom-up
            int fromTop = size - 1 - y;
            for (int x = 0; x < size; ++x) {
                Rgb c = fromTop < size / 2 ? top : bottom;
                if (fromTop < size / 8 && x < size / 8) c = mark;
                row[x * 3 + FI_RGBA_RED] = (unsigned char)c.r;
                row[x * 3 + FI_RGBA_GREEN] = (unsigned char)c.g;
                row[x * 3 + FI_RGBA_BLUE] = (unsigned char)c.b;
            }
        }
        std::string path = dir + name + ".png";
        FreeImage_Save(FIF_PNG, b, path.c_str(), 0);
        FreeImage_Unload(b);
        FreeImage_DeInitialise();
        files.push_back(path);
    }

    void solid(const std::string& name, int size, Rgb c) { write(name, size, c, c, c); }

private:
    std::string dir;
    std::vector<std::string> files;
};
