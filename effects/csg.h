// Stencil CSG: the intersection (opmode 1) or difference (opmode 0) of two
// closed scene objects, shown at draw time without touching their meshes.
// While active both objects are drawn only here; B never by the object pass.
#pragma once
#include <cstdint>

#include "core/command_args.h"

class cEngine;

class cCSG {
public:
    int32_t objectA = -1;  // the object whose surface remains
    int32_t objectB = -1;  // the object that intersects or cuts
    uint8_t opmode = 1;    // 1: A and B; 0: A minus B
    uint8_t active = 0;
    cEngine* engine = nullptr;

    cCSG(cEngine* owner, int a, int b) : objectA(a), objectB(b), engine(owner) {}
    ~cCSG();
    cCSG(const cCSG&) = delete;
    cCSG& operator=(const cCSG&) = delete;

    // Marks both objects and switches the CSG on; false (nothing changes)
    // unless both slots lie below the object count and hold an object.
    bool activate();
    // Skipped while either object slot is empty.
    void draw();
};

// New CSG in the lowest free slot (object A taken as a signed 16-bit value);
// the slot, or -1 when the table is full.
int createCsg(cEngine* e, int objectA, int objectB);
int destroyCsg(cEngine* e, int slot);
// Kind 14: one command to an existing CSG.
int csgCommand(cCSG* c, const CommandArgs& a, int* result);
