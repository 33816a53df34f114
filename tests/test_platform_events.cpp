// SDL events through the platform layer's translation into the engine's
// events (Win32 virtual-key codes, wheel notches of 120, buttons, motion),
// and on through the main loop to what the user sees happen.
#include <gtest/gtest.h>

#include <SDL.h>

#include <cmath>

#include "app/engine_life.h"
#include "engine_fixture.h"
#include "platform/platform.h"

namespace {

class PlatformEventTest : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        if (HasFatalFailure()) return;
        // Whatever the window system queued at start-up is not part of a case.
        SDL_PumpEvents();
        SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
    }

    static void push(SDL_Event ev) { ASSERT_EQ(SDL_PushEvent(&ev), 1) << SDL_GetError(); }

    static SDL_Event keyDown(SDL_Keycode sym) {
        SDL_Event ev;
        SDL_zero(ev);
        ev.type = SDL_KEYDOWN;
        ev.key.state = SDL_PRESSED;
        ev.key.keysym.sym = sym;
        ev.key.keysym.scancode = SDL_GetScancodeFromKey(sym);
        return ev;
    }
    static SDL_Event button(bool down, Uint8 which, int x, int y) {
        SDL_Event ev;
        SDL_zero(ev);
        ev.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
        ev.button.button = which;
        ev.button.state = down ? SDL_PRESSED : SDL_RELEASED;
        ev.button.x = x, ev.button.y = y;
        return ev;
    }
    static SDL_Event motion(int x, int y) {
        SDL_Event ev;
        SDL_zero(ev);
        ev.type = SDL_MOUSEMOTION;
        ev.motion.x = x, ev.motion.y = y;
        return ev;
    }
    static SDL_Event wheel(int notches, bool flipped = false) {
        SDL_Event ev;
        SDL_zero(ev);
        ev.type = SDL_MOUSEWHEEL;
        ev.wheel.y = notches;
        ev.wheel.direction = flipped ? SDL_MOUSEWHEEL_FLIPPED : SDL_MOUSEWHEEL_NORMAL;
        return ev;
    }

    // The one engine event a pushed SDL event becomes (type EventNone when
    // none). SDL ends a poll cycle at a marker it queued earlier, so an
    // event pushed after it may take a second poll, as in the main loop.
    static platform::Event translate(const SDL_Event& ev) {
        push(ev);
        platform::Event out;
        for (int poll = 0; poll < 3; ++poll)
            if (platform::pollEvent(&out)) return out;
        return platform::Event();
    }

    // Hands every queued event to the engine the way the main loop does.
    void deliver() {
        SDL_PumpEvents();
        while (SDL_PeepEvents(nullptr, 0, SDL_PEEKEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) > 0) runLoopPass(e);
    }
};

TEST_F(PlatformEventTest, KeysBecomeWin32VirtualKeyCodes) {
    const struct {
        SDL_Keycode sym;
        int code;
    } cases[] = {
        {SDLK_LEFT, 0x25}, {SDLK_UP, 0x26},     {SDLK_RIGHT, 0x27},    {SDLK_DOWN, 0x28},    {SDLK_ESCAPE, 0x1B},
        {SDLK_a, 'A'},     {SDLK_z, 'Z'},       {SDLK_0, '0'},         {SDLK_9, '9'},        {SDLK_F1, 0x70},
        {SDLK_F12, 0x7B},  {SDLK_KP_1, 0x61},   {SDLK_KP_9, 0x69},     {SDLK_KP_0, 0x60},    {SDLK_SPACE, 0x20},
        {SDLK_PAGEUP, 0x21}, {SDLK_PAGEDOWN, 0x22}, {SDLK_RETURN, 0x0D}, {SDLK_KP_ENTER, 0x0D}, {SDLK_LSHIFT, 0x10},
        {SDLK_RCTRL, 0x11}, {SDLK_MINUS, 0xBD}, {SDLK_EQUALS, 0xBB},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(SDL_GetKeyName(c.sym));
        platform::Event ev = translate(keyDown(c.sym));
        EXPECT_EQ(ev.type, platform::EventKeyDown);
        EXPECT_EQ(ev.key, c.code);
    }
    // A key the engine has no code for is dropped, not delivered as code 0.
    push(keyDown(SDLK_F24));
    platform::Event ev = translate(keyDown(SDLK_s));
    EXPECT_EQ(ev.key, 'S') << "the unknown key was skipped";
}

