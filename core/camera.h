// Camera, projection, fog, background, frustum planes and object placement.
#pragma once

class cEngine;

constexpr float kDegToRad = 3.14159265359f / 180.0f;

void loadViewTransform(cEngine* e);
void setupRightEyeView(cEngine* e);
void setupLeftEyeView(cEngine* e);
void setCameraPosition(cEngine* e, float x, float y, float z);
void setCameraRotation(cEngine* e, float x, float y, float z);
void spinCamera(cEngine* e, float dAzimuth, float dElevation);
void setSpin(cEngine* e, float azimuth, float elevation);
// Reads the view back for culling; a frustum that differs from the last one
// counts up the engine's view generation.
void readBackView(cEngine* e);
// Planes right, left, bottom, top, far, near of clip = projection * modelview
// (both column-major); inside is a*x + b*y + c*z + d > 0.
void computeFrustumPlanes(const double projection[16], const double modelview[16], float planes[6][4]);
bool pointInFrustum(const cEngine* e, float x, float y, float z);
// Viewport and projection for a view of width x height (negative: the
// window's size). Marks the frustum for reading back, and no object moved.
void resizeView(cEngine* e, int width, int height, float aspect);
void setPerspective(cEngine* e, float nearPlane, float farPlane, float fov);
void applyFog(cEngine* e);
void setClearColor(cEngine* e, float r, float g, float b, float a);

// Overlays: save both matrices, load an identity modelview and either clip
// space (identity projection) or pixels from the top-left corner; the pop
// restores the projection first, then the modelview.
void pushScreenSpace(const cEngine* e, bool pixels);
void popScreenSpace();
// The whole view as one quad in clip space, clockwise (inside a clip-space push).
void drawClipSpaceQuad();
