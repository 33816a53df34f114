// Drawing of scene objects: placement, visibility, render switches and the
// texture layers and passes of each part; the unlit drawing used by effects.
#pragma once

class cObject;
class cEngine;
struct Mesh;
struct MeshPart;

enum DrawPass { DrawNormal = 0, DrawSecondPass = 1 };

// 1 drawn, 0 not drawn (inactive or outside the view).
int drawObject(cObject* o, int pass);
// The first pass of every object outside a CSG, the same picture as drawing
// them in record order (see the engine's nearestFirst).
void drawObjectsFirstPass(cEngine* e);
// Flat drawing for effect passes. mode -1: flat colour (black when `black` is 1,
// else the diffuse colour); 0 base texture, 1 environment map, 2 light map,
// 3 emboss map, 4 normal map.
int drawUnlit(cObject* o, int mode, int black);
// The same for many objects: drawUnlitObject between one begin and one end,
// which set and restore what they all share.
void beginUnlitObjects();
int drawUnlitObject(cObject* o, int mode, int black);
void endUnlitObjects();
// Whether drawUnlitObject in `mode` (0 ... 4) paints every part of the object
// opaque black with its depth written: over a black background such an object
// adds nothing and only hides what lies behind it.
bool unlitObjectOnlyHides(const cObject* o, int mode);
// Pushes the modelview matrix and applies the object's placement; callers pop.
void pushModelTransform(const cObject* o);
// The twelve edges of an eight-corner box as five line strips.
void drawBox(const float corners[8][3]);
// Arrays too short for their counts are never handed to GL.
bool meshDrawable(const Mesh& m);
bool partDrawable(const MeshPart& p);
// GL name of a texture index, or 0 when the index is 0, out of range or not loaded.
unsigned textureGlName(const cEngine* e, int index);
