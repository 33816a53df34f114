// The random numbers of births and waves: 0 ... 32767 from the C runtime's one
// generator, which start-up seeds from the clock.
#pragma once
#include <cstdlib>

inline int simRandom() { return rand() % 32768; }
