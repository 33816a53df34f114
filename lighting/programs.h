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

// Enables the vertex or fragment target, binds the program and sets local
// parameter 0. Nothing when the program is -1 or unknown.
void useProgramWithParameter(cEngine* e, bool vertex, int program, float a, float b, float c, float d);
// True when `program` names an ARB program / a GLSL program object of this context.
bool isArbProgram(const cEngine* e, int program);
bool isGlslProgram(const cEngine* e, int program);

// The texts of the built-in programs (kept for tests and tools).
extern const char* const kEmbossProgramText;
extern const char* const kDot3ProgramText;
extern const char* const kSpecularProgramText;
