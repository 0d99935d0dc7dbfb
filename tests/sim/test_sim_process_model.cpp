// The process-package handlers on the model: every request code is served (never answered as
// unsupported), requests of the wrong shape are refused with a warning and change nothing, and
// the stored settings are answered in the layout the client reads.
#include <algorithm>
#include <iterator>

#include <gtest/gtest.h>

#include "tests/sim/sim_model.h"

namespace {

using namespace qor::sim;
using qor::test::Model;

// Every request code of the four process packages with a request the client library sends.
struct Request {
    // The request code handed to Model::request.
    unsigned code;
    // The JSON body of the request, or "null" for the requests that carry none.
    const char* payload;
    int warning = 0;  ///< the warning the request is answered with in this sequence, 0 for none
};
// The requests run in this order against one model in the first test, so state carries over: the
// 0x4117 entry stores an empty point list, which is why 0x411E that follows is refused. The others
// name robot 1, number 1, vision unit 0 or conveyor 1.
const Request kRequests[] = {
    {0x4007, R"({"arcoff_parameters":{"arcoff_current":1.0,"arcoff_time":1.0,"arcoff_voltage":1.0,"ramp_enable":true,)"
             R"("ramp_mode":1,"ramp_time":1.0},"arcon_parameters":{"arcon_current":1.0,"arcon_ramp_enable":true,)"
             R"("arcon_ramp_mode":1,"arcon_ramp_time":1.0,"arcon_time":1.0,"arcon_voltage":1.0},"num":1,"robot":1,)"
             R"("weld_parameters":{"weld_current":1.0,"weld_voltage":1.0}})"},
    {0x4008, R"({"num":1,"robot":1})"},
    {0x400B, R"({"num":1,"parameter":{"horizontal_angle":0.0,"init_direction":0,"vertical_angle":0.0,)"
             R"("weaving_ampli":1.0,"weaving_freq":1.0,"weaving_type":0},"robot":1})"},
    {0x400C, R"({"num":1,"robot":1})"},
    {0x4015, R"({"robot":1})"},
    {0x401A, R"({"robot":1,"type":4,"value":1})"},
    {0x401B, R"({"robot":1})"},
    {0x4101, R"({"cameraType":"c","robot":1,"vision":{"protocol":{"addDataInitialPara":"","addDataNum":0,)"
             R"("angleUnit":1,"endMark":"$","failFlag":"NG","frameHeader":"","hasTCS":false,"hasUCS":false,)"
             R"("separator":",","singleTarget":true,"successFlag":"OK","timeOut":30,"type":1},"socket":{"IP":"",)"
             R"("cameraDataType":0,"portNum":1,"portOne":1,"portTwo":2,"server":true},"trigger":{"IOPort":0,)"
             R"("duration":1,"intervals":1,"triggerMode":1,"triggerOnce":true,"triggerStr":"T"},"userCoordNum":0},)"
             R"("visionNum":0})"},
    {0x4102, R"({"robot":1,"visionNum":0})"},
    {0x3F04, R"({"robot":1,"visionNum":0,"visionRange":{"maxX":"","maxY":"","maxZ":"","minX":"","minY":"","minZ":""}})"},
    {0x3F05, R"({"robot":1,"visionNum":0})"},
    {0x4104, R"({"position":{"angleDirection":1,"cameraPoint":[],"datumPoint":[1.0],"excursion":{"Xexcursion":0.0,)"
             R"("Yexcursion":0.0,"Zexcursion":0.0,"angle":0.0},"recvPointsType":0,"scale":1.0},"robot":1,"visionNum":0})"},
    {0x4105, R"({"robot":1,"visionNum":0})"},
    {0x4117, R"({"calibration":{"calibrated":false,"point":[],"point_num":6},"robot":1,"visionNum":0})"},
    {0x4118, R"({"robot":1,"visionNum":0})"},
    {0x411E, R"({"robot":1,"visionNum":0})", notice::kRefused},  // no calibration points yet
    {0x4801, R"({"compensation":{"encoderVal":1,"time":1},"conveyor":{"encoderDirection":1,"encoderResolution":1.0,)"
             R"("encoderValue":1,"maxEncoderVal":1.0,"minEncoderVal":1.0,"posRecordMode":1,"speed":1.0,"userCoord":1},)"
             R"("conveyorID":1,"robot":1,"track":{"height":1,"track_on_run_mode_with_target_overrun":1}})"},
    {0x4802, R"({"conveyorID":1,"robot":1})"},
    {0x4804, R"({"conveyorID":1,"detectSrc":{"DI_capturePos":1,"type":1,"visionID":1,"vision_io_filter_type":1,)"
             R"("vision_latch_encoder_value_type":1},"identification":{"communication":1,"sensorTrg":1,"type":1},"robot":1})"},
    {0x4805, R"({"conveyorID":1,"robot":1})"},
    {0x4823, R"({"conveyorID":1,"robot":1,"sensorPos":{"A":1.0,"B":1.0,"C":1.0,"X":1.0,"Y":1.0,"Z":1.0}})"},
    {0x4816, R"({"conveyorID":1,"robot":1})"},
    {0x4830, R"({"conveyorID":1,"position":{"receLatestPos":1.0,"trackRangeXMax":1.0,"trackRangeYMax":1.0,)"
             R"("trackRangeYMin":1.0,"trackRangeZMax":1.0,"trackRangeZMin":1.0,"trackStartXPoint":1.0},"robot":1})"},
    {0x4831, R"({"conveyorID":1,"robot":1})"},
    {0x483A, R"({"conveyorID":1,"delayDetectTime":1.0,"isWait":true,"pos":[1,2,3,4,5,6,7],"posDeg":[1,2,3,4,5,6,7],)"
             R"("robot":1})"},
    {0x483B, R"({"conveyorID":1,"robot":1})"},
    {0x481A, R"({"conveyorID":1,"robot":1})"},
    {0x481E, R"({"conveyorID":1,"robot":1})"},
    {0x4818, R"({"conveyorID":1,"robot":1})"},
    {0x4404, R"({"equipment":{"RetreatDistance":1.0,"arrivalOutLightMode":1,"collisionDistance":1.0,)"
             R"("delAspiratedMode":1,"delAspiratedTime":1.0,"focusCompensation":true,"focusCompensationConstant":1.0,)"
             R"("focusCompensationPower":1.0,"focusCompensationTime":1.0,"focusFormula":1,"follow":1,)"
             R"("preAspiratedTime":1.0,"rePerforate":1,"waitFollowTime":1.0,"waitLiftUpTime":1.0}})"},
    {0x4405, "null"},
    {0x440A, R"({"cut":{"dutyRatio":1,"focusPosition":1.0,"followHeight":1.0,"freq":1,"note":"n","power":1,)"
             R"("pressure":1.0},"num":1})"},
    {0x440B, R"({"num":1})"},
    {0x4401, R"({"io":{"AO_laserPower":1,"AO_pressure":0,"DI_backMiddleArrival":0,"DI_capacitance_":0,)"
             R"("DI_followArrival":0,"DI_liftUpArrival":0,"DI_perforateArrival":0,"DO_aspiration":0,"DO_backMiddle":0,)"
             R"("DO_capacitance_":0,"DO_follow":0,"DO_highPressgas":0,"DO_liftUp":0,"DO_lightGate":0,"DO_lowPressgas":0,)"
             R"("DO_redLight":0,"pwm_port_":0},"laser_fault":{"input_port":1},"pressure_fault":{"input_port":2},)"
             R"("regulator_fault":{"input_port":3},"water_cooler_fault":{"input_port":4}})"},
    {0x4402, "null"},
    {0x4407, R"({"analogMatch":{"laserPower":{"level":1,"x":[0.0,1.0],"y":[2.0]},"pressure":{"level":2,"x":[],"y":[]}}})"},
    {0x4408, "null"},
};

// Requests that write a setting object, and the laser-cutting requests, which name no robot.
const unsigned kSettingWrites[] = {0x4007, 0x400B, 0x4101, 0x3F04, 0x4104, 0x4117, 0x4801, 0x4804,
                                   0x4823, 0x4830, 0x483A, 0x4404, 0x440A, 0x4401, 0x4407};
// A linear search of kSettingWrites.
bool writesSetting(unsigned code) { return std::find(std::begin(kSettingWrites), std::end(kSettingWrites), code) != std::end(kSettingWrites); }
// The laser-cutting codes share the high byte 0x44: 0x440A & 0xFF00 is 0x4400, while 0x4801 gives
// 0x4800.
bool laser(unsigned code) { return (code & 0xFF00) == 0x4400; }

// A reply counts as unsupported when any frame contains the text "code":1001; the match is on
// exact text, with no spaces.
bool unsupported(const std::vector<std::string>& frames) {
    for (const std::string& f : frames) {
        if (f.find("\"code\":1001") != std::string::npos) return true;
    }
    return false;
}

TEST(SimProcessModel, EveryRequestIsServedAndQueriesAreAnswered) {
    // One model serves the whole sequence, so each request sees what the earlier ones stored.
    Model m;
    for (const Request& r : kRequests) {
        const std::vector<std::string> frames = m.request(r.code, r.payload);
        EXPECT_FALSE(unsupported(frames)) << hexCode(r.code);
        for (const std::string& f : frames) {
            // Warning frames begin with 0x2B03; rfind at position 0 is a prefix test.
            const bool warned = f.rfind("0x2B03", 0) == 0;
            // Every frame is checked: a request with warning 0 must produce no warning frame, and
            // a request with a warning must produce only warning frames.
            EXPECT_EQ(warned, r.warning != 0) << hexCode(r.code) << " " << f;
            if (warned) {
                // The warning's code must match the one listed for the request.
                EXPECT_NE(f.find("\"code\":" + std::to_string(r.warning)), std::string::npos) << f;
            }
        }
    }
}

TEST(SimProcessModel, HostileRequestsWarnAndChangeNothing) {
    Model m;
    std::string deep;
    // A 200-deep nest of arrays, used as the value of "equipment" below.
    for (int i = 0; i < 200; ++i) deep += "[";
    for (int i = 0; i < 200; ++i) deep += "]";
    // Payloads that are not JSON objects are sent to every code, including the ones that normally
    // carry "null".
    const std::string notObjects[] = {"[]", "5"};
    // A robot that is not a number, and robot number 9.
    const std::string badRobots[] = {R"({"robot":"one","num":1,"visionNum":0,"conveyorID":1})",
                                     R"({"robot":9,"num":1,"visionNum":0,"conveyorID":1})"};
    // One payload with a wrongly typed value under every setting key the writes read, plus the
    // deep nesting.
    const std::string badSettings[] = {
        R"({"robot":1,"num":1,"visionNum":0,"conveyorID":1,"weld_parameters":[1],"parameter":{"weaving_type":"x"},)"
        R"("vision":{"protocol":5},"visionRange":{"maxX":1},"position":{"cameraPoint":["x"]},)"
        R"("calibration":{"point":"none"},"sensorPos":{"X":"1"},"pos":[1],"isWait":1,"equipment":)" + deep +
            R"(,"cut":{"note":5},"io":null,"analogMatch":{"laserPower":{"level":1,"x":[null],"y":[]}}})",
    };
    for (const Request& r : kRequests) {
        std::vector<std::string> hostile(std::begin(notObjects), std::end(notObjects));
        // The bad robot payloads are skipped for the laser-cutting codes because those requests
        // name no robot.
        if (!laser(r.code)) hostile.insert(hostile.end(), std::begin(badRobots), std::end(badRobots));
        // Only the requests that write a setting object get the bad settings payload.
        if (writesSetting(r.code)) hostile.insert(hostile.end(), std::begin(badSettings), std::end(badSettings));
        for (const std::string& payload : hostile) {
            const std::vector<std::string> frames = m.request(r.code, payload);
            // Each hostile request must get exactly one frame; ASSERT stops before frames[0] is
            // read from an empty reply, and the payload is cut to 40 characters so the deep one
            // doesn't flood the output.
            ASSERT_EQ(frames.size(), 1u) << hexCode(r.code) << " " << payload.substr(0, 40);
            // That single frame must be the warning.
            EXPECT_EQ(frames[0].rfind("0x2B03", 0), 0u) << hexCode(r.code) << " " << frames[0];
            EXPECT_FALSE(unsupported(frames)) << hexCode(r.code);
        }
    }
    // Nothing was stored: the settings read back as never written.
    EXPECT_EQ(m.reply(0x4008, R"({"num":1,"robot":1})")["weld_parameters"]["weld_current"].asDouble(), 0.0);
    // The 0x4404 request in kRequests sets follow to 1, but none was sent to this model, so a 0
    // shows that no hostile payload stored anything.
    EXPECT_EQ(m.reply(0x4405, "null")["equipment"]["follow"].asInt(), 0);
    // The hostile payload's one-element pos was not stored, so the reply still has seven entries.
    EXPECT_EQ(m.reply(0x483B, R"({"conveyorID":1,"robot":1})")["pos"].size(), 7u);
}

}  // namespace
