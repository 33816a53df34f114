// The live scene written out as a quorvalctl script that rebuilds it on an
// engine started with --empty.
//
// Invariants:
// - Components are written kind by kind in slot order, and an empty slot
//   below a used one is filled by a stand-in that is deleted again once its
//   kind is done, so every index the script names is the index it had.
// - Texture indices in the script are the ones the replay will hand out:
//   images are loaded by name first, in record order, and every reference is
//   translated through that order.
// - Nothing the replay cannot rebuild is guessed at: what no command sets
//   (a body's velocity, a particle's age, baked or rippled meshes) is named
//   in a comment instead.
#pragma once
#include <string>

class cEngine;

// The script for the scene as it stands.
std::string sceneScript(cEngine* e);

// "dump:NAME" or "dump NAME": the file name, or null when the command does
// not ask for a dump.
const char* dumpCommandName(const char* commandName);

// A dump name is a plain file name inside the data folder: letters, digits,
// '_', '-' and '.', not starting with '.', and short enough that
// dataDir + name + ".txt" fits.
bool validDumpName(const cEngine* e, const char* name);

// Writes dataDir + name + ".txt" whole or not at all; an existing file is
// kept unless replace. 1 written, 0 refused or failed (the earlier file is
// then as it was).
int dumpScene(cEngine* e, const char* name, bool replace);
