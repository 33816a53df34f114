// The command ring, its runner and the dispatcher, driven as a producer
// process would drive them.
#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>
#include <atomic>

#include "command/clear_scene.h"
#include "command/dispatch.h"
#include "command/ring.h"
#include "command/script.h"
#include "lighting/light.h"
#include "platform/shared_ring.h"
#include "scene/object.h"
#include "test_command_fixture.h"

// ---- layout ------------------------------------------------------------------

TEST(CommandRingLayout, SlotIsTheFortyFourByteRecordProducersWrite) {
    // Byte offsets a producer in another language writes to.
    unsigned char raw[sizeof(ScriptCommand)] = {};
    raw[0] = 53;
    memcpy(raw + 1, "cCamPX", 7);
    float v = 2.5f, p4 = -7.0f;
    memcpy(raw + 24, &v, 4);
    memcpy(raw + 40, &p4, 4);
    ScriptCommand c;
    memcpy(&c, raw, sizeof c);
    EXPECT_EQ(c.kind, 53);
    EXPECT_STREQ(c.name, "cCamPX");
    EXPECT_EQ(c.value, 2.5f);
    EXPECT_EQ(c.p4, -7.0f);
    EXPECT_EQ(sizeof(CommandQueue), 40u + 100u * 44u + 100u * 16u);
    EXPECT_EQ(offsetof(CommandQueue, claims), 40u + 100u * 44u);
}

TEST(CommandRingName, EnvironmentOverridesThePerUserDefault) {
    char name[kRingNameSize];
    unsetenv("QUORVAL_RING");
    ASSERT_TRUE(ringName(name, sizeof name));
    EXPECT_EQ(std::string(name), "/quorval-ring-" + std::to_string(platform::userId()));

    struct Case {
        const char* env;
        bool valid;
        const char* name;
    } cases[] = {
        {"mine", true, "/mine"},       {"/mine-2.x_y", true, "/mine-2.x_y"}, {"a/b", false, ""},
        {"..", false, ""},             {"/../x", false, ""},               {"with space", false, ""},
        {"..a", true, "/..a"},
    };
    for (const Case& c : cases) {
        setenv("QUORVAL_RING", c.env, 1);
        bool ok = ringName(name, sizeof name);
        EXPECT_EQ(ok, c.valid) << c.env;
        if (ok && c.valid) {
            EXPECT_STREQ(name, c.name) << c.env;
        }
    }
    setenv("QUORVAL_RING", std::string(101, 'a').c_str(), 1);
    EXPECT_FALSE(ringName(name, sizeof name));
    unsetenv("QUORVAL_RING");
}

// ---- draining ----------------------------------------------------------------

class CommandRunnerTest : public CommandTest {};

TEST_F(CommandRunnerTest, FirstDrainConsumedTheHundredZeroedSlots) {
    const CommandQueue* q = queue();
    for (int i = 0; i < kRingSlots; ++i) {
        EXPECT_EQ(q->slots[i].kind, kSlotFree) << i;
        EXPECT_EQ(q->slots[i].value, 0.0f) << i;
    }
    EXPECT_EQ(q->header.readIndex, 0u);
    EXPECT_EQ(q->header.active, 1);
    EXPECT_EQ(q->header.pid, platform::processId());
    EXPECT_EQ(q->header.magic, kRingMagic);
    struct stat st;
    ASSERT_EQ(fstat(producer.memory.fd, &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);  // this user only
}

TEST_F(CommandRunnerTest, RunsStrictlyInRingOrderAcrossTheWrap) {
    // Each position is read back by the next status query: any reordering
    // pairs a query with the wrong position.
    // Batches as large as one producer may hold, over more than a lap.
    constexpr int kPairs = kClaimsPerProducer / 2;
    int expected = 0;
    for (int batch = 0; batch < 7; ++batch) {
        int slots[2 * kPairs];
        for (int k = 0; k < kPairs; ++k) {
            float x = float(batch * kPairs + k + 1);
            slots[2 * k] = post(0, "position", x, 0, 0);
            slots[2 * k + 1] = post(53, "cCamPX");
        }
        drain();
        for (int k = 0; k < kPairs; ++k) {
            ++expected;
            EXPECT_EQ(resultOf(slots[2 * k]), 0);
            EXPECT_EQ(resultOf(slots[2 * k + 1]), -expected);  // stored negated
            EXPECT_EQ(slots[2 * k], (batch * 2 * kPairs + 2 * k) % kRingSlots);
        }
    }
    EXPECT_EQ(queue()->header.readIndex, uint32_t(7 * 2 * kPairs % kRingSlots));
}

TEST_F(CommandRunnerTest, NothingRunsBeforeTheInterval) {
    int slot = post(0, "position", 5, 0, 0);
    runFrame(e);  // same tick as the last drain
    float r;
    EXPECT_EQ(slotState(&producer, slot, &r), SlotPending);
    drain();
    EXPECT_EQ(resultOf(slot), 0);
    EXPECT_EQ(e->camTranslation[0], -5.0f);
}

TEST_F(CommandRunnerTest, EmptyNamesAreConsumedWithoutAHandler) {
    // An unknown kind and an object command with no object would also answer
    // 0, so use commands that would fail if they were dispatched.
    int a = post(0, "");
    int b = post(50, "");
    int c = post(51, "", 5);
    drain();
    EXPECT_EQ(resultOf(a), 0);
    EXPECT_EQ(resultOf(b), 0);
    EXPECT_EQ(resultOf(c), 0);  // a dispatched delete answers 1
    EXPECT_EQ(e->script->active, 1);
}

TEST_F(CommandRunnerTest, TwentyTwoCharacterNameFitsAndTwentyThreeIsRefused) {
    const char* fits = "xxxxxxxxxxxxxxxxxcCamPX";  // 23: one too many
    ASSERT_EQ(strlen(fits), 23u);
    EXPECT_EQ(run(0, "position", 9, 0, 0), 0);
    EXPECT_EQ(run(53, fits + 1), -9);  // 22 characters, terminator in the 23rd byte

    // A producer that fills all 23 bytes leaves no terminator.
    ScriptCommand c = {};
    c.kind = 53;
    memcpy(c.name, fits, kCommandNameSize);
    int slot = -1;
    ASSERT_EQ(postCommand(&producer, c, &slot), PostDone);
    testing::internal::CaptureStdout();
    drain();
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, std::string("script error\nunrecognized command: <") + fits + ">\n");
    EXPECT_EQ(e->script->active, 0);
}

