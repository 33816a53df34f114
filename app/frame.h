// One pass of the main loop: time, commands, physics, updates and, when the
// regulator allows, one frame (start, scene, end).
#pragma once

class cEngine;

int frameStart(cEngine* e);
void drawScene(cEngine* e);
void frameEnd(cEngine* e);
void updatePass(cEngine* e);
void scenePass(cEngine* e);
void particleFlarePass(cEngine* e);
// scenePass and particleFlarePass: one view of the scene, as render-to-texture draws it.
void renderSceneView(cEngine* e);
void overlayPass(cEngine* e);
void statsPass(cEngine* e);
// The frame of one loop pass: mono or both stereo eyes.
void runFrame(cEngine* e);
// The regulator step of frameEnd: the one-second rate sample and frameDelay.
void regulateFrameRate(cEngine* e);
