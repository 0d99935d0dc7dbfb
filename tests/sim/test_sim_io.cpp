// IO, remote control and safety IO through the library against the real qor-sim: values
// written and read back, forced inputs, both program-list layouts, a digital output set by a
// running job line, and no request of the family left unanswered or refused.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>

#include "sim/options.h"
#include "tests/sim/sim_client.h"
#include "tests/support/local_files.h"
#include "tests/support/remote_lists.h"
#include "tests/support/test_helpers.h"

namespace {

using namespace qor::test;
namespace fs = std::filesystem;

// Notice code carried by each warning for a payload the simulator refuses as malformed; the last
// test expects it once for every bad body it sends.
constexpr int kMalformedRequest = 1002;
// Notice code for a port the controller does not have or a value it refuses; the write still
// returns SUCCESS, because the refusal arrives only as a warning.
constexpr int kValueOutOfRange = 1004;

// The callback is registered as a plain function, so it records into this file-scope recorder;
// startWithNotices() and warnings() clear it.
Recorder<Notification> gNotices;
void onNotice(int kind, const char* data, int code) { gNotices.add({kind, data, code}); }

// The count option defaults to 0, yet an explicit 0 is refused along with 100 and a non-number, so
// 0 can only mean unset.
TEST(SimIoModel, ProgramLayoutAndForcedInputs) {
    EXPECT_EQ(qor::sim::parseOptions({}).remoteProgramNum, 0);
    EXPECT_EQ(qor::sim::parseOptions({"--remote-program-num", "3"}).remoteProgramNum, 3);
    for (const char* bad : {"0", "100", "x"}) {
        EXPECT_THROW(qor::sim::parseOptions({"--remote-program-num", bad}), std::invalid_argument) << bad;
    }

    // A fresh IoState uses the fixed layout, where each robot's remote list has 10 job entries.
    qor::sim::IoState io;
    EXPECT_TRUE(io.fixedProgramLayout());
    EXPECT_EQ(io.remote(2).jobs.size(), 10u);
    io.remote(2).jobs[1].name = "KEPT";
    io.setProgramLayout(3);  // lists already made take the new length, new ones are made with it
    EXPECT_EQ(io.remote(2).jobs.size(), 3u);
    EXPECT_EQ(io.remote(2).jobs[1].name, "KEPT");
    EXPECT_EQ(io.remote(1).reports.size(), 3u);

    // Port 16 is accepted while 17 and 0 are refused, so forced ports run from 1 to 16;
    // readInputs() shows the forced value but digitalInputs does not.
    EXPECT_TRUE(io.forceInput(16, true, 5));
    EXPECT_FALSE(io.forceInput(17, true, 1));
    EXPECT_FALSE(io.forceInput(0, false, 0));
    EXPECT_EQ(io.readInputs().back(), 1);
    EXPECT_EQ(io.digitalInputs.back(), 0);  // forcing does not change the input itself
    EXPECT_TRUE(io.forceInput(16, false, 1));
    EXPECT_EQ(io.readInputs().back(), 0);
}

class SimIoTest : public SimClientTest {
protected:
    // Notices are cleared after start() so that anything received while connecting is not counted
    // by the test's first warnings() call.
    void startWithNotices(const std::vector<std::string>& args = {}) {
        start(args);
        gNotices.clear();
        ASSERT_EQ(set_receive_error_or_warnning_message_callback(handle, &onNotice), SUCCESS);
    }
    // Warnings received so far; the simulator idle first, since warnings precede the replies
    // sent after them.
    std::vector<int> warnings() {
        // Warnings precede the replies sent after them, so once the simulator is idle every
        // warning due so far has reached the callback.
        EXPECT_TRUE(waitUntilServed(handle));
        std::vector<int> codes;
        for (const Notification& n : gNotices.entries()) codes.push_back(n.code);
        gNotices.clear();
        return codes;
    }
};

// Ports are numbered from 1 but reported as 0-based vectors: digital output ports 3 and 16 land at
// indices 2 and 15, and analog port 2 at index 1 of 8.
TEST_F(SimIoTest, PortsAreWrittenAndReadBack) {
    startWithNotices();
    std::vector<int> outputs;
    ASSERT_EQ(get_digital_output(handle, outputs), SUCCESS);
    EXPECT_EQ(outputs, std::vector<int>(16, 0));
    EXPECT_EQ(set_digital_output(handle, 3, 1), SUCCESS);
    EXPECT_EQ(set_digital_output(handle, 16, 1), SUCCESS);
    EXPECT_EQ(set_analog_output(handle, 2, 5.5), SUCCESS);
    EXPECT_EQ(set_force_digital_input(handle, 4, 1, 1), SUCCESS);
    EXPECT_EQ(set_force_digital_input(handle, 9, 1, 1), SUCCESS);
    // Releasing port 9 leaves only port 4 forced, so the forced-port list below holds just port 4.
    EXPECT_EQ(set_force_digital_input(handle, 9, 0, 1), SUCCESS);  // released again
    EXPECT_EQ(warnings(), std::vector<int>{});

    std::vector<int> expected(16, 0);
    expected[2] = expected[15] = 1;
    ASSERT_EQ(get_digital_output(handle, outputs), SUCCESS);
    EXPECT_EQ(outputs, expected);
    std::vector<int> inputs;
    ASSERT_EQ(get_digital_input(handle, inputs), SUCCESS);
    std::vector<int> forced(16, 0);
    forced[3] = 1;
    EXPECT_EQ(inputs, forced);
    std::vector<int> ports;
    // Pre-filled with 9 to show the call replaces the vector rather than appending to it.
    std::vector<double> values = {9};
    ASSERT_EQ(get_force_digital_input(handle, ports, values), SUCCESS);
    EXPECT_EQ(ports, std::vector<int>{4});
    EXPECT_EQ(values, std::vector<double>{1.0});
    std::vector<double> analog;
    ASSERT_EQ(get_analog_output(handle, analog), SUCCESS);
    std::vector<double> expectedAnalog(8, 0.0);
    expectedAnalog[1] = 5.5;
    EXPECT_EQ(analog, expectedAnalog);
    ASSERT_EQ(get_analog_input(handle, analog), SUCCESS);
    EXPECT_EQ(analog, std::vector<double>(8, 0.0));

    // Ports the controller does not have are refused with a warning and change nothing.
    EXPECT_EQ(set_digital_output(handle, 17, 1), SUCCESS);
    // The value 10.5 is refused where 5.5 on port 2 was accepted; the output vectors must stay as
    // they were before both refused writes.
    EXPECT_EQ(set_analog_output(handle, 1, 10.5), SUCCESS);
    EXPECT_EQ(warnings(), (std::vector<int>{kValueOutOfRange, kValueOutOfRange}));
    ASSERT_EQ(get_digital_output(handle, outputs), SUCCESS);
    EXPECT_EQ(outputs, expected);
}

TEST_F(SimIoTest, ResetTablesAndAlarmMessagesAreKept) {
    startWithNotices({"--robots", "2"});
    // Only three enables and one value are sent, but the read returns 128 entries of each, padded
    // with zeros.
    EXPECT_EQ(set_IO_reset_function(handle, 2, 3, {1, 1, 0}, {5}), SUCCESS);
    std::vector<int> enable, value;
    ASSERT_EQ(get_IO_reset_function(handle, 2, 3, enable, value), SUCCESS);
    std::vector<int> expectedEnable(128, 0), expectedValue(128, 0);
    expectedEnable[0] = expectedEnable[1] = 1;
    expectedValue[0] = 5;
    EXPECT_EQ(enable, expectedEnable);
    EXPECT_EQ(value, expectedValue);
    // Each type keeps a table of its own, so type 1 of the same robot stays all zeros.
    ASSERT_EQ(get_IO_reset_function(handle, 2, 1, enable, value), SUCCESS);  // another type: never written
    EXPECT_EQ(enable, std::vector<int>(128, 0));

    std::vector<AlarmdIO> written(2);
    written[0].msgType = 1;
    written[0].value = 2;
    written[0].enable = 1;
    written[0].msg = "door open";
    // A UTF-8 message must come back byte for byte; its other fields are left at their defaults
    // and read back as 0.
    written[1].msg = "\xC3\xBC" "berlast";
    EXPECT_EQ(set_error_msg_of_digital_input(handle, written), SUCCESS);
    EXPECT_EQ(set_error_msg_of_digital_output(handle, {written[1]}), SUCCESS);
    std::vector<AlarmdIO> read;
    ASSERT_EQ(get_error_msg_of_digital_input(handle, read), SUCCESS);
    ASSERT_EQ(read.size(), 2u);
    EXPECT_EQ(std::vector<int>({read[0].msgType, read[0].value, read[0].enable, read[1].enable}),
              std::vector<int>({1, 2, 1, 0}));
    EXPECT_EQ(read[0].msg, "door open");
    EXPECT_EQ(read[1].msg, written[1].msg);
    ASSERT_EQ(get_error_msg_of_digital_output(handle, read), SUCCESS);
    ASSERT_EQ(read.size(), 1u);
    EXPECT_EQ(read[0].msg, written[1].msg);
    // An empty list (sent as null) clears them.
    EXPECT_EQ(set_error_msg_of_digital_input(handle, {}), SUCCESS);
    ASSERT_EQ(get_error_msg_of_digital_input(handle, read), SUCCESS);
    EXPECT_TRUE(read.empty());
    EXPECT_EQ(warnings(), std::vector<int>{});
}

TEST_F(SimIoTest, FixedLayoutOfTenProgramsIsWrittenAndReadBack) {
    startWithNotices();
    int speed = 0, waiting = 0, trigger = 0, count = 0;
    bool start = false;
    // Under the fixed layout the count of 20 is ignored, and every read below reports the count as
    // -1.
    EXPECT_EQ(set_remote_param(handle, 1, 40, true, 300, 7, 20), SUCCESS);  // the count is not this controller's
    ASSERT_EQ(get_remote_param(handle, 1, speed, start, waiting, trigger, count), SUCCESS);
    EXPECT_EQ(std::vector<int>({speed, start, waiting, trigger, count}), std::vector<int>({40, 1, 300, 7, -1}));

    EXPECT_EQ(set_remote_status_tips(handle, 1, 12, 1, programs(10, 20)), SUCCESS);
    EXPECT_EQ(set_remote_program(handle, 1, settings(10)), SUCCESS);
    // Three settings are refused with PARAM_ERR, yet no warning results, as the final warnings()
    // check shows.
    EXPECT_EQ(set_remote_program(handle, 1, settings(3)), PARAM_ERR);  // the fixed layout needs ten

    int recover = 0, recoverValue = 0;
    std::vector<RemoteProgram> outputs;
    ASSERT_EQ(get_remote_status_tips(handle, 1, count, recover, recoverValue, outputs), SUCCESS);
    EXPECT_EQ(count, -1);
    EXPECT_EQ(std::vector<int>({recover, recoverValue}), std::vector<int>({12, 1}));
    EXPECT_EQ(text(outputs), text(programs(10, 20)));
    std::vector<RemoteProgramSetting> selectable;
    ASSERT_EQ(get_remote_program(handle, 1, count, selectable), SUCCESS);
    EXPECT_EQ(count, -1);
    EXPECT_EQ(text(selectable), text(settings(10)));

    RemoteControl control;
    control.startPort = 1;
    control.stopPort = 2;
    control.pausePort = 3;
    control.faultResetPort = 4;
    control.clearStashPort = 5;
    control.startValue = 1;
    control.clearStashValue = 1;
    EXPECT_EQ(set_remote_function(handle, 1, control, programs(10, 40)), SUCCESS);
    RemoteControl readControl;
    std::vector<RemoteProgram> selection;
    // The trigger of 7 comes from the earlier set_remote_param; stopValue was never set and reads
    // 0.
    ASSERT_EQ(get_remote_function(handle, 1, count, trigger, readControl, selection), SUCCESS);
    EXPECT_EQ(std::vector<int>({readControl.startPort, readControl.stopPort, readControl.pausePort,
                                readControl.faultResetPort, readControl.clearStashPort, readControl.startValue,
                                readControl.stopValue, readControl.clearStashValue, trigger, count}),
              std::vector<int>({1, 2, 3, 4, 5, 1, 0, 1, 7, -1}));
    EXPECT_EQ(text(selection), text(programs(10, 40)));
    EXPECT_EQ(warnings(), std::vector<int>{});
}

TEST_F(SimIoTest, ArrayLayoutFollowsTheProgramCount) {
    // With a program count given, reads report that count instead of -1, and writes must carry
    // exactly that many entries.
    startWithNotices({"--remote-program-num", "3"});
    int speed = 0, waiting = 0, trigger = 0, count = 0;
    bool start = true;
    ASSERT_EQ(get_remote_param(handle, 1, speed, start, waiting, trigger, count), SUCCESS);
    EXPECT_EQ(count, 3);

    EXPECT_EQ(set_remote_program(handle, 1, settings(2)), PARAM_ERR);
    EXPECT_EQ(set_remote_program(handle, 1, settings(3)), SUCCESS);
    EXPECT_EQ(set_remote_status_tips(handle, 1, 8, 0, programs(3, 30)), SUCCESS);
    std::vector<RemoteProgramSetting> selectable;
    ASSERT_EQ(get_remote_program(handle, 1, count, selectable), SUCCESS);
    EXPECT_EQ(count, 3);
    EXPECT_EQ(text(selectable), text(settings(3)));
    int recover = 0, recoverValue = 1;
    std::vector<RemoteProgram> outputs;
    ASSERT_EQ(get_remote_status_tips(handle, 1, count, recover, recoverValue, outputs), SUCCESS);
    EXPECT_EQ(std::vector<int>({count, recover, recoverValue}), std::vector<int>({3, 8, 0}));
    EXPECT_EQ(text(outputs), text(programs(3, 30)));

    // A written count changes the layout's length; the entries kept stay.
    EXPECT_EQ(set_remote_param(handle, 1, 50, false, 10, 0, 12), SUCCESS);
    ASSERT_EQ(get_remote_program(handle, 1, count, selectable), SUCCESS);
    EXPECT_EQ(count, 12);
    ASSERT_EQ(selectable.size(), 12u);
    EXPECT_EQ(selectable[2].job, "JOB3");
    EXPECT_EQ(set_remote_program(handle, 1, settings(3)), PARAM_ERR);
    EXPECT_EQ(set_remote_program(handle, 1, settings(12)), SUCCESS);
    ASSERT_EQ(get_remote_program(handle, 1, count, selectable), SUCCESS);
    EXPECT_EQ(text(selectable), text(settings(12)));
    EXPECT_EQ(warnings(), std::vector<int>{});
}

TEST_F(SimIoTest, HardEnableAndSafetyIoAreKept) {
    startWithNotices({"--robots", "2"});
    // Mode 1 with ports 7 and 8 must read back unchanged.
    EXPECT_EQ(set_hard_enable_port(handle, 1, 7, 8), SUCCESS);
    int mode = 0, one = 0, two = 0;
    ASSERT_EQ(get_hard_enable_port(handle, mode, one, two), SUCCESS);
    EXPECT_EQ(std::vector<int>({mode, one, two}), std::vector<int>({1, 7, 8}));

    SafeIO io;
    io.quickStopPort1 = 3;
    io.quickStopValue2 = 1;
    io.quickStopEnable = true;
    io.quickStopShied2 = true;
    io.quickStopTime = 125.5;
    io.quickStopShiedTime = 40;
    io.screenPort2 = 6;
    io.screenEnable = true;
    // Safety IO is kept per robot: robot 2 gets these values, fields left unset read back as 0,
    // and robot 1 keeps its default stop time of 50.
    EXPECT_EQ(set_safe_IO_function(handle, 2, io), SUCCESS);
    SafeIO read;
    ASSERT_EQ(get_safe_IO_function(handle, 2, read), SUCCESS);
    EXPECT_EQ(std::vector<int>({read.quickStopPort1, read.quickStopValue2, read.quickStopEnable, read.quickStopShied1,
                                read.quickStopShied2, read.quickStopShiedTime, read.screenPort2, read.screenEnable}),
              std::vector<int>({3, 1, 1, 0, 1, 40, 6, 1}));
    EXPECT_EQ(read.quickStopTime, 125.5);
    ASSERT_EQ(get_safe_IO_function(handle, 1, read), SUCCESS);  // robot 1 keeps its defaults
    EXPECT_EQ(read.quickStopTime, 50.0);
    EXPECT_FALSE(read.screenEnable);
    EXPECT_EQ(warnings(), std::vector<int>{});
}

TEST_F(SimIoTest, JobLineSetsADigitalOutput) {
    // A private job directory, so the job created here meets no other test's files; it is removed
    // at the end.
    const std::string dir = makeTempDirectory(testing::TempDir(), "qor-sim-io-").string();
    startWithNotices({"--job-dir", dir});
    ASSERT_EQ(job_create(handle, "Outputs"), SUCCESS);
    IOCommandParams output;
    output.groupType = "OT#";
    // Output group 6 set to 1 shows up at index 5 of the 16 digital outputs once the running job
    // reaches this line.
    output.paraGroupNum.data = 6;
    output.paraGroupValue.data = 1;
    ASSERT_EQ(job_insert_io_out_command(handle, 1, output), SUCCESS);
    ASSERT_EQ(job_insert_timer_command(handle, 2, 0.05), SUCCESS);
    ASSERT_EQ(set_servo_poweron(handle), SUCCESS);
    ASSERT_EQ(job_run(handle, "Outputs"), SUCCESS);
    // The job runs asynchronously, so the output is polled until it appears rather than read once.
    EXPECT_TRUE(eventually([&] {
        std::vector<int> outputs;
        return get_digital_output(handle, outputs) == SUCCESS && outputs.size() == 16 && outputs[5] == 1;
    }));
    EXPECT_TRUE(waitUntilIdle(handle));
    EXPECT_EQ(warnings(), std::vector<int>{});
    std::error_code ec;
    fs::remove_all(dir, ec);
}

// Every request of the family is answered with state, never as unsupported; requests of the
// wrong shape are refused with a warning, and the simulator keeps serving.
TEST_F(SimIoTest, MalformedRequestsAreRefusedAndServingGoesOn) {
    startWithNotices();
    // 1001 levels of nesting, the depth the simulator refuses as malformed.
    const std::string deep = std::string(1001, '[') + std::string(1001, ']');
    const unsigned setCodes[] = {0x3601, 0x3607, 0x360C, 0x2F0D, 0x2F41, 0x2F44, 0x2C04,
                                 0x2F01, 0x2F24, 0x2C01, 0x2304, 0x2F31};
    const std::string bodies[] = {
        R"({"port":"3","status":[1],"enable":{},"robot":1,"type":"x","msg":"text","remoteDefaultSpeed":null,)"
        R"("inPort":[],"outPut":{},"jobFile":5,"deadmanMode":1.5,"quickStop":[]})",
        R"({"msg":[1,2],"enable":[1e300],"outPut":[{"program":[1]}],"jobFile":[{"name":3,"times":1}]})",
        "{\"port\":" + deep + "}",
        "[1,2]",
        "{\"truncated\":",
    };
    // Twelve set codes times five bodies: send_message only sends, so each returns SUCCESS and
    // each refusal must arrive as one warning, 60 warnings in all.
    for (unsigned code : setCodes) {
        for (const std::string& body : bodies) EXPECT_EQ(send_message(handle, static_cast<int>(code), body), SUCCESS);
    }
    const std::vector<int> seen = warnings();
    EXPECT_EQ(seen, std::vector<int>(seen.size(), kMalformedRequest));
    EXPECT_EQ(seen.size(), std::size(setCodes) * std::size(bodies));

    // Nothing was changed, and every read is answered.
    std::vector<int> outputs;
    // Outputs still all zero shows that none of the refused writes changed any state.
    ASSERT_EQ(get_digital_output(handle, outputs), SUCCESS);
    EXPECT_EQ(outputs, std::vector<int>(16, 0));
    int a = 0, b = 0, c = 0, d = 0;
    bool flag = false;
    RemoteControl control;
    std::vector<RemoteProgram> list;
    std::vector<RemoteProgramSetting> settings;
    std::vector<double> reals;
    std::vector<AlarmdIO> alarms;
    SafeIO io;
    EXPECT_EQ(get_digital_input(handle, outputs), SUCCESS);
    EXPECT_EQ(get_analog_output(handle, reals), SUCCESS);
    EXPECT_EQ(get_analog_input(handle, reals), SUCCESS);
    EXPECT_EQ(get_force_digital_input(handle, outputs, reals), SUCCESS);
    EXPECT_EQ(get_IO_reset_function(handle, 1, 1, outputs, outputs), SUCCESS);
    EXPECT_EQ(get_error_msg_of_digital_input(handle, alarms), SUCCESS);
    EXPECT_EQ(get_error_msg_of_digital_output(handle, alarms), SUCCESS);
    EXPECT_TRUE(alarms.empty());
    EXPECT_EQ(get_remote_param(handle, 1, a, flag, b, c, d), SUCCESS);
    EXPECT_EQ(get_remote_function(handle, 1, a, b, control, list), SUCCESS);
    EXPECT_EQ(get_remote_status_tips(handle, 1, a, b, c, list), SUCCESS);
    EXPECT_EQ(get_remote_program(handle, 1, a, settings), SUCCESS);
    EXPECT_EQ(get_hard_enable_port(handle, a, b, c), SUCCESS);
    EXPECT_EQ(get_safe_IO_function(handle, 1, io), SUCCESS);
    EXPECT_EQ(warnings(), std::vector<int>{});
}

}  // namespace