TEST_F(CommandRunnerTest, OneDrainSharesOneTick) {
    // A running fade steps at most once per 10 ms: three more "fade"
    // commands in the same drain step it only once, though the clock moves on.
    platform::setClock([] { return commandtest::virtualTick += 50; }, commandtest::sleepFor);
    int slots[4];
    slots[0] = post(0, "fade", 0, 0, 0, 0.5f, 0.125f);
    for (int k = 1; k < 4; ++k) slots[k] = post(0, "fade");
    drain();
    platform::setClock(commandtest::ticks, commandtest::sleepFor);
    for (int s : slots) EXPECT_EQ(resultOf(s), 0);
    // The frame end drew the fade once more in the same pass, at the same tick.
    EXPECT_FLOAT_EQ(e->fadeColor[3], 0.625f);
}

TEST_F(CommandRunnerTest, UnknownKindsAnswerZeroAndAreNoError) {
    for (int kind : {17, 49, 54, 98, 100, 255}) {
        EXPECT_EQ(run(kind, "anything"), 0) << kind;
        EXPECT_EQ(e->script->active, 1) << kind;
    }
}

TEST_F(CommandRunnerTest, ConcurrentProducersLoseNoCommand) {
    // Every "spincam" turns the orbit by one degree: a slot claimed twice or
    // overwritten would show as a missing degree.
    constexpr int kPerProducer = 3000;
    std::atomic<int> finished{0};
    auto produce = [&] {
        RingProducer p;
        if (openProducer(ring.c_str(), &p) != ProducerOk) return;
        ScriptCommand c = {};
        strcpy(c.name, "spincam");
        c.value = 1;
        for (int k = 0; k < kPerProducer; ++k) {
            int slot;
            while (postCommand(&p, c, &slot, false) != PostDone) platform::pauseMs(1);
        }
        ++finished;
    };
    float before = e->orbitAzimuth;
    std::thread a(produce), b(produce), c(produce);
    for (int pass = 0; pass < 20000 && finished < 3; ++pass) {
        drain();
        platform::pauseMs(1);
    }
    a.join();
    b.join();
    c.join();
    drain();
    EXPECT_EQ(finished, 3);
    EXPECT_EQ(e->orbitAzimuth, before + 3 * kPerProducer);
}

// ---- unrecognised commands and recovery -------------------------------------

TEST_F(CommandRunnerTest, UnrecognisedCommandStopsTheRunnerAndKeepsItsSlot) {
    int before = post(0, "position", 3, 0, 0);
    int bad = post(0, "bogus", 1);
    int after = post(0, "position", 4, 0, 0);
    testing::internal::CaptureStdout();
    drain();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "script error\nunrecognized command: <bogus>\n");

    EXPECT_EQ(resultOf(before), 0);
    float r;
    EXPECT_EQ(slotState(&producer, bad, &r), SlotStopped);
    EXPECT_EQ(slotState(&producer, after, &r), SlotPending);
    EXPECT_EQ(queue()->slots[bad].kind, 0);
    EXPECT_STREQ(queue()->slots[bad].name, "bogus");
    EXPECT_EQ(queue()->header.readIndex, uint32_t(bad));
    EXPECT_EQ(e->script->active, 0);
    EXPECT_EQ(e->camTranslation[0], -3.0f);

    // Stopped: later passes leave everything as it is.
    drain();
    EXPECT_EQ(slotState(&producer, after, &r), SlotPending);

    // Setting active again retries the same slot first.
    testing::internal::CaptureStdout();
    e->script->active = 1;
    drain();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "script error\nunrecognized command: <bogus>\n");

    // The producer's recovery: the name is emptied, the slot consumed with 0.
    char skipped[kCommandNameSize + 1];
    EXPECT_EQ(resumeRunner(&producer, skipped), bad);
    EXPECT_STREQ(skipped, "bogus");
    EXPECT_EQ(resumeRunner(&producer, skipped), -1);  // already resumed
    drain();
    EXPECT_EQ(resultOf(bad), 0);
    EXPECT_EQ(resultOf(after), 0);
    EXPECT_EQ(e->camTranslation[0], -4.0f);
    EXPECT_EQ(e->script->active, 1);
}

