#include "assets/material_maps.h"

#include "scene/object.h"

void loadMaterialMaps(cObject* o, int mesh, int part, const char* name) { (void)o, (void)mesh, (void)part, (void)name; }
