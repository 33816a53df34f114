// Camera placement, orbit, projection, frustum planes, fog and object placement.
#include <cmath>

#include "core/camera.h"
#include "engine_fixture.h"
#include "scene/object.h"

// Drives the camera, projection and fog through the engine and compares the stored fields, the GL
// matrices and the drawn pixels with values worked out by hand. The frustum tests depend on order:
// planes are taken from the view a frame reads back, so a frame must be drawn between changing the
// camera and asking about a point. Object placement is checked apart from the fixture, first by
// hand on a bare object and then against the GL matrix stack. Vectors are compared with an
// absolute tolerance, widened where sines and cosines are scaled by the orbit radius.
static void expectVec3(const float* v, float x, float y, float z, float tolerance = 1e-4f) {
    EXPECT_NEAR(v[0], x, tolerance);
    EXPECT_NEAR(v[1], y, tolerance);
    EXPECT_NEAR(v[2], z, tolerance);
}

// Position flips x and y but keeps z, while rotation flips x alone, so a sign slip on any one axis
// shows up.
TEST_F(EngineTest, CameraCommandsStoreTheNegatedConvention) {
    setCameraPosition(e, 5, 6, 7);
    expectVec3(e->camTranslation, -5, -6, 7);
    setCameraRotation(e, 10, 20, 30);
    expectVec3(e->camRotation, -10, 20, 30);
}

TEST_F(EngineTest, SpinKeepsTheDistanceAndFacesTheOrigin) {
    setCameraPosition(e, 0, 0, -50);  // translation (0, 0, -50): 50 from the origin
    // A spin by zero still takes the radius from the current translation and puts the camera back
    // on the orbit.
    spinCamera(e, 0, 0);
    EXPECT_NEAR(e->orbitRadius, 50.0f, 1e-4);
    // azimuth 90, elevation 0: translation (0, 0, -50), looking straight at the origin
    expectVec3(e->camTranslation, 0, 0, -50, 1e-3f);
    expectVec3(e->camRotation, 0, 0, 0);

    // Angles add up from call to call: 90 + 90 = 180 swings the camera onto the x axis, and the
    // yaw becomes 90 - 180 = -90 to keep the origin ahead.
    spinCamera(e, 90, 0);  // azimuth 180
    expectVec3(e->camTranslation, -50, 0, 0, 1e-3f);
    expectVec3(e->camRotation, 0, -90, 0);

    // Raising the camera gives y = 50 * sin 30 = 25 and must shorten the horizontal part to match,
    // or the distance would grow.
    spinCamera(e, 0, 30);  // elevation 30
    float r = std::sqrt(e->camTranslation[0] * e->camTranslation[0] + e->camTranslation[1] * e->camTranslation[1] +
                        e->camTranslation[2] * e->camTranslation[2]);
    EXPECT_NEAR(r, 50.0f, 1e-3);
    EXPECT_NEAR(e->camTranslation[1], 25.0f, 1e-3);
    EXPECT_NEAR(e->camRotation[0], -30.0f, 1e-4);
}

TEST_F(EngineTest, SetSpinPlacesTheCameraOnTheOrbit) {
    e->camTranslation[0] = 3, e->camTranslation[1] = 4, e->camTranslation[2] = 0;  // R = 5
    // Leftover pitch and roll; the zeros expected below show that setSpin overwrites them.
    e->camRotation[0] = 11, e->camRotation[2] = 12;
    setSpin(e, 0, 0);
    EXPECT_FLOAT_EQ(e->orbitAzimuth, 90.0f);
    expectVec3(e->camTranslation, 0, 0, -5, 1e-4f);
    expectVec3(e->camRotation, 0, 0, 0);
    EXPECT_EQ(e->frustumDirty, 1);
}

