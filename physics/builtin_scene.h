#pragma once

class cEngine;

// The demonstration scene: a lit room of three planes and 256 falling boxes.
void buildBuiltinScene(cEngine* e);
