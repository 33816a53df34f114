#pragma once

class cEngine;

// Builds the three built-in ARB vertex programs; clears the switches of the
// layers whose program fails.
void buildBuiltinPrograms(cEngine* e);