TEST_F(EngineTest, PerspectiveClampsFieldOfViewAndNearPlane) {
    struct {
        float nearIn, farIn, fovIn, nearOut, fovOut;
    } cases[] = {
        {0.5f, 100, 0, 1.0f, 60.0f},
        {2.0f, 100, 45, 2.0f, 45.0f},
        {-3.0f, 100, 90, 1.0f, 90.0f},
    };
    // A near plane below 1 is raised to 1, so both 0.5 and -3 end there, while a field of view of
    // 0 is replaced by 60. The far plane passes through unchanged.
    for (auto& c : cases) {
        setPerspective(e, c.nearIn, c.farIn, c.fovIn);
        EXPECT_FLOAT_EQ(e->nearPlane, c.nearOut);
        EXPECT_FLOAT_EQ(e->fov, c.fovOut);
        EXPECT_FLOAT_EQ(e->farPlane, c.farIn);
    }
}

// Reads the matrix GL really holds, so it needs a current context. A division by a zero height
// would show here as infinity or NaN.
static bool projectionIsFinite() {
    float p[16];
    glGetFloatv(GL_PROJECTION_MATRIX, p);
    for (float v : p)
        if (!std::isfinite(v)) return false;
    return true;
}

TEST_F(EngineTest, AMinimisedWindowKeepsAFiniteProjection) {
    resizeView(e, 100, 0, 0);
    EXPECT_TRUE(projectionIsFinite());
    // Sets the projection again while the height is still zero, so this path has to cope with it
    // too.
    setPerspective(e, 1, 1000, 60);
    EXPECT_TRUE(projectionIsFinite());
    resizeView(e, 0, 0, 0);
    EXPECT_TRUE(projectionIsFinite());
    resizeView(e, kWidth, kHeight, 0);
    drawFrames();
    EXPECT_EQ(e->viewport[2], kWidth);
}

TEST_F(EngineTest, FrustumPlanesSeparateVisibleFromHiddenPoints) {
    setPerspective(e, 1, 100, 90);
    drawFrames();  // the frame reads the view back with the camera at the origin
    struct {
        float x, y, z;
        bool inside;
    } points[] = {
        {0, 0, -10, true},    {0, 0, 10, false},  // behind the camera
        {0, 0, -0.5f, false},                     // nearer than the near plane
        {0, 0, -150, false},                      // beyond the far plane
        {-30, 0, -10, false}, {30, 0, -10, false},  // left and right of a 90 degree view
        {0, 30, -10, false},  {0, -30, -10, false},
        {5, 3, -10, true},
    };
    for (auto& p : points)
        EXPECT_EQ(pointInFrustum(e, p.x, p.y, p.z), p.inside) << p.x << " " << p.y << " " << p.z;

    // Turning the camera around brings what was behind into view.
    setCameraRotation(e, 0, 180, 0);
    // The planes still describe the old view until a frame is drawn.
    drawFrames();
    EXPECT_TRUE(pointInFrustum(e, 0, 0, 10));
    EXPECT_FALSE(pointInFrustum(e, 0, 0, -10));
}

TEST(FrustumPlanes, OrderIsRightLeftBottomTopFarNear) {
    const double identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    float planes[6][4];
    // Each plane is (a, b, c, d) with its normal pointing inward, so a point is inside when ax +
    // by + cz + d is not negative. For the right plane (-1, 0, 0, 1), x = 2 gives -2 + 1 = -1,
    // outside.
    computeFrustumPlanes(identity, identity, planes);
    // With identity matrices the clip volume is the cube -1..1 on every axis.
    const float expected[6][4] = {{-1, 0, 0, 1}, {1, 0, 0, 1}, {0, 1, 0, 1}, {0, -1, 0, 1}, {0, 0, -1, 1}, {0, 0, 1, 1}};
    for (int i = 0; i < 6; ++i)
        for (int k = 0; k < 4; ++k) EXPECT_FLOAT_EQ(planes[i][k], expected[i][k]) << "plane " << i;
}

