// Model file readers. Each fills an object's meshes from one file and returns
// 1, or 0 when the file is not a valid model of its format (the object is then
// left without meshes so the next format can be tried).
#pragma once

class cObject;

int loadGfxModel(cObject* o, const char* path);
int load3dsModel(cObject* o, const char* path);
int loadObjModel(cObject* o, const char* path);
// Writes the object's meshes as a binary model file; 1 on success.
int writeGfxModel(const cObject* o, const char* path);