TEST_F(CommandRunnerTest, WithdrawnCommandsDoNothingAfterTheResume) {
    int before = post(0, "position", 3, 0, 0);
    int bad = post(0, "bogus");
    int after[2] = {post(0, "position", 4, 0, 0), post(0, "spincam", 90)};
    float azimuth = e->orbitAzimuth;

    // While the runner runs, nothing is taken back.
    EXPECT_FALSE(withdrawCommands(&producer, after, 2));
    EXPECT_STREQ(queue()->slots[after[0]].name, "position");

    testing::internal::CaptureStdout();
    drain();
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(resultOf(before), 0);
    EXPECT_TRUE(withdrawCommands(&producer, after, 2));
    char skipped[kCommandNameSize + 1];
    EXPECT_EQ(resumeRunner(&producer, skipped), bad);
    // A command of another producer behind the withdrawn ones still runs.
    int other = post(53, "cCamPX");
    drain();
    EXPECT_EQ(resultOf(after[0]), 0);
    EXPECT_EQ(resultOf(after[1]), 0);
    EXPECT_EQ(resultOf(other), -3);
    EXPECT_EQ(e->camTranslation[0], -3.0f);
    EXPECT_EQ(e->orbitAzimuth, azimuth);
}

TEST_F(CommandRunnerTest, APostNeverOverwritesAResultAnotherProducerHasNotRead) {
    // Producer A has one result unread; producer B then posts a whole ring's
    // worth (without claims, so its share does not end it first). B's last
    // post would land on A's slot: it has to wait instead.
    RingProducer b;
    ASSERT_EQ(openProducer(ring.c_str(), &b), ProducerOk);
    EXPECT_EQ(run(0, "position", 8, 0, 0), 0);
    int mine = post(53, "cCamPX");
    drain();
    ScriptCommand c = {};
    c.kind = 53;
    strcpy(c.name, "cCamPY");
    int slot = -1;
    for (int k = 0; k < kRingSlots - 1; ++k) {
        ASSERT_EQ(postCommand(&b, c, &slot, false), PostDone);
        EXPECT_NE(slot, mine);
    }
    EXPECT_EQ(postCommand(&b, c, &slot, false), PostRingFull);
    float r = 0;
    ASSERT_EQ(slotState(&producer, mine, &r), SlotConsumed);
    EXPECT_EQ(r, -8.0f) << "A's result is still there to be read";
    releaseClaim(&producer, mine);
    ASSERT_EQ(postCommand(&b, c, &slot), PostDone);
    EXPECT_EQ(slot, mine);
    drain();
    ASSERT_EQ(slotState(&b, mine, &r), SlotConsumed);
    EXPECT_EQ(r, 0.0f);  // cCamPY
}

// Claims name processes: a second producer in this test process needs a
// live process of its own to speak for, here a sleeping child.
struct OtherProcess {
    pid_t pid = -1;
    OtherProcess() {
        char sleep[] = "/bin/sleep", seconds[] = "120";
        char* argv[] = {sleep, seconds, nullptr};
        if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv, environ) != 0) pid = -1;
    }
    ~OtherProcess() {
        if (pid <= 0) return;
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
    void lend(RingProducer* p) const {
        p->pid = pid;
        p->startTime = platform::processStartTime(pid);
    }
};

TEST_F(CommandRunnerTest, OneProducerHoldsAtMostItsShareOfTheRing) {
    ScriptCommand c = {};
    c.kind = 53;
    strcpy(c.name, "cCamPX");
    std::vector<int> mine;
    int slot = -1;
    while (postCommand(&producer, c, &slot) == PostDone && mine.size() <= size_t(kRingSlots)) mine.push_back(slot);
    EXPECT_EQ(mine.size(), size_t(kClaimsPerProducer));
    EXPECT_EQ(claimsHeld(&producer), kClaimsPerProducer);
    drain();
    // Consumed but unread still counts: the slots are held until released.
    EXPECT_EQ(postCommand(&producer, c, &slot), PostRingFull);
    releaseClaim(&producer, mine[0]);
    EXPECT_EQ(postCommand(&producer, c, &slot), PostDone);
    EXPECT_EQ(postCommand(&producer, c, &slot), PostRingFull);
    // Another producer has its own share.
    RingProducer other;
    ASSERT_EQ(openProducer(ring.c_str(), &other), ProducerOk);
    OtherProcess process;
    ASSERT_GT(process.pid, 0);
    process.lend(&other);
    EXPECT_EQ(postCommand(&other, c, &slot), PostDone);
    EXPECT_EQ(claimsHeld(&other), 1);
}

