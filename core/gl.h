// GL headers for the engine: OpenGL 1.1 linked directly, GLU, and the
// extension typedefs and enums. Newer entry points come from the `ext` table.
#pragma once
#include <GL/gl.h>
#include <GL/glext.h>
#include <GL/glu.h>

#include "core/extensions.h"