TEST_F(PlatformEventTest, ButtonsMotionAndWheelKeepTheirPositionAndDirection) {
    platform::Event ev = translate(button(true, SDL_BUTTON_LEFT, 12, 34));
    EXPECT_EQ(ev.type, platform::EventLeftDown);
    EXPECT_EQ(ev.x, 12);
    EXPECT_EQ(ev.y, 34);
    EXPECT_EQ(translate(button(false, SDL_BUTTON_LEFT, 12, 34)).type, platform::EventLeftUp);
    ev = translate(button(true, SDL_BUTTON_RIGHT, 56, 7));
    EXPECT_EQ(ev.type, platform::EventRightDown);
    EXPECT_EQ(ev.x, 56);
    EXPECT_EQ(ev.y, 7);
    EXPECT_EQ(translate(button(false, SDL_BUTTON_RIGHT, 56, 7)).type, platform::EventRightUp);
    EXPECT_EQ(translate(button(true, SDL_BUTTON_MIDDLE, 1, 1)).type, platform::EventNone);

    ev = translate(motion(70, 21));
    EXPECT_EQ(ev.type, platform::EventMouseMove);
    EXPECT_EQ(ev.x, 70);
    EXPECT_EQ(ev.y, 21);

    const struct {
        int notches;
        bool flipped;
        int delta;
    } wheels[] = {{1, false, 120}, {-1, false, -120}, {2, false, 240}, {1, true, -120}, {-3, true, 360}};
    for (const auto& w : wheels) {
        SCOPED_TRACE(w.notches);
        ev = translate(wheel(w.notches, w.flipped));
        EXPECT_EQ(ev.type, platform::EventWheel);
        EXPECT_EQ(ev.wheelDelta, w.delta);
    }
    EXPECT_EQ(translate(wheel(0)).type, platform::EventNone) << "a sideways scroll is no wheel move";
}

// From the SDL queue through the main loop: what a user's keys and mouse do.
TEST_F(PlatformEventTest, KeysWheelAndDragMoveTheCameraThroughTheMainLoop) {
    e->moveStep = 10.0f;
    e->turnStep = 1.0f;
    e->focus = -1;  // free look

    push(keyDown(SDLK_UP));
    deliver();
    EXPECT_NEAR(e->camTranslation[2], 10.0f, 1e-4f) << "up arrow moves forward";
    push(keyDown(SDLK_DOWN));
    push(keyDown(SDLK_DOWN));
    deliver();
    EXPECT_NEAR(e->camTranslation[2], -10.0f, 1e-4f) << "down arrow moves back";
    push(keyDown(SDLK_RIGHT));
    deliver();
    EXPECT_EQ(e->camRotation[1], 1.0f) << "right arrow turns right";
    push(keyDown(SDLK_LEFT));
    push(keyDown(SDLK_LEFT));
    deliver();
    EXPECT_EQ(e->camRotation[1], -1.0f) << "left arrow turns left";

    e->camRotation[1] = 0;
    e->camTranslation[2] = 0;
    push(wheel(1));
    deliver();
    EXPECT_NEAR(e->camTranslation[2], 10.0f, 1e-4f) << "a notch away from the user moves forward";
    push(wheel(-1));
    push(wheel(-1));
    deliver();
    EXPECT_NEAR(e->camTranslation[2], -10.0f, 1e-4f) << "a notch towards the user moves back";

    push(button(true, SDL_BUTTON_LEFT, 40, 30));
    push(motion(45, 28));
    deliver();
    EXPECT_NE(e->inputCode, 0) << "the button is held";
    EXPECT_FLOAT_EQ(e->camRotation[1], 5.0f) << "dragging right turns right";
    EXPECT_FLOAT_EQ(e->camRotation[0], -2.0f) << "dragging up looks up";
    push(button(false, SDL_BUTTON_LEFT, 45, 28));
    push(motion(60, 60));
    deliver();
    EXPECT_EQ(e->inputCode, 0);
    EXPECT_FLOAT_EQ(e->camRotation[1], 5.0f) << "moving without a button turns nothing";

    push(keyDown(SDLK_s));
    deliver();
    EXPECT_EQ(e->stereo, 1) << "S switches stereo on";
    push(keyDown(SDLK_ESCAPE));
    deliver();
    EXPECT_EQ(e->running, 0) << "Escape closes the window";
}

}  // namespace
