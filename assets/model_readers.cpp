#include "assets/model_readers.h"

#include "scene/object.h"

int loadGfxModel(cObject* o, const char* path) { (void)o, (void)path; return 0; }
int load3dsModel(cObject* o, const char* path) { (void)o, (void)path; return 0; }
int loadObjModel(cObject* o, const char* path) { (void)o, (void)path; return 0; }
int writeGfxModel(const cObject* o, const char* path) { (void)o, (void)path; return 0; }
