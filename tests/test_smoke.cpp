/*
 * Draws with a red clear colour and expects red at the centre.
 */
#include "core/camera.h"
#include "engine_fixture.h"

TEST_F(EngineTest, BackgroundColourFillsTheFrame) {
    setClearColor(e, 1.0f, 0.0f, 0.0f, 1.0f);
    drawFrames();
    EXPECT_TRUE(near(centre(), Rgb{255, 0, 0})) << centre();
}