// A producer that stopped reading holds its share; the others go round the
// ring past its slots, lap after lap, and its results stay for it to read.
TEST_F(CommandRunnerTest, UnreadResultsAreSteppedOverWhileOthersGoOnForLaps) {
    EXPECT_EQ(run(0, "position", 7, 0, 0), 0);
    std::vector<int> stuck;
    for (int k = 0; k < kClaimsPerProducer; ++k) stuck.push_back(post(53, "cCamPX"));
    drain();
    RingProducer b;
    ASSERT_EQ(openProducer(ring.c_str(), &b), ProducerOk);
    OtherProcess process;
    ASSERT_GT(process.pid, 0);
    process.lend(&b);
    int expected = 0;
    for (int lap = 0; lap < 12; ++lap) {
        std::vector<int> slots;
        ScriptCommand c = {};
        int slot = -1;
        for (int k = 0; k < kClaimsPerProducer / 2; ++k) {
            c = {};
            c.kind = 0;
            strcpy(c.name, "position");
            c.value = 7;
            c.p1 = float(lap * 100 + k + 1);
            ASSERT_EQ(postCommand(&b, c, &slot), PostDone) << "lap " << lap;
            slots.push_back(slot);
            c = {};
            c.kind = 53;
            strcpy(c.name, "cCamPY");
            ASSERT_EQ(postCommand(&b, c, &slot), PostDone) << "lap " << lap;
            slots.push_back(slot);
        }
        for (int s : slots) EXPECT_EQ(std::count(stuck.begin(), stuck.end(), s), 0) << "slot " << s;
        drain();
        for (size_t k = 0; k < slots.size(); k += 2) {
            float r = 0;
            ASSERT_EQ(slotState(&b, slots[k + 1], &r), SlotConsumed) << "lap " << lap;
            EXPECT_EQ(int(r), -(lap * 100 + int(k / 2) + 1)) << "lap " << lap;  // stored negated
            releaseClaim(&b, slots[k]);
            releaseClaim(&b, slots[k + 1]);
            ++expected;
        }
    }
    EXPECT_EQ(expected, 12 * kClaimsPerProducer / 2);
    for (int s : stuck) EXPECT_EQ(resultOf(s), -7) << "slot " << s << " kept its result";
}

// Another process's unread result at slot h, and the read index at h - 1,
// so the next posts wrap onto it.
class RingGapTest : public CommandRunnerTest {
protected:
    OtherProcess other;
    int held = -1;

    void SetUp() override {
        CommandRunnerTest::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_GT(other.pid, 0);
        RingProducer a;
        ASSERT_EQ(openProducer(ring.c_str(), &a), ProducerOk);
        other.lend(&a);
        ScriptCommand c = {};
        c.kind = 53;
        strcpy(c.name, "cCamPZ");
        ASSERT_EQ(postCommand(&a, c, &held), PostDone);
        drain();
        ScriptCommand nothing = {};
        int slot = -1;
        for (int k = 0; k < kRingSlots - 2; ++k) ASSERT_EQ(postCommand(&producer, nothing, &slot, false), PostDone);
        drain();
        ASSERT_EQ(queue()->header.readIndex, uint32_t((held + kRingSlots - 1) % kRingSlots));
    }
    int after(int k) const { return (held + k) % kRingSlots; }
};

TEST_F(RingGapTest, ACommandNeverGoesBeforeOneStillPending) {
    EXPECT_EQ(post(0, "position", 9, 0, 0), after(kRingSlots - 1));
    EXPECT_EQ(post(0, "position", 5, 0, 0), after(1)) << "the unread result is stepped over";
    // Its owner reads it now; the slot is free, but a command there would run
    // before the one still pending after it.
    queue()->claims[held].pid = 0;
    int query = post(53, "cCamPX");
    EXPECT_EQ(query, after(2));
    drain();
    EXPECT_EQ(resultOf(query), -5) << "the query ran after the position it reads";
}

TEST_F(RingGapTest, TheRunnerStepsOverUnreadResultsOnlyWhileNoProducerIsPosting) {
    int first = post(0, "position", 9, 0, 0);
    int second = post(0, "position", 5, 0, 0);
    ASSERT_EQ(second, after(1));
    // A producer in the middle of posting holds the lock: the runner stops at
    // the gap rather than step past a slot that may be filled any moment.
    ASSERT_TRUE(platform::lockSharedMemory(&producer.memory));
    drain();
    float r = 0;
    EXPECT_EQ(slotState(&producer, first, &r), SlotConsumed);
    EXPECT_EQ(slotState(&producer, second, &r), SlotPending);
    platform::unlockSharedMemory(&producer.memory);
    drain();
    EXPECT_EQ(resultOf(second), 0);
    EXPECT_EQ(e->camTranslation[0], -5.0f);
    float stuck = 0;
    EXPECT_EQ(slotState(&producer, held, &stuck), SlotConsumed) << "the unread result is still there";
}