TEST_F(EngineTest, FogTakesTheBackgroundColour) {
    setClearColor(e, 0.0f, 0.0f, 1.0f, 1.0f);
    // A failed assertion in here leaves only the lambda, not the whole test.
    auto drawWhiteQuadAt = [&](float z) {
        ASSERT_EQ(frameStart(e), 1);
        drawScene(e);
        // With texture, lighting and culling off, the quad's colour comes from glColor3f and fog
        // alone, whichever way it is wound.
        glDisable(GL_TEXTURE_2D);
        glDisable(GL_LIGHTING);
        glDisable(GL_CULL_FACE);
        if (e->fogOn) glEnable(GL_FOG);  // the particle pass leaves fog off; objects turn it on per object
        glColor3f(1, 1, 1);
        glBegin(GL_QUADS);
        glVertex3f(-100, -100, z);
        glVertex3f(100, -100, z);
        glVertex3f(100, 100, z);
        glVertex3f(-100, 100, z);
        glEnd();
        frameEnd(e);
    };

    drawWhiteQuadAt(-50);
    EXPECT_TRUE(near(centre(), Rgb{255, 255, 255})) << "no fog: " << centre();

    e->fogStart = 1, e->fogEnd = 10;
    applyFog(e);
    EXPECT_EQ(e->fogOn, 1);
    drawWhiteQuadAt(-50);
    EXPECT_TRUE(near(centre(), Rgb{0, 0, 255})) << "beyond the fog's end: " << centre();

    // Linear fog keeps (99 - 50) / (99 - 1) = 0.5 of the white, so red lands near 128; the wide
    // bounds leave room for how a driver computes fog distance.
    e->fogStart = 1, e->fogEnd = 99;
    applyFog(e);
    drawWhiteQuadAt(-50);
    Rgb half = centre();
    EXPECT_GT(half.r, 60) << "half way into the fog: " << half;
    EXPECT_LT(half.r, 200) << "half way into the fog: " << half;

    // An equal start and end would make the linear fog formula divide by zero.
    e->fogStart = e->fogEnd = 5;
    applyFog(e);
    EXPECT_EQ(e->fogOn, 0);
    drawWhiteQuadAt(-50);
    EXPECT_TRUE(near(centre(), Rgb{255, 255, 255})) << "equal range switches fog off: " << centre();
}

TEST(Placement, RotationOrderFollowsThePhysicsBody) {
    cObject o(nullptr);
    o.localBox[1][0] = 1;  // corner 1 at (1, 0, 0)
    o.position[0] = 10;
    o.rotation[0] = 90;
    o.rotation[1] = 90;
    updatePlacement(&o);
    // T * Rx(90) * Ry(90): x maps to Rx(Ry(x)) = Rx(0,0,-1) = (0, 1, 0)
    expectVec3(o.worldBox[1], 10, 1, 0);
    // The matrix is column-major, so elements 12 to 14 hold the translation.
    expectVec3(&o.modelMatrix[12], 10, 0, 0);

    o.body = reinterpret_cast<btRigidBody*>(&o);  // any non-null body selects z, y, x order
    updatePlacement(&o);
    // T * Ry(90) * Rx(90): x maps to Ry(x) = (0, 0, -1)
    expectVec3(o.worldBox[1], 10, 0, -1);
    // Cleared before the object goes out of scope, so its destructor never meets the fake pointer.
    o.body = nullptr;
}

TEST(Placement, MatchesTheGlMatrixStack) {
    // Same conventions as glTranslatef/glRotatef, checked against the GL itself.
    StartOptions opts;
    // The window is there only to provide a GL context.
    opts.placement = {0, 0, 32, 32};
    opts.hidden = true;
    opts.builtinScene = false;
    ASSERT_TRUE(startEngine(opts));
    {
        cObject o(gEngine);
        o.position[0] = 1, o.position[1] = -2, o.position[2] = 3;
        o.rotation[0] = 17, o.rotation[1] = -42, o.rotation[2] = 133;
        updatePlacement(&o);
        glMatrixMode(GL_MODELVIEW);
        // Push and pop leave the engine's own modelview matrix as it was.
        glPushMatrix();
        glLoadIdentity();
        glTranslatef(1, -2, 3);
        glRotatef(17, 1, 0, 0);
        glRotatef(-42, 0, 1, 0);
        glRotatef(133, 0, 0, 1);
        float m[16];
        glGetFloatv(GL_MODELVIEW_MATRIX, m);
        glPopMatrix();
        for (int i = 0; i < 16; ++i) EXPECT_NEAR(o.modelMatrix[i], m[i], 1e-5) << i;
    }  // the object goes before its engine
    shutdownEngine();
}
