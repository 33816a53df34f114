// Kind 0: commands to the engine as a whole.
#pragma once
#include "core/command_args.h"

class cEngine;

int sceneCommand(cEngine* e, const CommandArgs& a, int* result);