TEST_F(CommandRunnerTest, ClaimsOfAProducerThatIsGoneAndOfWithdrawnCommandsAreReleased) {
    int slot = post(53, "cCamPX");
    drain();
    // Its producer exited before reading: the pid names no process now.
    queue()->claims[slot].pid = 0x7ffffff0;
    ScriptCommand c = {};
    c.kind = 53;
    strcpy(c.name, "cCamPY");
    int got = -1;
    for (int k = 0; k < kRingSlots; ++k) {
        ASSERT_EQ(postCommand(&producer, c, &got, false), PostDone);
        EXPECT_EQ(queue()->claims[got].pid, 0) << "posted without a claim";
    }
    EXPECT_EQ(got, slot) << "the dead producer's slot was taken last";
    drain();

    // Commands taken back after a stop never hold their slots.
    int bad = post(0, "bogus");
    int after[2] = {post(0, "spincam", 1), post(0, "spincam", 2)};
    EXPECT_EQ(queue()->claims[after[0]].pid, platform::processId());
    testing::internal::CaptureStdout();
    drain();
    testing::internal::GetCapturedStdout();
    EXPECT_TRUE(withdrawCommands(&producer, after, 2));
    EXPECT_EQ(queue()->claims[after[0]].pid, 0);
    EXPECT_EQ(queue()->claims[after[1]].pid, 0);
    EXPECT_EQ(queue()->claims[bad].pid, platform::processId());
}

TEST_F(CommandRunnerTest, UnrecognisedNamesPerHandler) {
    struct Case {
        int kind;
        const char* name;
        float value;
    } cases[] = {
        {0, "nonsense", 0},      {50, "no_such_file", 0}, {51, "cNothing", 0},
        {52, "cObject", 0},      {53, "cTexgfx", 0},      {50, "../bin/Data/cube", 0},
    };
    for (const Case& c : cases) {
        testing::internal::CaptureStdout();
        int slot = post(c.kind, c.name, c.value);
        drain();
        std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(out, std::string("script error\nunrecognized command: <") + c.name + ">\n") << c.name;
        float r;
        EXPECT_EQ(slotState(&producer, slot, &r), SlotStopped) << c.name;
        char skipped[kCommandNameSize + 1];
        resumeRunner(&producer, skipped);
        drain();
    }
}

// ---- the dispatcher's tables ------------------------------------------------

TEST_F(CommandRunnerTest, ComponentCommandsToEmptyOrOutOfRangeSlotsAnswerZero) {
    float indices[] = {0, 5, 998, 999, -1, 1e30f, -1e30f, NAN, INFINITY};
    for (int kind = 1; kind <= 16; ++kind)
        for (float v : indices) {
            int result = 7;
            EXPECT_EQ(dispatch(e, kind, "unknown-name", v, 0, 0, 0, 0, &result), CommandRecognised)
                << kind << " " << v;
            EXPECT_EQ(result, 0);
        }
}

TEST_F(CommandRunnerTest, NonFiniteIndexNamesNoSlot) {
    // Object 0 exists, is shown and placed, so a command that reached it
    // would show. Every case runs once per non-finite index.
    ASSERT_EQ(run(50, "cube"), 0);
    cObject* o = e->objects[0];
    o->active = 1;
    o->position[0] = 5;
    o->rotation[1] = 7;
    struct Case {
        int kind;
        const char* name;
        int result;
    } cases[] = {
        {51, "cObject", 1},  // delete: answers 1, deletes nothing
        {1, "position", 0},  // object command: moves nothing
        {1, "active", 0},
        {53, "cObject", 0},  // status: answers as for an empty slot
        {53, "cObjPX", 0},
        {53, "cObjRY", 0},
    };
    for (float v : {NAN, INFINITY, -INFINITY})
        for (const Case& c : cases) {
            EXPECT_EQ(run(c.kind, c.name, v, 11, 22, 33), c.result) << c.kind << " " << c.name << " " << v;
            ASSERT_EQ(e->objects[0], o) << c.name << " " << v;
            EXPECT_EQ(o->active, 1) << c.name << " " << v;
            EXPECT_EQ(o->position[0], 5.0f) << c.name << " " << v;
        }
    // A light made for a non-finite object is not tied to object 0.
    int light = run(52, "cLight", NAN);
    ASSERT_GE(light, 0);
    EXPECT_NE(e->lights[light]->object, 0);
    EXPECT_EQ(e->script->active, 1);
}

TEST_F(CommandRunnerTest, LightsAreCreatedQueriedAndDeleted) {
    for (int i = 0; i < kLightSlots; ++i) EXPECT_EQ(run(52, "cLight", float(-1)), i);
    EXPECT_EQ(run(52, "cLight"), -1);  // all 8 present
    EXPECT_EQ(e->lightCount, 8);
    EXPECT_EQ(e->lights[3]->object, -1);
    EXPECT_EQ(run(53, "cLight", 3), 0);
    EXPECT_EQ(run(6, "active", 3, 1), 0);
    EXPECT_EQ(run(53, "cLight", 3), 1);
    EXPECT_EQ(run(53, "cLight", 42), 0);  // out of range: no answer but 0

    EXPECT_EQ(run(51, "cLight", 7), 1);
    EXPECT_EQ(e->lightCount, 7);
    EXPECT_EQ(run(51, "cLight", 7), 1);  // empty slot: still 1
    EXPECT_EQ(run(51, "cLight", 1e9f), 1);
    EXPECT_EQ(run(52, "cLightfollows", 12), 7);
    EXPECT_EQ(e->lights[7]->object, 12);
}

