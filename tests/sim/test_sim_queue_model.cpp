// The simulator's motion queue and track recording without sockets: batches rendered by the
// library's own instruction classes run in order on a hand-driven clock (moves move, timers
// wait, outputs set the simulated outputs), suspend, restart and the two stops, what is
// refused (batches while the mode is off, malformed batches, bad recording settings), and
// what a waiting instruction costs.
#include <gtest/gtest.h>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "instructions/command_to_json.h"
#include "messaging/json_text.h"
#include "sim/queue_runner.h"
#include "tests/sim/sim_model.h"

namespace {

using namespace qor::test;

constexpr unsigned kModeSet = 0x50B1;
constexpr unsigned kModeGet = 0x50B2;
constexpr unsigned kBatch = 0x50B4;
constexpr unsigned kSuspend = 0x50B7;
constexpr unsigned kRestart = 0x50B8;
constexpr unsigned kStop = 0x50B9;
constexpr unsigned kStopNotPowerOff = 0x50BA;
constexpr unsigned kRecordSwitch = 0x7507;
constexpr unsigned kRecordStatus = 0x7508;
constexpr unsigned kPlayback = 0x750C;
constexpr unsigned kSave = 0x750D;

const std::string kOpen = R"({"open":true,"robot":1})";

std::string batchOf(const std::vector<const Command*>& instructions) {
    Json::Value request(Json::objectValue);
    request["robot"] = 1;
    for (const Command* c : instructions) request["data"].append(c->toJson());
    return qor::json::write(request);
}

MoveCmd jointTo(std::vector<double> axes, double velocity = 100) {
    MoveCmd cmd;
    cmd.targetPosValue = std::move(axes);
    cmd.velocity = velocity;
    return cmd;
}

class SimQueueModel : public ::testing::Test {
protected:
    void SetUp() override {
        m.request(0x2301, R"({"deadman":1})");
        m.controller.robot(1).speed = 100;
    }
    double axis0() const { return m.controller.robot(1).position[0]; }
    int output(int port) const { return m.controller.io().digitalOutputs.at(static_cast<std::size_t>(port - 1)); }
    // Ticks in steps of 0.05 s until `done` holds; false after `seconds`.
    template <class Done>
    bool tickUntil(Done&& done, double seconds = 10) {
        for (double t = 0; t < seconds; t += 0.05) {
            if (done()) return true;
            m.tick(0.05);
        }
        return done();
    }
    Model m;
};

TEST_F(SimQueueModel, ModeIsSwitchedAndReported) {
    EXPECT_EQ(m.request(kModeGet, R"({"robot":1})"), (std::vector<std::string>{"0x50B3 {\"open\":false}"}));
    EXPECT_EQ(m.request(kModeSet, kOpen), (std::vector<std::string>{"0x50B3 {\"open\":true}"}));
    EXPECT_EQ(m.request(kModeGet, R"({"robot":1})"), (std::vector<std::string>{"0x50B3 {\"open\":true}"}));
    EXPECT_EQ(m.request(kModeSet, R"({"open":false,"robot":1})"), (std::vector<std::string>{"0x50B3 {\"open\":false}"}));
    // Batches only while the mode is on.
    const TimerCommand timer(0.1);
    EXPECT_EQ(m.request(kBatch, batchOf({&timer})),
              (std::vector<std::string>{warning(1005, "request 0x50B4: robot 1: the queue mode is off")}));
}

TEST_F(SimQueueModel, BatchesRunInOrderMovesTimersAndOutputs) {
    const MoveCommand first(MOVJ, jointTo({50, 0, 90, 0, -90, 0, 0}), 0);
    const TimerCommand wait(0.5);
    const IOCommand out(DOUT, 3, true);
    const MoveCommand second(MOVL, jointTo({-20, 0, 90, 0, -90, 0, 0}, 500), 0);
    m.request(kModeSet, kOpen);
    EXPECT_TRUE(m.request(kBatch, batchOf({&first, &wait})).empty());
    EXPECT_TRUE(m.request(kBatch, batchOf({&out, &second})).empty());
    EXPECT_TRUE(m.request(kBatch, R"({"robot":1})").empty());  // a batch of none

    ASSERT_TRUE(tickUntil([&] { return axis0() == 50; }));
    // The timer holds the robot where it is, the output is still off.
    m.tick(0.3);
    EXPECT_EQ(axis0(), 50);
    EXPECT_EQ(output(3), 0);
    EXPECT_EQ(m.controller.robot(1).runningState, 1);
    ASSERT_TRUE(tickUntil([&] { return output(3) == 1; }, 0.5));
    EXPECT_EQ(axis0(), 50);
    ASSERT_TRUE(tickUntil([&] { return axis0() == -20; }));
    m.tick(0.05);
    EXPECT_EQ(m.controller.robot(1).runningState, 0);
}

TEST_F(SimQueueModel, SuspendHoldsRestartResumesStopsDiscard) {
    const MoveCommand far(MOVJ, jointTo({100, 0, 90, 0, -90, 0, 0}, 10), 0);
    const MoveCommand back(MOVJ, jointTo({0, 0, 90, 0, -90, 0, 0}, 10), 0);
    m.request(kModeSet, kOpen);
    m.request(kBatch, batchOf({&far, &back}));
    m.tick(0.2);
    m.tick(0.2);
    const double held = axis0();
    EXPECT_GT(held, 0);
    EXPECT_TRUE(m.request(kSuspend, R"({"robot":1})").empty());
    m.tick(0.5);
    EXPECT_EQ(axis0(), held);
    EXPECT_TRUE(m.request(kRestart, R"({"robot":1})").empty());
    m.tick(0.2);
    m.tick(0.2);
    EXPECT_GT(axis0(), held);

    // Stopping without power off ends the move where it is and drops what waits.
    EXPECT_TRUE(m.request(kStopNotPowerOff, R"({"robot":1})").empty());
    const double stopped = axis0();
    m.tick(1.0);
    EXPECT_EQ(axis0(), stopped);
    EXPECT_EQ(m.controller.robot(1).servoState, 3);
    EXPECT_EQ(m.controller.robot(1).runningState, 0);

    // The plain stop switches servo power off as well; the mode stays on.
    m.request(kBatch, batchOf({&back}));
    m.tick(0.2);
    EXPECT_TRUE(m.request(kStop, R"({"robot":1})").empty());
    EXPECT_EQ(m.controller.robot(1).servoState, 1);
    EXPECT_EQ(m.request(kModeGet, R"({"robot":1})"), (std::vector<std::string>{"0x50B3 {\"open\":true}"}));
}

TEST_F(SimQueueModel, LinesWaitForServoPower) {
    m.request(0x2301, R"({"deadman":0})");
    const MoveCommand move(MOVJ, jointTo({30, 0, 90, 0, -90, 0, 0}), 0);
    m.request(kModeSet, kOpen);
    m.request(kBatch, batchOf({&move}));
    m.tick(1.0);
    EXPECT_EQ(axis0(), 0);
    m.request(0x2301, R"({"deadman":1})");
    ASSERT_TRUE(tickUntil([&] { return axis0() == 30; }));
}

// A queue may hold kMaxQueuedInstructions per robot, so what each waiting instruction keeps
// is what the queue can cost: counted on the heap, a few hundred bytes at most, not the parsed
// JSON of the instruction.
TEST_F(SimQueueModel, WaitingInstructionsAreKeptCompactly) {
#if !defined(__GLIBC__) || defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the heap is counted by the C library's own allocator";
#else
    constexpr std::size_t kCount = 2000;
    const MoveCommand move(MOVJ, jointTo({10, 20, 90, 0, -90, 0, 0}, 50), 0);
    const std::string batch = batchOf(std::vector<const Command*>(kCount, &move));
    m.request(kModeSet, kOpen);
    const std::size_t before = mallinfo2().uordblks;
    EXPECT_TRUE(m.request(kBatch, batch).empty());
    const std::size_t after = mallinfo2().uordblks;
    ASSERT_EQ(m.tables.queues->findQueue(1)->pending.size(), kCount);
    const std::size_t each = after > before ? (after - before) / kCount : 0;
    EXPECT_LE(each, 256u) << "heap bytes per waiting instruction; its JSON text has "
                          << qor::json::write(move.toJson()).size() << " bytes";
#endif
}

TEST_F(SimQueueModel, MalformedBatchesAreRefusedWhole) {
    m.request(kModeSet, kOpen);
    const std::string deep = std::string(1001, '[') + std::string(1001, ']');
    const std::vector<std::pair<std::string, std::string>> cases = {
        {R"({"robot":1,"data":{"type":7}})", "is not an array"},
        {R"({"robot":1,"data":[{"type":7},3]})", "holds an entry that is no instruction"},
        {R"({"robot":1,"data":[{"type":"7"}]})", "holds an entry that is no instruction"},
        {"{\"robot\":1,\"data\":[{\"type\":7}," + deep + "]}", "request 0x50B4 is not a JSON object"},
        {R"({"robot":"1","data":[]})", "is not an integer"},
        {R"({"robot":5,"data":[]})", "request 0x50B4: robot 5 does not exist (robots 1 to 1)"},
    };
    for (const auto& [payload, text] : cases) {
        const std::vector<std::string> frames = m.request(kBatch, payload);
        ASSERT_EQ(frames.size(), 1u) << payload.substr(0, 60);
        EXPECT_NE(frames[0].find(text), std::string::npos) << frames[0];
    }
    m.tick(1.0);
    EXPECT_EQ(m.controller.robot(1).runningState, 0);  // nothing was queued
}

TEST_F(SimQueueModel, TrackIsRecordedSavedPlayedBackAndDeleted) {
    const auto recording = [&] { return m.reply(kRecordStatus, R"({"robot":1})")["Start"]; };
    EXPECT_EQ(recording(), false);
    EXPECT_TRUE(m.request(kRecordSwitch, R"({"MaxSamplingNum":4.0,"SamplingInterval":0.1,"Start":true,"robot":1})")
                    .empty());
    EXPECT_EQ(recording(), true);
    // The robot moves while three more samples are taken; then recording ends by itself.
    m.request(0x4501, R"({"robot":1,"vel":100.0,"acc":50.0,"dec":50.0,"coord":0,"pos":[25,0,90,0,-90,0,0]})");
    for (int i = 0; i < 10; ++i) m.tick(0.1);
    EXPECT_EQ(recording(), false);
    ASSERT_TRUE(tickUntil([&] { return axis0() == 25; }));
    EXPECT_TRUE(m.request(kSave, R"({"TrajName":"seam"})").empty());

    // Playback goes back through the samples: from the start position on to the last sample.
    m.request(0x4501, R"({"robot":1,"vel":100.0,"acc":50.0,"dec":50.0,"coord":0,"pos":[40,0,90,0,-90,0,0]})");
    ASSERT_TRUE(tickUntil([&] { return axis0() == 40; }));
    EXPECT_TRUE(m.request(kPlayback, R"({"TrajName":"","mode":1,"vel":100})").empty());
    double lowest = axis0();
    ASSERT_TRUE(tickUntil([&] {
        lowest = std::min(lowest, axis0());
        return m.controller.robot(1).runningState == 0;
    }));
    EXPECT_LT(lowest, 15);  // went back towards the first sample, the home position (ticks of 12.5 units)
    EXPECT_GT(axis0(), 0);

    // Deleting discards the recording: nothing is left to play back or save.
    EXPECT_TRUE(m.request(kSave, R"({"TrajName":""})").empty());
    EXPECT_EQ(m.request(kPlayback, R"({"TrajName":"","mode":1,"vel":50})"),
              (std::vector<std::string>{warning(1005, "request 0x750C: robot 1 has no recording")}));
    EXPECT_EQ(m.request(kSave, R"({"TrajName":"again"})"),
              (std::vector<std::string>{warning(1005, "request 0x750D: robot 1 has no recording")}));
}

TEST_F(SimQueueModel, RecordingSettingsOutsideTheirRangesAreRefused) {
    const std::vector<std::pair<std::string, int>> cases = {
        {R"({"MaxSamplingNum":10,"SamplingInterval":0,"Start":true,"robot":1})", 1004},
        {R"({"MaxSamplingNum":0,"SamplingInterval":0.1,"Start":true,"robot":1})", 1004},
        {R"({"MaxSamplingNum":1e12,"SamplingInterval":0.1,"Start":true,"robot":1})", 1004},
        {R"({"MaxSamplingNum":10,"SamplingInterval":"fast","Start":true,"robot":1})", 1002},
        {R"({"MaxSamplingNum":10,"SamplingInterval":0.1,"Start":1,"robot":1})", 1002},
    };
    for (const auto& [payload, code] : cases) {
        const std::vector<std::string> frames = m.request(kRecordSwitch, payload);
        ASSERT_EQ(frames.size(), 1u) << payload;
        EXPECT_NE(frames[0].find("\"code\":" + std::to_string(code)), std::string::npos) << frames[0];
    }
    EXPECT_EQ(m.reply(kRecordStatus, R"({"robot":1})")["Start"], false);
    const std::vector<std::string> frames = m.request(kPlayback, R"({"TrajName":"","mode":1,"vel":500})");
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_NE(frames[0].find("playback speed 500 is outside 1..100"), std::string::npos) << frames[0];
}

}  // namespace
