#include "lighting/programs.h"

#include "core/engine.h"

void buildBuiltinPrograms(cEngine* e) { (void)e; }

int loadArbProgram(cEngine* e, const char* name) {
    (void)e;
    (void)name;
    return -1;
}

int loadGlslProgram(cEngine* e, const char* name) {
    (void)e;
    (void)name;
    return -1;
}

void setLocalParameter(cEngine* e, bool vertex, int program, float a, float b, float c, float d) {
    (void)e, (void)vertex, (void)program, (void)a, (void)b, (void)c, (void)d;
}

void useGlslProgram(cEngine* e, int program) { (void)e, (void)program; }
