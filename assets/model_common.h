// Helpers shared by the model readers (not part of the public reader API).
#pragma once
#include <string>
#include <vector>

#include "scene/object.h"

// Hands freshly parsed meshes to the object (only after the whole file parsed).
void setMeshes(cObject* o, std::vector<Mesh>&& meshes);
// Leaves the object without meshes so the next format starts clean.
void clearMeshes(cObject* o);
// Images are loaded only when the object's engine has a GL context; without one
// the texture slots stay 0 and only the names are kept.
bool canLoadTextures(const cObject* o);
// Fills the texture slots of one part from the base name the file gives.
void applyMaterialMaps(cObject* o, int mesh, int part, const std::string& name);
