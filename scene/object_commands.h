#pragma once

#include "core/command_args.h"

class cObject;

// Kind 1: one command to an existing object.
int objectCommand(cObject* o, const CommandArgs& a, int* result);
