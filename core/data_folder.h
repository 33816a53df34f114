// Asset names from commands and model files are resolved inside the data
// folder as dataDir + name + "." + extension.
#pragma once
#include <cstddef>

class cEngine;

// False for a null or empty name, an absolute name, or one with a ".."
// component (either separator): such names could reach files outside the
// data folder.
bool staysInDataFolder(const char* name);

// dataDir + name + "." + extension into out; false when the name leaves the
// data folder or the path does not fit.
bool dataPath(const cEngine* e, const char* name, const char* extension, char* out, size_t size);
