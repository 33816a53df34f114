#include "command/script.h"

void cScript::run() {}
