#pragma once

class cObject;

// Fills the texture slots of one part from its base texture name and the
// companion maps found beside it.
void loadMaterialMaps(cObject* o, int mesh, int part, const char* name);
