#pragma once

struct ModelData;

// Fills the texture slots of one part from its base texture name and the
// companion maps found beside it.
void loadMaterialMaps(ModelData* o, int mesh, int part, const char* name);
