// Picking the object at the centre of the view from the depth buffer.
#include <gtest/gtest.h>

#include "core/camera.h"
#include "engine_fixture.h"
#include "interaction/input.h"
#include "interaction/picking.h"
#include "scene/object.h"

namespace {

class PickingTest : public EngineTest {
protected:
    // An active, visible object whose world box is the given box.
    int box(float x0, float y0, float z0, float x1, float y1, float z1) {
        int slot = createObject(e, "no-such-model");
        cObject* o = e->objects[slot];
        const float c[8][3] = {{x0, y1, z1}, {x1, y1, z1}, {x1, y0, z1}, {x0, y0, z1},
                               {x0, y1, z0}, {x1, y1, z0}, {x1, y0, z0}, {x0, y0, z0}};
        for (int i = 0; i < 8; ++i)
            for (int a = 0; a < 3; ++a) o->localBox[i][a] = c[i][a];
        o->active = 1;
        o->visible = 1;
        updatePlacement(o);
        return slot;
    }

    // Clears the depth buffer and, when z is given, draws a wall at that depth
    // from the camera at the origin looking down -z: across the whole view, or
    // a patch of a few pixels around the centre when `half` is small.
    void drawWall(float z, bool wall = true, float half = 1000) {
        glViewport(0, 0, e->width, e->height);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        loadViewTransform(e);
        readBackView(e);
        if (wall) {
            glDisable(GL_CULL_FACE);
            glBegin(GL_QUADS);
            glVertex3f(-half, -half, z);
            glVertex3f(half, -half, z);
            glVertex3f(half, half, z);
            glVertex3f(-half, half, z);
            glEnd();
            glEnable(GL_CULL_FACE);
        }
        glFinish();
    }
};

// Only the centre pixels show the patch; everything else is background.
TEST_F(PickingTest, FindsTheBoxAtTheVisiblePoint) {
    box(-10, -10, -310, 10, 10, -290);  // around the patch
    drawWall(-300, true, 6);
    EXPECT_EQ(pickCentre(e), 0);
    drawWall(-200, true, 6);  // a nearer surface: the point is outside the box
    EXPECT_EQ(pickCentre(e), -1);
}

TEST_F(PickingTest, LowestSlotWinsAmongOverlappingBoxes) {
    box(-500, -500, -700, 500, 500, -250);  // far and large, slot 0
    box(-10, -10, -305, 10, 10, -295);      // tight, slot 1
    drawWall(-300);
    EXPECT_EQ(pickCentre(e), 0);
}

TEST_F(PickingTest, SkipsEmptyHiddenAndInactiveSlots) {
    box(-10, -10, -310, 10, 10, -290);
    int hidden = box(-10, -10, -310, 10, 10, -290);
    int inactive = box(-10, -10, -310, 10, 10, -290);
    int wanted = box(-10, -10, -310, 10, 10, -290);
    deleteObject(e, 0);
    e->objects[hidden]->visible = 0;
    e->objects[inactive]->active = 0;
    drawWall(-300);
    EXPECT_EQ(pickCentre(e), wanted);
}

TEST_F(PickingTest, BoxGrownByOneUnitStillCounts) {
    box(-10, -10, -299.2f, 10, 10, -280);  // ends 0.8 short of the wall point
    drawWall(-300);
    EXPECT_EQ(pickCentre(e), 0);
}

TEST_F(PickingTest, BackgroundHitsNothing) {
    box(-10, -10, -310, 10, 10, -290);
    drawWall(0, false);
    EXPECT_EQ(pickCentre(e), -1);
}

TEST_F(PickingTest, FocusCyclePicksTheObjectInView) {
    box(-10, -10, -310, 10, 10, -290);
    e->focus = -1;
    drawWall(-200);
    onKey(e, e->keyBindings[KeyFocusCycle]);
    EXPECT_EQ(e->focus, -1) << "nothing at the centre: free look stays";
    drawWall(-300);
    onKey(e, e->keyBindings[KeyFocusCycle]);
    EXPECT_EQ(e->focus, 0);
    onKey(e, e->keyBindings[KeyFocusCycle]);
    EXPECT_EQ(e->focus, -2);
}

}  // namespace
