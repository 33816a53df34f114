#include "scene/object_commands.h"

#include "scene/object.h"

int objectCommand(cObject* o, const CommandArgs& a, int* result) {
    (void)o;
    (void)a;
    *result = 0;
    return CommandUnrecognised;
}
