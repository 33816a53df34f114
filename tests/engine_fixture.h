// Starts a real engine in a small hidden window on the current X display
// (Xvfb in CI) without the demonstration scene, draws frames and reads pixels.
#pragma once
#include <gtest/gtest.h>

#include <GL/gl.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include <unistd.h>

#include "app/engine_life.h"
#include "app/frame.h"
#include "core/engine.h"

struct Rgb {
    int r, g, b;
};

inline bool near(const Rgb& a, const Rgb& b, int tolerance = 3) {
    return abs(a.r - b.r) <= tolerance && abs(a.g - b.g) <= tolerance && abs(a.b - b.b) <= tolerance;
}

inline std::ostream& operator<<(std::ostream& os, const Rgb& c) {
    return os << "(" << c.r << ", " << c.g << ", " << c.b << ")";
}

class EngineTest : public ::testing::Test {
protected:
    static constexpr int kWidth = 128;
    static constexpr int kHeight = 96;
    cEngine* e = nullptr;

    // Override to change how the engine starts.
    virtual StartOptions options() {
        StartOptions o;
        o.placement = {0, 0, kHeight, kWidth};
        o.hidden = true;
        o.builtinScene = false;
        return o;
    }

    void SetUp() override {
        // A ring of this test process's own, never a developer's running engine's.
        std::string ring = "quorval-test-" + std::to_string(getpid());
        setenv("QUORVAL_RING", ring.c_str(), 0);
        ASSERT_EQ(gEngine, nullptr) << "an engine is still running";
        // A heavily loaded Xvfb now and then refuses a connection outright;
        // a start that found no display is tried again.
        bool started = false;
        for (int attempt = 0; attempt < 5 && !started; ++attempt) {
            started = startEngine(options());
            if (!started) shutdownEngine();
        }
        ASSERT_TRUE(started) << "no engine: is DISPLAY set (Xvfb)?";
        e = gEngine;
        ASSERT_NE(e->glContext, nullptr);
    }

    void TearDown() override { shutdownEngine(); }

    // Runs full loop passes until `count` frames were drawn (the regulator may skip passes).
    void drawFrames(int count = 1) {
        for (int i = 0; i < count; ++i) runFrame(e);
    }

    // The colour at (x, y) counted from the top-left corner of the last frame.
    // The software rasteriser keeps the back buffer across the swap, so the
    // finished frame is read from there.
    Rgb pixel(int x, int y) {
        unsigned char p[4] = {};
        glReadBuffer(GL_BACK);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(x, e->height - 1 - y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, p);
        return {p[0], p[1], p[2]};
    }

    Rgb centre() { return pixel(e->width / 2, e->height / 2); }
};
