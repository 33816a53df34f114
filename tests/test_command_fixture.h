// An engine whose runner has a ring of its own name, driven on virtual time:
// commands go in through the producer side of the ring, as from quorvalctl.
#pragma once
#include <cstdlib>
#include <string>

#include "command/ring.h"
#include "command/script.h"
#include "engine_fixture.h"
#include "platform/platform.h"

namespace commandtest {

inline uint32_t virtualTick = 1000;
inline uint32_t ticks() { return virtualTick; }
inline void sleepFor(uint32_t ms) { virtualTick += ms; }

// A ring name no other test process uses.
inline std::string uniqueRingName(const char* tag) {
    static int serial = 0;
    return std::string("quorval-test-") + tag + "-" + std::to_string(platform::processId()) + "-" +
           std::to_string(++serial);
}

}  // namespace commandtest

class CommandTest : public EngineTest {
protected:
    std::string ring;  // with the leading '/'
    RingProducer producer;

    void SetUp() override {
        commandtest::virtualTick = 1000;
        platform::setClock(commandtest::ticks, commandtest::sleepFor);
        std::string name = commandtest::uniqueRingName("cmd");
        ring = "/" + name;
        setenv("QUORVAL_RING", name.c_str(), 1);
        EngineTest::SetUp();
        unsetenv("QUORVAL_RING");
        if (HasFatalFailure()) return;
        ASSERT_NE(e->script, nullptr);
        ASSERT_EQ(openProducer(ring.c_str(), &producer), ProducerOk);
        drain();  // the first drain consumes the zeroed slots
    }

    void TearDown() override {
        EngineTest::TearDown();
        platform::setClock(nullptr, nullptr);
    }

    CommandQueue* queue() { return producer.queue; }

    // One loop pass once the runner's interval has passed.
    void drain() {
        commandtest::virtualTick += kRunnerInterval;
        runFrame(e);
    }

    int post(int kind, const char* name, float v = 0, float p1 = 0, float p2 = 0, float p3 = 0, float p4 = 0) {
        ScriptCommand c = {};
        c.kind = uint8_t(kind);
        snprintf(c.name, sizeof c.name, "%s", name);
        c.value = v;
        c.p1 = p1;
        c.p2 = p2;
        c.p3 = p3;
        c.p4 = p4;
        int slot = -1;
        EXPECT_EQ(postCommand(&producer, c, &slot), PostDone);
        return slot;
    }

    // The result of a consumed slot; a failure when it is still pending.
    int resultOf(int slot) {
        float r = 0;
        EXPECT_EQ(slotState(&producer, slot, &r), SlotConsumed) << "slot " << slot << " was not consumed";
        releaseClaim(&producer, slot);
        return int(r);
    }

    // Posts one command, drains, and answers its result.
    int run(int kind, const char* name, float v = 0, float p1 = 0, float p2 = 0, float p3 = 0, float p4 = 0) {
        int slot = post(kind, name, v, p1, p2, p3, p4);
        drain();
        return resultOf(slot);
    }
};
