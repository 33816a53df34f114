// ARB assembly and GLSL programs: loading from the data folder, the three
// built-in vertex programs, parameters and binding.
#pragma once

class cEngine;

// Builds the three built-in ARB vertex programs; clears the switches of the
// layers whose program fails.
void buildBuiltinPrograms(cEngine* e);
// Program name, or -1. `name` is relative to the data folder, without extension.
int loadArbProgram(cEngine* e, const char* name);
int loadGlslProgram(cEngine* e, const char* name);
void setLocalParameter(cEngine* e, bool vertex, int program, float a, float b, float c, float d);
void useGlslProgram(cEngine* e, int program);
