// ARB assembly and GLSL programs: loading from the data folder, the three
// built-in vertex programs, parameters and binding.
#pragma once
#include <cstdint>

class cEngine;

// Builds the three built-in ARB vertex programs; clears the switches of the
// layers whose program fails.
void buildBuiltinPrograms(cEngine* e);
// Program name, or -1. `name` is relative to the data folder, without extension.
// An ARB text the driver rejects yields -1 and leaves no program.
int loadArbProgram(cEngine* e, const char* name);
int loadGlslProgram(cEngine* e, const char* name);
void setLocalParameter(cEngine* e, bool vertex, int program, float a, float b, float c, float d);
void useGlslProgram(cEngine* e, int program);

// Enables the vertex or fragment target, binds the program and sets local
// parameter 0. Nothing when the program is -1 or unknown.
void useProgramWithParameter(cEngine* e, bool vertex, int program, float a, float b, float c, float d);
// The target an ARB program was built for (vertex or fragment), or 0 for a
// name that is no program of this engine.
uint32_t arbProgramTarget(const cEngine* e, int program);
// True when `program` is an ARB vertex (or fragment) program of this engine.
bool isArbProgram(const cEngine* e, int program, bool vertex);
// Deletes a loaded ARB program when an object holding it goes. The built-in
// programs and names that are no loaded program are left alone.
void releaseArbProgram(cEngine* e, int program);
// True when `program` names a GLSL program object of this context.
bool isGlslProgram(const cEngine* e, int program);

// The texts of the built-in programs (kept for tests and tools).
extern const char* const kEmbossProgramText;
extern const char* const kDot3ProgramText;
extern const char* const kSpecularProgramText;
