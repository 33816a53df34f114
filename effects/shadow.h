// Stencil shadow volumes: one scene object casts shadows from the scene's
// point lights (depth-pass counting, no caps). The silhouette comes from a
// geometry object, which may be a simpler stand-in for the casting object.
#pragma once
#include <cstdint>

#include "core/command_args.h"

class cEngine;
class cObject;
struct ShadowBounds;

class cShadow {
public:
    cEngine* engine = nullptr;
    uint8_t noLight = 0;     // every light casts, switched on or not
    uint8_t active = 0;
    uint8_t showVolume = 0;  // count front faces only: the volume itself shows
    int32_t geometryObject = -1;
    int32_t castingObject = -1;
    int32_t length = 100;    // extrusion factor
    uint32_t displayList = 0;
    float color[4] = {0, 0, 0, 0.6f};

    explicit cShadow(cEngine* owner) : engine(owner) {}
    ~cShadow();
    cShadow(const cShadow&) = delete;
    cShadow& operator=(const cShadow&) = delete;

    // The objects named by the slots, or null when a slot is empty or out of
    // range; nothing is built or drawn while either is missing.
    cObject* casting() const;
    cObject* geometry() const;

    // Neighbour tables of every part of the geometry object, then buildVolumes.
    void buildAdjacency();
    // Recompiles the volume quads of every casting light (only while active).
    void buildVolumes();
    // The same, extruded no further than the bounds (see shadow.cpp).
    void buildVolumesWithin(const ShadowBounds& bounds);
    // buildVolumesWithin when the casting object moved in this frame.
    void refreshVolumes(const ShadowBounds& bounds);
    // Stencil counting pass of the volumes built so far.
    void drawVolumes();
    // The one translucent quad over every pixel with a non-zero count.
    void drawDarkening();
};

// New shadow in the lowest free slot: the geometry object is taken as a
// signed 16-bit value, a negative one meaning the casting object itself.
// The slot, or -1 when the table is full.
int createShadow(cEngine* e, int castingObject, int geometryObject);
int destroyShadow(cEngine* e, int slot);
// Kind 13: one command to an existing shadow.
int shadowCommand(cShadow* s, const CommandArgs& a, int* result);

// The stencil shadow pass over every shadow of the table.
void drawShadows(cEngine* e);
