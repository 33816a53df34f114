// The dispatcher: selects a handler by the slot's kind number, then by the
// command name (keywords matched as substrings, first match wins).
#pragma once
#include "core/command_args.h"

class cEngine;

enum CommandKind {
    KindScene = 0,
    KindObject = 1,
    KindTexgfx = 2,
    KindWater = 3,
    KindParticle = 4,
    KindFlare = 5,
    KindLight = 6,
    KindSkybox = 7,
    KindFramer = 8,
    KindDeform = 9,
    KindRadio = 10,
    KindBloom = 11,
    KindBlur = 12,
    KindShadow = 13,
    KindCsg = 14,
    KindFluid = 15,
    KindGlow = 16,
    KindLoad = 50,
    KindDelete = 51,
    KindCreate = 52,
    KindStatus = 53,
};

// CommandRecognised with the handler's result in `result`, or
// CommandUnrecognised with result 0. Unknown kinds are recognised, result 0.
int dispatch(cEngine* e, int kind, const char* name, float value, float p1, float p2, float p3, float p4,
             int* result);

// The handlers of the non-component kinds.
int loadCommand(cEngine* e, const CommandArgs& a, int* result);
int deleteCommand(cEngine* e, const CommandArgs& a, int* result);
int createCommand(cEngine* e, const CommandArgs& a, int* result);
int statusCommand(cEngine* e, const CommandArgs& a, int* result);

// A load name stays inside the data folder: relative, no "..", and short
// enough that the full path fits.
bool safeLoadName(const cEngine* e, const char* name);