TEST_F(CommandRunnerTest, DeleteAnswersOneForEveryKind) {
    const char* kinds[] = {"cObject", "cShadow", "cBlur", "cGlow",     "cBloom",  "cCSG",   "cLight",  "cFlare",
                           "cWater",  "cFluide", "cTexgfx", "cParticle", "cSkybox", "cDeform", "cFramer", "cRadio"};
    for (const char* k : kinds) {
        EXPECT_EQ(run(51, k, 0), 1) << k;
        EXPECT_EQ(run(51, k, -5), 1) << k;
    }
}

TEST_F(CommandRunnerTest, LoadFindsModelsInTheDataFolderAndNothingOutsideIt) {
    EXPECT_EQ(run(50, "cube"), 0);  // cube.obj: object slot 0
    ASSERT_NE(e->objects[0], nullptr);
    EXPECT_EQ(e->objectCount, 1);
    EXPECT_EQ(run(51, "cObject", 0), 1);
    EXPECT_EQ(e->objectCount, 0);

    // A file beside the data folder, reachable only by leaving it.
    std::string outside = std::string(e->dataDir) + "../escape_probe.obj";
    FILE* f = fopen(outside.c_str(), "w");
    ASSERT_NE(f, nullptr);
    fputs("v 0 0 0\n", f);
    fclose(f);
    const char* refused[] = {"../escape_probe", "a/../../escape_probe", "/etc/passwd", ".."};
    for (const char* name : refused) {
        int result = 5;
        EXPECT_EQ(dispatch(e, 50, name, 0, 0, 0, 0, 0, &result), CommandUnrecognised) << name;
        EXPECT_EQ(result, 0);
    }
    EXPECT_EQ(e->objectCount, 0);
    remove(outside.c_str());

    // A data folder so long that name + extension would not fit the path.
    char saved[kPathSize];
    memcpy(saved, e->dataDir, kPathSize);
    std::string longDir = "/" + std::string(kPathSize - 10, 'd') + "/";
    snprintf(e->dataDir, kPathSize, "%s", longDir.c_str());
    EXPECT_FALSE(safeLoadName(e, "cube_model"));
    memcpy(e->dataDir, saved, kPathSize);
    EXPECT_TRUE(safeLoadName(e, "cube"));
    EXPECT_TRUE(safeLoadName(e, "models/cube"));
}

TEST_F(CommandRunnerTest, StatusOfObjectsAnswersPlacementTruncated) {
    ASSERT_EQ(run(50, "cube"), 0);
    cObject* o = e->objects[0];
    o->active = 1;
    o->position[0] = 2.9f;
    o->position[1] = -3.9f;
    o->position[2] = 1e20f;
    o->rotation[0] = 45.5f;
    o->rotation[1] = NAN;
    o->rotation[2] = -90.2f;
    struct Case {
        const char* name;
        int result;
    } cases[] = {{"cObject", 1},           {"cObjPX", 2},   {"cObjPY", -3}, {"cObjPZ", INT32_MAX},
                 {"cObjRX", 45},          {"cObjRY", 0},   {"cObjRZ", -90}};
    for (const Case& c : cases) {
        int result = -99;
        EXPECT_EQ(dispatch(e, 53, c.name, 0, 0, 0, 0, 0, &result), CommandRecognised) << c.name;
        EXPECT_EQ(result, c.result) << c.name;
        // An empty slot answers 0 without faulting.
        EXPECT_EQ(dispatch(e, 53, c.name, 17, 0, 0, 0, 0, &result), CommandRecognised);
        EXPECT_EQ(result, 0) << c.name;
    }
}

TEST_F(CommandRunnerTest, StatusOfEmptyComponentSlotsAnswersZero) {
    const char* keys[] = {"cFramer", "cDeform",  "cParticle", "cLight",  "cFlare",  "cWater",
                          "cFluide", "cBloom",   "cGlow",     "cBlur",   "cShadow", "cCSG",
                          "cTextgfx", "cSkybox", "cObject",   "cObjRZ",  "selection"};
    for (const char* k : keys)
        for (float v : {0.0f, 998.0f, -1.0f, 1e30f, NAN}) {
            int result = 5;
            EXPECT_EQ(dispatch(e, 53, k, v, 0, 0, 0, 0, &result), CommandRecognised) << k;
            EXPECT_EQ(result, k[0] == 's' ? -1 : 0) << k << " " << v;  // nothing at the centre
        }
    // The render-to-texture kind is queried as "cTextgfx" only.
    int result = 0;
    EXPECT_EQ(dispatch(e, 53, "cTexgfx", 0, 0, 0, 0, 0, &result), CommandUnrecognised);
}

TEST_F(CommandRunnerTest, KeystateComparesTheIndexValueWithTheLastKey) {
    e->inputCode = 38;
    EXPECT_EQ(run(53, "keystate", 38), 1);
    EXPECT_EQ(run(53, "keystate", 40), 0);
    e->inputCode = -1;  // left button held
    EXPECT_EQ(run(53, "keystate", -1), 1);
}

// ---- clearing the scene from a command --------------------------------------

struct ClearCommand {
    int kind;
    const char* name;
};
static std::ostream& operator<<(std::ostream& os, const ClearCommand& c) { return os << c.kind << " " << c.name; }

