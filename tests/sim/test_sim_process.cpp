// The process packages through the library against the real qor-sim: every setting written and
// read back equal, per robot and number, the manual weld switches, the weld monitor while a job
// welds, and no request answered as unsupported.
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "tests/sim/sim_client.h"
#include "tests/support/local_files.h"
#include "tests/support/process_records.h"
#include "tests/support/test_helpers.h"

namespace {

using namespace qor::test;
namespace fs = std::filesystem;

Recorder<Notification> gNotices;
void onNotice(int kind, const char* data, int code) { gNotices.add({kind, data, code}); }

class SimProcessTest : public SimClientTest {
protected:
    // The temporary directory is made before start because its path goes to the simulator as
    // --job-dir, and two robots are started so the robot 2 calls have a robot to address.
    void SetUp() override {
        jobDir = makeTempDirectory(testing::TempDir(), "qor-sim-process-");
        start({"--robots", "2", "--job-dir", jobDir.string()});
        // gNotices is global and outlives each test, so it is emptied here; otherwise notices left
        // by an earlier test would show up in this test's warnings().
        gNotices.clear();
        // ASSERT stops the test if registration fails; without the callback gNotices stays empty
        // and every check that warnings() is empty would pass without proving anything.
        ASSERT_EQ(set_receive_error_or_warnning_message_callback(handle, &onNotice), SUCCESS);
    }
    void TearDown() override {
        // The base teardown runs first and the job directory is removed after it; the error_code
        // overload of remove_all keeps a failed removal from throwing inside teardown.
        SimClientTest::TearDown();
        std::error_code ec;
        fs::remove_all(jobDir, ec);
    }
    // Warnings arrive before the replies sent after them: once the simulator has answered a
    // query every warning of the requests before it has been received.
    std::vector<std::string> warnings() {
        // EXPECT rather than ASSERT because this helper returns a value; if the wait fails the
        // notices already received are still returned.
        EXPECT_TRUE(waitUntilServed(handle));
        std::vector<std::string> texts;
        // Each notice becomes its code, a space, then its text, so a notice with code 7 and text
        // "x" reads "7 x".
        for (const Notification& n : gNotices.entries()) texts.push_back(std::to_string(n.code) + " " + n.data);
        // Clearing after reading means a second call returns only the notices that arrived since
        // the first.
        gNotices.clear();
        return texts;
    }
    // The per-test job directory; SetUp creates it, TearDown removes it, and the weld monitor test
    // writes R1/Weld.JBR into it.
    fs::path jobDir;
};

TEST_F(SimProcessTest, WeldSettingsAreKeptPerRobotAndNumber) {
    ArcParam arc = sampleArc();
    // sampleArc leaves this ramp switch off, so setting it here shows that the bool survives the
    // round trip; the expected numbers below come from sampleArc, including the negative arc-off
    // voltage.
    arc.arcOffRampEnable = true;
    ASSERT_EQ(weld_set_config_robot(handle, 2, 3, arc), SUCCESS);
    ArcParam back;
    ASSERT_EQ(weld_get_config_robot(handle, 2, 3, back), SUCCESS);
    // Doubles are compared with a tolerance; the label names the failing setting.
    expectNear({back.weldVoltage, back.weldCurrent, back.arcOnCurrent, back.arcOnVoltage, back.arcOnTime,
                back.arcOnRampTime, back.arcOffCurrent, back.arcOffVoltage, back.arcOffTime, back.arcOffRampTime},
               {22.5, 180, 200, 24, 0.5, 100, 120, -18, 1, 50}, "config 3 of robot 2");
    // The bools arrive as 1, and the ramp modes keep their distinct values 2 and 1.
    EXPECT_EQ(std::vector<int>({back.arcOnRampEnable, back.arcOnRampMode, back.arcOffRampEnable, back.arcOffRampMode}),
              std::vector<int>({1, 2, 1, 1}));
    // Another number and another robot are untouched.
    ArcParam other = arc;
    // other starts as a full copy of arc, so it only comes back zeroed if the read replaces every
    // field; robot 1 number 3 was never written.
    ASSERT_EQ(weld_get_config_robot(handle, 1, 3, other), SUCCESS);
    EXPECT_EQ(other.weldCurrent, 0.0);
    EXPECT_FALSE(other.arcOffRampEnable);

    WaveParam wave;
    wave.type = 1;
    wave.swingFreq = 2;
    wave.swingAmplitude = 3.5;
    wave.moveWhenEdgeStay = true;
    wave.leftStayTime = 0.25;
    wave.rightStayTime = 0.75;
    wave.initialDir = 1;
    wave.horizontalDeflection = 10;
    wave.verticalDeflection = -5;
    // Wave number 4 is written without a robot number.
    ASSERT_EQ(weld_set_wave_weld_param(handle, 4, wave), SUCCESS);
    WaveParam wb;
    ASSERT_EQ(weld_get_wave_weld_param(handle, 4, wb), SUCCESS);
    EXPECT_EQ(wb.type, 1);
    EXPECT_TRUE(wb.moveWhenEdgeStay);
    EXPECT_EQ(wb.initialDir, 1);
    // radius and LTypeAngle are never set here, so they are expected back as 0.
    expectNear({wb.swingFreq, wb.swingAmplitude, wb.leftStayTime, wb.rightStayTime, wb.horizontalDeflection,
                wb.verticalDeflection, wb.radius, wb.LTypeAngle},
               {2, 3.5, 0.25, 0.75, 10, -5, 0, 0}, "wave 4");
    EXPECT_EQ(warnings(), std::vector<std::string>{});
}

TEST_F(SimProcessTest, ManualSwitchesShowInTheFeedWireStatus) {
    // The calls without a robot number act on a robot other than robot 2, as the two status reads
    // below show.
    EXPECT_EQ(weld_set_feed_wire(handle, 1), SUCCESS);
    EXPECT_EQ(weld_set_supply_gas(handle, 1), SUCCESS);
    EXPECT_EQ(weld_set_enable(handle, 1), SUCCESS);
    EXPECT_EQ(weld_set_rewind_wire_robot(handle, 2, 1), SUCCESS);
    EXPECT_EQ(weld_set_hand_spot_robot(handle, 2, 1), SUCCESS);
    std::vector<int> status;
    ASSERT_EQ(weld_get_feed_wire_status(handle, status), SUCCESS);
    // The five entries follow one fixed order: robot 2's rewind shows only at index 1 and its hand
    // spot only at index 4, so these two switches left those slots 0 here.
    EXPECT_EQ(status, std::vector<int>({1, 0, 1, 1, 0}));
    ASSERT_EQ(weld_get_feed_wire_status_robot(handle, 2, status), SUCCESS);
    EXPECT_EQ(status, std::vector<int>({0, 1, 0, 0, 1}));
    WeldState state;
    ASSERT_EQ(weld_get_monitor_status(handle, state), SUCCESS);
    // The manual feed switched on above is what sets handWireFeed; no arc has been struck, so
    // arcingSuccess stays 0.
    EXPECT_EQ(state.handWireFeed, 1);
    EXPECT_EQ(state.arcingSuccess, 0);
    EXPECT_EQ(warnings(), std::vector<std::string>{});
}

TEST_F(SimProcessTest, MonitorReportsTheArcWhileAJobWelds) {
    ArcParam arc;
    arc.weldVoltage = 21;
    arc.weldCurrent = 160;
    // Configuration number 2, written without a robot, is the one the job's arc-start line selects
    // through arcParameterId.
    ASSERT_EQ(weld_set_config(handle, 2, arc), SUCCESS);
    // An arc-start line with configuration 2, a wait, an arc-end line, another wait.
    fs::create_directories(jobDir / "R1");
    // The temporary stream is flushed and closed at the end of this statement, so the file is
    // complete before job_run reads it. The 30 s final wait keeps the job running after the
    // arc-end line until job_stop ends it.
    std::ofstream(jobDir / "R1" / "Weld.JBR")
        << R"({"lines": [{"type":23,"arcParameterId":2}, {"type":7,"paraTime":{"data":1.5}},)"
           R"( {"type":24}, {"type":7,"paraTime":{"data":30}}]})";
    // The servo is powered on before the job is run.
    ASSERT_EQ(set_servo_poweron(handle), SUCCESS);
    ASSERT_EQ(job_run(handle, "Weld"), SUCCESS);
    WeldState state;
    // Polling is needed because the arc lights only once the job reaches the arc-start line; state
    // keeps the last successful read for the checks below.
    ASSERT_TRUE(eventually([&] {
        return weld_get_monitor_status(handle, state) == SUCCESS && state.arcingSuccess == 1;
    }));
    EXPECT_EQ(state.pistolSwitch, 1);
    // The monitor reports the configured current and voltage exactly, so plain equality is used.
    EXPECT_EQ(state.weldCurrent, 160.0);
    EXPECT_EQ(state.weldVoltage, 21.0);
    EXPECT_GT(state.weldPWM, 0.0);
    // A pause puts the arc out; continuing inside the arc section lights it again.
    ASSERT_EQ(job_pause(handle), SUCCESS);
    // No polling after pause: the arc is expected to be out as soon as the pause has been
    // answered.
    ASSERT_EQ(weld_get_monitor_status(handle, state), SUCCESS);
    EXPECT_EQ(state.arcingSuccess, 0);
    EXPECT_EQ(state.weldCurrent, 0.0);
    ASSERT_EQ(job_continue(handle), SUCCESS);
    // Continuing inside the section between arc-start and arc-end relights the arc at once with
    // the same configuration.
    ASSERT_EQ(weld_get_monitor_status(handle, state), SUCCESS);
    EXPECT_EQ(state.arcingSuccess, 1);
    EXPECT_EQ(state.weldCurrent, 160.0);
    // The arc burns on and goes out at the arc-end line, keeping its time.
    ASSERT_TRUE(eventually([&] { return weld_get_monitor_status(handle, state) == SUCCESS && state.weldTime > 0.2; }));
    // The pistol switch drops only at the arc-end line, after the 1.5 s wait.
    ASSERT_TRUE(eventually([&] { return weld_get_monitor_status(handle, state) == SUCCESS && state.pistolSwitch == 0; }));
    EXPECT_EQ(state.weldCurrent, 0.0);
    // The arc burned through the 1.5 s wait, so even with the pause the kept weld time is over 1.0
    // once the arc is out.
    EXPECT_GT(state.weldTime, 1.0);
    // Stops the job while it is still in its final 30 s wait.
    EXPECT_EQ(job_stop(handle), SUCCESS);
    EXPECT_EQ(warnings(), std::vector<std::string>{});
}

TEST_F(SimProcessTest, ConveyorSettingsAreKeptPerRobotAndConveyor) {
    // Every argument has a distinct value, so the read-back shows where each one lands: 11 is the
    // encoder value, 12 the compensation time, 13 the compensation encoder value, 6 the conveyor
    // and 7 and 8 the track height and overrun mode.
    ASSERT_EQ(conveyor_belt_tracking_set_basic_parameter_robot(handle, 2, 11, 12, 1, 0.5, 1000, -1000, 3, 250.5, 4, 6,
                                                               7, 8, 13),
              SUCCESS);
    // The communication argument 77 is passed as a number but read back as the string "77".
    ASSERT_EQ(conveyor_belt_tracking_set_identification_parameter(handle, 6, 1, 2, 3, 4, 5, 77, 8, 9), SUCCESS);
    ASSERT_EQ(conveyor_belt_tracking_set_sensor_calibration(handle, 6, {1, 2, 3, 4, 5, 6}), SUCCESS);
    ASSERT_EQ(conveyor_belt_tracking_set_tracking_range(handle, 6, 1, 2, 3, -3, 4, -4, 0.5), SUCCESS);
    ASSERT_EQ(conveyor_belt_tracking_set_tracking_wait_point(handle, 6, true, 1.5, {1, 2, 3, 4, 5, 6, 7}), SUCCESS);

    ConveyorBasicParams basic;
    // Conveyor 6 of robot 2 holds the basic parameters just written.
    ASSERT_EQ(conveyor_belt_get_basic_paramters_robot(handle, 2, 6, basic), SUCCESS);
    expectNear({double(basic.conveyorID), basic.compensation_encoderVal, basic.compensation_time,
                double(basic.conveyor_encoderDirection), basic.conveyor_encoderResolution, basic.conveyor_encoderValue,
                basic.conveyor_maxEncoderVal, basic.conveyor_minEncoderVal, double(basic.conveyor_posRecordMode),
                basic.conveyor_speed, double(basic.conveyor_userCoord), double(basic.track_height),
                double(basic.track_on_run_mode_with_target_overrun)},
               {6, 13, 12, 1, 0.5, 11, 1000, -1000, 3, 250.5, 4, 7, 8}, "basic parameters");
    ConveyorBasicParams otherRobot;
    // The same conveyor read without a robot number addresses another robot, so its speed is still
    // 0.
    ASSERT_EQ(conveyor_belt_get_basic_paramters(handle, 6, otherRobot), SUCCESS);
    EXPECT_EQ(otherRobot.conveyor_speed, 0.0);

    ConveyorIdentificationParams identification;
    // The stale text proves the read overwrites the string: it must come back empty because no
    // global variable was written.
    identification.detectSrc_globalVar = "old";
    ASSERT_EQ(conveyor_belt_get_identification_paramters(handle, 6, identification), SUCCESS);
    EXPECT_EQ(std::vector<int>({identification.conveyorID, identification.detectSrc_type,
                                identification.detectSrc_DI_capturePos, identification.detectSrc_visionID,
                                identification.detectSrc_vision_io_filter_type,
                                identification.detectSrc_vision_latch_encoder_value_type,
                                identification.identification_sensorTrg, identification.identification_type}),
              std::vector<int>({6, 1, 2, 3, 4, 5, 8, 9}));
    EXPECT_EQ(identification.identification_communication, "77");
    EXPECT_EQ(identification.detectSrc_globalVar, "");

    ConveyorSensorParams sensor;
    ASSERT_EQ(conveyor_belt_get_sensor_paramters(handle, 6, sensor), SUCCESS);
    expectNear({sensor.sensorPosDeg_X, sensor.sensorPosDeg_Y, sensor.sensorPosDeg_Z, sensor.sensorPosDeg_A,
                sensor.sensorPosDeg_B, sensor.sensorPosDeg_C},
               {1, 2, 3, 4, 5, 6}, "sensor position");
    ConveyorTrackRangeParams range;
    ASSERT_EQ(conveyor_belt_get_track_range_paramters(handle, 6, range), SUCCESS);
    expectNear({range.position_receLatestPos, range.position_trackRangeXMax, range.position_trackRangeYMax,
                range.position_trackRangeYMin, range.position_trackRangeZMax, range.position_trackRangeZMin,
                range.position_trackStartXPoint},
               {1, 2, 3, -3, 4, -4, 0.5}, "tracking range");
    ConveyorWaitPointParams wait;
    ASSERT_EQ(conveyor_belt_get_wait_point_paramters(handle, 6, wait), SUCCESS);
    EXPECT_TRUE(wait.isWait);
    // 1.5 is exact in binary, so plain equality holds.
    EXPECT_EQ(wait.delayDetectTime, 1.5);
    EXPECT_EQ(wait.pos, std::vector<double>({1, 2, 3, 4, 5, 6, 7}));
    EXPECT_EQ(warnings(), std::vector<std::string>{});
}

TEST_F(SimProcessTest, ConveyorSensorCalibrationTakesTheRobotPosition) {
    // Recording or computing before the calibration has started is refused.
    ASSERT_EQ(conveyor_belt_calibrate_for_sensor_point(handle, 2), SUCCESS);
    ASSERT_EQ(conveyor_belt_calculate_for_sensor_point(handle, 2), SUCCESS);
    EXPECT_EQ(warnings().size(), 2u);
    // Starting the calibration is what allows the record and compute steps that follow.
    ASSERT_EQ(conveyor_belt_set_sensor_calibration(handle, 2), SUCCESS);
    ASSERT_EQ(conveyor_belt_calibrate_for_sensor_point(handle, 2), SUCCESS);
    ASSERT_EQ(conveyor_belt_calculate_for_sensor_point(handle, 2), SUCCESS);
    std::vector<double> position;
    // The robot position read here is what the computed sensor point is expected to equal.
    ASSERT_EQ(get_current_position(handle, 0, position), SUCCESS);
    ConveyorSensorParams sensor;
    ASSERT_EQ(conveyor_belt_get_sensor_paramters(handle, 2, sensor), SUCCESS);
    // This is checked before the first six values are copied, so a short vector cannot make the
    // iterator run past its end.
    ASSERT_GE(position.size(), 6u);
    expectNear({sensor.sensorPosDeg_X, sensor.sensorPosDeg_Y, sensor.sensorPosDeg_Z, sensor.sensorPosDeg_A,
                sensor.sensorPosDeg_B, sensor.sensorPosDeg_C},
               std::vector<double>(position.begin(), position.begin() + 6), "calibrated sensor position");
    EXPECT_EQ(warnings(), std::vector<std::string>{});
}

TEST_F(SimProcessTest, VisionSettingsAreKeptPerRobotAndUnit) {
    VisionParam basic;
    basic.cameraList.currentName = "cam2";
    basic.protocol.separator = ";";
    basic.protocol.type = 3;
    basic.protocol.hasTCS = true;
    basic.socket.IP = "10.0.0.7";
    basic.socket.cameraDataType = 2;
    basic.trigger.triggerStr = "GO";
    basic.trigger.duration = 250;
    basic.userCoordNum = 5;
    // Vision unit 1 of robot 2.
    ASSERT_EQ(vision_set_basic_parameter_robot(handle, 2, 1, basic), SUCCESS);
    VisionParam back;
    ASSERT_EQ(vision_get_basic_parameter_robot(handle, 2, 1, back), SUCCESS);
    // endMark and portOne are not set in this test; they are expected back as "$" and 5050.
    EXPECT_EQ(std::vector<std::string>({back.cameraList.currentName, back.protocol.separator, back.socket.IP,
                                        back.trigger.triggerStr, back.protocol.endMark}),
              std::vector<std::string>({"cam2", ";", "10.0.0.7", "GO", "$"}));
    // hasTCS is a bool and reads back as 1.
    EXPECT_EQ(std::vector<int>({back.protocol.type, back.socket.cameraDataType, back.trigger.duration,
                                back.userCoordNum, back.protocol.hasTCS, back.socket.portOne}),
              std::vector<int>({3, 2, 250, 5, 1, 5050}));
    VisionParam otherUnit;
    ASSERT_EQ(vision_get_basic_parameter_robot(handle, 2, 2, otherUnit), SUCCESS);
    // A unit that was never written answers with the camera name "customize".
    EXPECT_EQ(otherUnit.cameraList.currentName, "customize");

    VisionRange range;
    range.maxX = "100";
    range.minZ = "-5.5";
    ASSERT_EQ(vision_set_range(handle, 1, range), SUCCESS);
    VisionRange rangeBack;
    rangeBack.maxY = "stale";
    // The stale maxY must come back empty because only maxX and minZ were written.
    ASSERT_EQ(vision_get_range(handle, 1, rangeBack), SUCCESS);
    EXPECT_EQ(std::vector<std::string>({rangeBack.maxX, rangeBack.maxY, rangeBack.minZ}),
              std::vector<std::string>({"100", "", "-5.5"}));

    VisionPositionParam position;
    // The camera point and datum point have different lengths, 3 and 2, so a mix-up between them
    // shows.
    position.position.cameraPoint = {1, 2, 3};
    position.position.datumPoint = {4, 5};
    position.position.excursion.angle = 90;
    position.position.scale = 0.5;
    position.position.angleDirection = 1;
    ASSERT_EQ(vision_set_position_parameter_robot(handle, 2, 1, position), SUCCESS);
    VisionPositionParam positionBack;
    // Reading twice into the same object checks that the vectors are replaced, not appended to;
    // otherwise the second read would give six and four values.
    for (int round = 0; round < 2; ++round) {
        ASSERT_EQ(vision_get_position_parameter_robot(handle, 2, 1, positionBack), SUCCESS);
        EXPECT_EQ(positionBack.position.cameraPoint, (std::vector<double>{1, 2, 3}));
        EXPECT_EQ(positionBack.position.datumPoint, (std::vector<double>{4, 5}));
    }
    EXPECT_EQ(positionBack.position.excursion.angle, 90.0);
    EXPECT_EQ(positionBack.position.scale, 0.5);
    EXPECT_EQ(positionBack.position.angleDirection, 1);
    // sampleData was never set; the simulator answers with this text.
    EXPECT_EQ(positionBack.position.sampleData, "x,y,Rz,h,$");
    EXPECT_EQ(positionBack.protocol, 3);  // the protocol type of the unit's basic parameters
    EXPECT_EQ(warnings(), std::vector<std::string>{});
}

TEST_F(SimProcessTest, HandEyeCalibrationNeedsItsPoints) {
    // The data is set up for six points, and only five are added at first.
    VisionCalibrationData data(6);
    for (int i = 0; i < 5; ++i) {
        CalibrationPoint p;
        // Pixel (i, 2i) and robot (100 + i, 0, 50), so the fifth point, i = 4, has robot position
        // (104, 0, 50).
        p.pixel_pos = {double(i), 2.0 * i};
        p.robot_pos = {100.0 + i, 0, 50};
        data.calibration.addCalibrationPoint(p);
    }
    ASSERT_EQ(vision_calibrate(handle, 3, data), SUCCESS);
    ASSERT_EQ(vision_hand_eye_calibration_calculation(handle, 3), SUCCESS);
    // The calculation is refused with one warning while only five of the six points are present,
    // and the data stays uncalibrated.
    EXPECT_EQ(warnings().size(), 1u);  // five points of six
    VisionCalibrationData back;
    ASSERT_EQ(vision_get_calibrate_data(handle, 3, back), SUCCESS);
    EXPECT_EQ(back.visionNum, 2);
    EXPECT_FALSE(back.calibration.calibrated);
    ASSERT_EQ(back.calibration.point.size(), 5u);
    EXPECT_EQ(back.calibration.point[4].robot_pos, (std::vector<double>{104, 0, 50}));

    CalibrationPoint last;
    last.pixel_pos = {9, 9};
    last.robot_pos = {1, 2, 3};
    data.calibration.addCalibrationPoint(last);
    // The whole point list, now six points, is sent again before the calculation is repeated.
    ASSERT_EQ(vision_calibrate(handle, 3, data), SUCCESS);
    ASSERT_EQ(vision_hand_eye_calibration_calculation(handle, 3), SUCCESS);
    ASSERT_EQ(vision_get_calibrate_data(handle, 3, back), SUCCESS);
    EXPECT_TRUE(back.calibration.calibrated);
    EXPECT_EQ(back.calibration.point.size(), 6u);
    // The robot position sent for the sixth point is read back as robot_pos_deg.
    EXPECT_EQ(back.calibration.getPoint(5).robot_pos_deg, (std::vector<double>{1, 2, 3}));
    EXPECT_EQ(warnings(), std::vector<std::string>{});
}

TEST_F(SimProcessTest, LaserCuttingSettingsAreKept) {
    LaserCuttingGlobalParam global;
    global.equipment.RetreatDistance = 1.5;
    global.equipment.focusCompensation = true;
    global.equipment.rePerforate = 2;
    // Global parameters are written without a robot and read with robot 2 below, and the I/O the
    // other way round; both only agree because the laser-cutting settings are not kept per robot.
    ASSERT_EQ(laser_cutting_set_global_parameter(handle, global), SUCCESS);
    LaserCuttingIOParam io;
    io.io.DO_lightGate = 7;
    io.io.pwm_port_ = 3;
    io.regulator_fault.input_port = 12;
    ASSERT_EQ(laser_cutting_set_io_parameter_robot(handle, 2, io), SUCCESS);
    LaserCuttingAnalogParam analog;
    // Level, x values and y values; x and y have different lengths, 3 and 2, and the pressure
    // below has an empty y.
    analog.analogMatch.laserPower = {1, {0, 50, 100}, {0, 5}};
    analog.analogMatch.pressure = {2, {1}, {}};
    ASSERT_EQ(laser_cutting_set_analog_parameter(handle, analog), SUCCESS);
    LaserCuttingCraftParam craft;
    craft.num = 4;
    craft.cut.power = 2000;
    craft.cut.pressure = 0.8;
    craft.cut.note = "steel 2mm";
    ASSERT_EQ(laser_cutting_set_craft_parameter(handle, craft), SUCCESS);

    LaserCuttingGlobalParam globalBack;
    ASSERT_EQ(laser_cutting_get_global_parameter_robot(handle, 2, globalBack), SUCCESS);
    EXPECT_EQ(globalBack.equipment.RetreatDistance, 1.5);
    EXPECT_TRUE(globalBack.equipment.focusCompensation);
    EXPECT_EQ(globalBack.equipment.rePerforate, 2);
    LaserCuttingIOParam ioBack;
    ASSERT_EQ(laser_cutting_get_io_parameter(handle, ioBack), SUCCESS);
    // The laser fault port was never set, so it is expected back as 0.
    EXPECT_EQ(std::vector<int>({ioBack.io.DO_lightGate, ioBack.io.pwm_port_, ioBack.regulator_fault.input_port,
                                ioBack.laser_fault.input_port}),
              std::vector<int>({7, 3, 12, 0}));
    LaserCuttingAnalogParam analogBack;
    ASSERT_EQ(laser_cutting_get_analog_parameter(handle, analogBack), SUCCESS);
    EXPECT_EQ(analogBack.analogMatch.laserPower.x, (std::vector<double>{0, 50, 100}));
    EXPECT_EQ(analogBack.analogMatch.laserPower.y, (std::vector<double>{0, 5}));
    EXPECT_EQ(analogBack.analogMatch.pressure.level, 2);
    LaserCuttingCraftParam craftBack;
    // num selects which craft record the read fills in.
    craftBack.num = 4;
    ASSERT_EQ(laser_cutting_get_craft_parameter(handle, craftBack), SUCCESS);
    EXPECT_EQ(craftBack.cut.power, 2000);
    EXPECT_EQ(craftBack.cut.pressure, 0.8);
    EXPECT_EQ(craftBack.cut.note, "steel 2mm");
    craftBack.num = 5;  // never written: zeros
    ASSERT_EQ(laser_cutting_get_craft_parameter(handle, craftBack), SUCCESS);
    EXPECT_EQ(craftBack.num, 5);
    EXPECT_EQ(craftBack.cut.power, 0);
    EXPECT_EQ(craftBack.cut.note, "");
    EXPECT_EQ(warnings(), std::vector<std::string>{});
}

}  // namespace
