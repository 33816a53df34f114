// Frees every component of the scene; the "cleanup" and "delete all"
// commands and shut-down share it.
#pragma once

class cEngine;

int clearScene(cEngine* e);