class CommandCleanupTest : public CommandTest, public testing::WithParamInterface<ClearCommand> {};

TEST_P(CommandCleanupTest, ClearingTheSceneMidDrainKeepsTheRingWorking) {
    ASSERT_EQ(run(52, "cLight"), 0);
    cScript* before = e->script;
    int clear = post(GetParam().kind, GetParam().name);
    int next = post(0, "position", 6, 0, 0);
    int query = post(53, "cCamPX");
    drain();
    EXPECT_EQ(resultOf(clear), GetParam().kind == 51 ? 1 : 0);
    EXPECT_EQ(resultOf(next), 0);
    EXPECT_EQ(resultOf(query), -6);
    EXPECT_EQ(e->lightCount, 0);
    ASSERT_NE(e->script, nullptr);
    EXPECT_NE(e->script, before);  // released after the drain, a fresh runner took the ring
    EXPECT_EQ(e->script->active, 1);
    EXPECT_EQ(e->script->interval, kRunnerInterval);

    // The same name still reaches the engine, from this producer and a new one.
    EXPECT_EQ(run(53, "cCamPX"), -6);
    RingProducer again;
    ASSERT_EQ(openProducer(ring.c_str(), &again), ProducerOk);
    EXPECT_EQ(again.queue->header.pid, platform::processId());
}

INSTANTIATE_TEST_SUITE_P(CleanupAndDeleteAll, CommandCleanupTest,
                         testing::Values(ClearCommand{0, "cleanup"}, ClearCommand{51, "all"}),
                         [](const testing::TestParamInfo<ClearCommand>& info) {
                             return std::string(info.param.kind == 0 ? "SceneCleanup" : "DeleteAll");
                         });

TEST_F(CommandRunnerTest, ReleasingTheRunnerOutsideADrainRemovesTheRing) {
    const RingHeader& h = queue()->header;
    clearScene(e);
    EXPECT_EQ(e->script, nullptr);
    // The producer's mapping stays readable and shows the runner gone.
    EXPECT_EQ(h.pid, 0);
    EXPECT_EQ(h.active, 0);
    EXPECT_FALSE(engineAlive(&producer));
    RingProducer late;
    EXPECT_EQ(openProducer(ring.c_str(), &late), ProducerNoEngine);
    clearScene(e);  // twice is harmless
    runFrame(e);    // and the loop runs on without a runner
}

// ---- several engines and left-over rings ------------------------------------

TEST_F(CommandRunnerTest, SecondEngineOnTheSameNameGetsAPrivateRing) {
    auto other = std::make_unique<cEngine>();
    ASSERT_EQ(createRunner(other.get(), ring.c_str()), 1);
    EXPECT_FALSE(other->script->handle->shared());
    EXPECT_EQ(other->script->active, 1);
    releaseRunner(other.get());
    EXPECT_EQ(other->script, nullptr);
    // The first engine still owns and answers on the name.
    EXPECT_EQ(run(0, "position", 2, 0, 0), 0);
    EXPECT_EQ(e->camTranslation[0], -2.0f);
    RingProducer again;
    EXPECT_EQ(openProducer(ring.c_str(), &again), ProducerOk);
}

TEST(CommandRingStale, RingOfADeadEngineIsReplaced) {
    std::string name = "/" + commandtest::uniqueRingName("stale");
    // What a crashed engine leaves: a valid ring whose process is gone, with
    // a pending command that must not run in the new engine.
    platform::SharedMemory m;
    ASSERT_EQ(platform::createSharedMemory(name.c_str(), sizeof(CommandQueue), &m), platform::SharedOk);
    auto* q = static_cast<CommandQueue*>(m.data);
    q->header.magic = kRingMagic;
    q->header.version = kRingVersion;
    q->header.slotCount = kRingSlots;
    q->header.slotSize = sizeof(ScriptCommand);
    q->header.pid = 0x7ffffff0;  // above any pid_max
    q->header.active = 1;
    q->header.readIndex = 42;
    q->slots[42].kind = 0;
    strcpy(q->slots[42].name, "stop");
    platform::closeSharedMemory(&m);

    RingProducer p;
    ASSERT_EQ(openProducer(name.c_str(), &p), ProducerOk);
    EXPECT_FALSE(engineAlive(&p));

    auto engine = std::make_unique<cEngine>();
    int status = -1, owner = -1;
    auto ringHandle = openEngineRing(name.c_str(), &status, &owner);
    EXPECT_EQ(status, RingReplacedStale);
    ASSERT_TRUE(ringHandle->shared());
    EXPECT_EQ(ringHandle->queue->header.pid, platform::processId());
    EXPECT_EQ(ringHandle->queue->header.readIndex, 0u);
    EXPECT_EQ(ringHandle->queue->slots[42].name[0], 0);

    RingProducer fresh;
    ASSERT_EQ(openProducer(name.c_str(), &fresh), ProducerOk);
    EXPECT_TRUE(engineAlive(&fresh));
    ringHandle.reset();
    EXPECT_EQ(openProducer(name.c_str(), &fresh), ProducerNoEngine);
}

TEST(CommandRingStale, RingWhosePidWasReusedIsReplaced) {
    // The pid of the engine that left the ring now belongs to a live process
    // (this one) that started at another time.
    uint64_t started = platform::processStartTime(platform::processId());
    ASSERT_NE(started, 0u);
    EXPECT_TRUE(platform::processAlive(platform::processId(), started));
    EXPECT_FALSE(platform::processAlive(platform::processId(), started + 1));

    std::string name = "/" + commandtest::uniqueRingName("reused");
    platform::SharedMemory m;
    ASSERT_EQ(platform::createSharedMemory(name.c_str(), sizeof(CommandQueue), &m), platform::SharedOk);
    auto* q = static_cast<CommandQueue*>(m.data);
    q->header.magic = kRingMagic;
    q->header.version = kRingVersion;
    q->header.slotCount = kRingSlots;
    q->header.slotSize = sizeof(ScriptCommand);
    q->header.pid = platform::processId();
    q->header.startTime = started - 100;
    q->header.active = 1;
    platform::closeSharedMemory(&m);

    RingProducer p;
    ASSERT_EQ(openProducer(name.c_str(), &p), ProducerOk);
    EXPECT_FALSE(engineAlive(&p));
    int status = -1, owner = -1;
    auto ringHandle = openEngineRing(name.c_str(), &status, &owner);
    EXPECT_EQ(status, RingReplacedStale);
    ASSERT_TRUE(ringHandle->shared());
    EXPECT_EQ(ringHandle->queue->header.startTime, started);

    // The engine that now owns the name is live to producers and to a
    // second engine, which keeps off it.
    RingProducer fresh;
    ASSERT_EQ(openProducer(name.c_str(), &fresh), ProducerOk);
    EXPECT_TRUE(engineAlive(&fresh));
    auto second = openEngineRing(name.c_str(), &status, &owner);
    EXPECT_EQ(status, RingInUse);
    EXPECT_EQ(owner, platform::processId());
    EXPECT_FALSE(second->shared());
}

TEST(CommandRingStale, ForeignLayoutAndHalfBuiltRingsAreReplaced) {
    for (int variant = 0; variant < 2; ++variant) {
        std::string name = "/" + commandtest::uniqueRingName("odd");
        platform::SharedMemory m;
        size_t size = variant == 0 ? 16 : sizeof(CommandQueue);  // too short / unknown magic
        ASSERT_EQ(platform::createSharedMemory(name.c_str(), size, &m), platform::SharedOk);
        if (variant == 1) static_cast<RingHeader*>(m.data)->magic = 0x12345678;
        platform::closeSharedMemory(&m);

        RingProducer p;
        EXPECT_NE(openProducer(name.c_str(), &p), ProducerOk) << variant;
        int status = -1, owner = 0;
        auto ringHandle = openEngineRing(name.c_str(), &status, &owner);
        EXPECT_EQ(status, RingReplacedStale) << variant;
        EXPECT_TRUE(ringHandle->shared());
        EXPECT_EQ(openProducer(name.c_str(), &p), ProducerOk) << variant;
    }
}

TEST(CommandRingProducer, FullRingRefusesAndNoEngineIsReported) {
    RingProducer p;
    EXPECT_EQ(openProducer("/quorval-test-no-such-ring", &p), ProducerNoEngine);

    int status = 0, owner = 0;
    std::string name = "/" + commandtest::uniqueRingName("full");
    auto ringHandle = openEngineRing(name.c_str(), &status, &owner);
    ASSERT_EQ(status, RingCreated);
    // Zeroed slots are pending until the first drain: no room yet.
    ASSERT_EQ(openProducer(name.c_str(), &p), ProducerOk);
    ScriptCommand c = {};
    int slot = -1;
    EXPECT_EQ(postCommand(&p, c, &slot), PostRingFull);
    for (auto& s : ringHandle->queue->slots) s.kind = kSlotFree;
    ringHandle->queue->header.readIndex = 97;
    for (int k = 0; k < kRingSlots; ++k) {
        ASSERT_EQ(postCommand(&p, c, &slot, false), PostDone);
        EXPECT_EQ(slot, (97 + k) % kRingSlots);
    }
    EXPECT_EQ(postCommand(&p, c, &slot, false), PostRingFull);
}

TEST(CommandRingStale, RingReadableByOthersIsNeitherUsedNorRemoved) {
    std::string name = "/" + commandtest::uniqueRingName("open");
    platform::SharedMemory m;
    ASSERT_EQ(platform::createSharedMemory(name.c_str(), sizeof(CommandQueue), &m), platform::SharedOk);
    ASSERT_EQ(fchmod(m.fd, 0644), 0);
    platform::closeSharedMemory(&m);

    RingProducer p;
    EXPECT_EQ(openProducer(name.c_str(), &p), ProducerForeign);
    int status = -1, owner = 0;
    auto ringHandle = openEngineRing(name.c_str(), &status, &owner);
    EXPECT_EQ(status, RingForeign);
    EXPECT_FALSE(ringHandle->shared());
    ringHandle.reset();
    // Still there: only its owner decides about it.
    EXPECT_EQ(openProducer(name.c_str(), &p), ProducerForeign);
    platform::removeSharedMemory(name.c_str());
}
