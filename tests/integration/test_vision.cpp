// Vision on the wire: exact request texts (numbering from 0, the "vision" wrapper, what each
// write leaves out), the records' defaults and calibration operations, and how the three
// decoding reply classes read their replies.
#include <gtest/gtest.h>

#include "api/request.h"
#include "messaging/vision_replies.h"
#include "tests/integration/unreadable_replies.h"
#include "tests/integration/wire_cases.h"
#include "tests/support/process_records.h"

namespace {

using namespace qor::test;

using VisionTest = ConnectedTest;

// Builds a calibration point: point(10, 1) gives pixel_pos [10, 11] and robot_pos [1]. The _deg
// lists hold 99 so that the expected request texts, which contain no 99, prove these lists are
// left out.
CalibrationPoint point(double pixel, double robot) {
    CalibrationPoint p;
    p.pixel_pos = {pixel, pixel + 1};
    p.pixel_pos_deg = {99};  // never sent
    p.robot_pos = {robot};
    p.robot_pos_deg = {99};  // never sent
    return p;
}

TEST_F(VisionTest, OperationsSendTheirRequests) {
    // The range fields are strings and are sent as given, including the empty maxZ.
    VisionRange range;
    range.maxX = "100";
    range.maxY = "200.5";
    range.maxZ = "";
    range.minX = "-100";
    range.minY = "-200";
    range.minZ = "0";
    VisionPositionParam position;
    position.position.cameraPoint = {1, 2};
    // An empty list goes out as [] rather than being dropped.
    position.position.datumPoint = {};
    position.position.datumPointDeg = {5};  // not sent
    position.position.cameraData = "x";     // not sent
    position.position.excursion.Xexcursion = 0.5;
    position.position.excursion.angle = -90;
    position.position.recvPointsType = 2;
    position.protocol = 7;  // not sent
    // The 12 passed here appears as "point_num":12 in the calibration request.
    VisionCalibrationData calibration(12);
    calibration.visionNum = 5;  // not sent
    calibration.calibration.calibrated = true;
    calibration.calibration.addCalibrationPoint(point(10, 1));
    calibration.calibration.addCalibrationPoint(point(20, 2));
    VisionParam basicOut;
    VisionRange rangeOut;
    VisionPositionParam positionOut;
    VisionCalibrationData calibrationOut;
    // Vision numbers are shifted down by one on the wire: vision 1 sends "visionNum":0, vision 2
    // sends 1, and vision 0 sends -1. Calls without a robot argument send "robot":1. The basic
    // parameters go inside the "vision" wrapper, while cameraType and visionNum stay at the top.
    // In the position case, angleDirection -1, scale 1.0 and the zero Y and Z excursions are
    // defaults. Get cases add the code of the expected reply, such as 0x4103 for 0x4102.
    const std::vector<WireCase> cases = {
        {"basic defaults", [](SOCKETFD h) { return vision_set_basic_parameter_robot(h, 2, 3, VisionParam{}); }, 0x4101,
         "{\"cameraType\":\"customize\",\"robot\":2,\"vision\":{\"protocol\":{\"addDataInitialPara\":\"GD001\","
         "\"addDataNum\":0,\"angleUnit\":1,\"endMark\":\"$\",\"failFlag\":\"NG\",\"frameHeader\":\"\",\"hasTCS\":false,"
         "\"hasUCS\":false,\"separator\":\",\",\"singleTarget\":true,\"successFlag\":\"OK\",\"timeOut\":30,\"type\":1},"
         "\"socket\":{\"IP\":\"192.168.1.10\",\"cameraDataType\":0,\"portNum\":1,\"portOne\":5050,\"portTwo\":5051,"
         "\"server\":true},\"trigger\":{\"IOPort\":0,\"duration\":1000,\"intervals\":35,\"triggerMode\":2,"
         "\"triggerOnce\":true,\"triggerStr\":\"TRG\"},\"userCoordNum\":0},\"visionNum\":2}\n"},
        {"range vision 1", [&](SOCKETFD h) { return vision_set_range(h, 1, range); }, 0x3F04,
         "{\"robot\":1,\"visionNum\":0,\"visionRange\":{\"maxX\":\"100\",\"maxY\":\"200.5\",\"maxZ\":\"\","
         "\"minX\":\"-100\",\"minY\":\"-200\",\"minZ\":\"0\"}}\n"},
        {"range vision 0 sends -1", [](SOCKETFD h) { return vision_set_range_robot(h, 3, 0, VisionRange{}); }, 0x3F04,
         "{\"robot\":3,\"visionNum\":-1,\"visionRange\":{\"maxX\":\"\",\"maxY\":\"\",\"maxZ\":\"\",\"minX\":\"\","
         "\"minY\":\"\",\"minZ\":\"\"}}\n"},
        {"position", [&](SOCKETFD h) { return vision_set_position_parameter(h, 2, position); }, 0x4104,
         "{\"position\":{\"angleDirection\":-1,\"cameraPoint\":[1.0,2.0],\"datumPoint\":[],\"excursion\":{"
         "\"Xexcursion\":0.5,\"Yexcursion\":0.0,\"Zexcursion\":0.0,\"angle\":-90.0},\"recvPointsType\":2,"
         "\"scale\":1.0},\"robot\":1,\"visionNum\":1}\n"},
        {"calibration", [&](SOCKETFD h) { return vision_calibrate_robot(h, 2, 1, calibration); }, 0x4117,
         "{\"calibration\":{\"calibrated\":true,\"point\":[{\"pixel_pos\":[10.0,11.0],\"robot_pos\":[1.0]},"
         "{\"pixel_pos\":[20.0,21.0],\"robot_pos\":[2.0]}],\"point_num\":12},\"robot\":2,\"visionNum\":0}\n"},
        {"calibration without points", [](SOCKETFD h) { return vision_calibrate(h, 4, VisionCalibrationData{}); },
         0x4117, "{\"calibration\":{\"calibrated\":false,\"point\":[],\"point_num\":6},\"robot\":1,\"visionNum\":3}\n"},
        {"hand-eye calculation", [](SOCKETFD h) { return vision_hand_eye_calibration_calculation(h, 1); }, 0x411E,
         "{\"robot\":1,\"visionNum\":0}\n"},
        {"get basic", [&](SOCKETFD h) { return vision_get_basic_parameter_robot(h, 2, 1, basicOut); }, 0x4102,
         "{\"robot\":2,\"visionNum\":0}\n", 0x4103},
        {"get range", [&](SOCKETFD h) { return vision_get_range(h, 2, rangeOut); }, 0x3F05,
         "{\"robot\":1,\"visionNum\":1}\n", 0x3F06},
        {"get position", [&](SOCKETFD h) { return vision_get_position_parameter(h, 3, positionOut); }, 0x4105,
         "{\"robot\":1,\"visionNum\":2}\n", 0x4106},
        {"get calibration", [&](SOCKETFD h) { return vision_get_calibrate_data_robot(h, 2, 2, calibrationOut); },
         0x4118, "{\"robot\":2,\"visionNum\":1}\n", 0x4119},
    };
    // Runs each case against the fake and checks its request code and text.
    expectRequests(fake, handle, cases);
}

TEST(VisionRecords, CalibrationCountsAreClampedAndPointsCopied) {
    struct Case {
        int requested;
        int expected;
    };
    // Counts below 6 become 6 and counts above 30 become 30; values between are kept, for example
    // -4 gives 6, 12 stays 12 and 31 gives 30. Both constructors clamp alike.
    for (const Case& c : std::vector<Case>{{-4, 6}, {3, 6}, {5, 6}, {6, 6}, {12, 12}, {30, 30}, {31, 30}, {50, 30}}) {
        EXPECT_EQ(Calibration(c.requested).point_num, c.expected) << c.requested;
        EXPECT_EQ(VisionCalibrationData(c.requested).calibration.point_num, c.expected) << c.requested;
    }
    EXPECT_EQ(Calibration().point_num, 6);
    EXPECT_EQ(VisionCalibrationData().calibration.point_num, 6);

    // Adding a point leaves point_num at 8, so point_num is the configured count, not the size of
    // the list.
    Calibration calibration(8);
    CalibrationPoint p = point(1, 2);
    calibration.addCalibrationPoint(p);
    p.pixel_pos[0] = 50;  // the list holds a copy
    EXPECT_EQ(calibration.point.size(), 1u);
    EXPECT_EQ(calibration.point_num, 8);
    EXPECT_EQ(calibration.getPoint(0).pixel_pos, (std::vector<double>{1, 2}));
    // Index 1 is already past the single stored point. Every out-of-range index returns a default
    // point, whose robot_pos_deg is seven zeros.
    for (int index : {-1, 1, 1000}) {
        EXPECT_EQ(calibration.getPoint(index).pixel_pos, CalibrationPoint{}.pixel_pos) << index;
        EXPECT_EQ(calibration.getPoint(index).robot_pos_deg, std::vector<double>(7, 0.0)) << index;
    }
    // A default Position holds lists of 14 zeros, which the later tests use to tell an untouched
    // record.
    EXPECT_EQ(Position{}.cameraPoint, std::vector<double>(14, 0.0));
    EXPECT_EQ(Position{}.datumPointDeg, std::vector<double>(14, 0.0));
}

// The reply puts the fields at the top level. The nested "vision":{"userCoordNum":99} is ignored
// and the top-level 4 is read. In socket, camera_data_type (3) is read and cameraDataType (8) is
// not.
TEST_F(VisionTest, BasicParametersAreReadFromTheTopLevel) {
    replyOnce(fake, 0x4102, 0x4103,
              R"({"cameraList":{"currentName":"cam7","listNum":3},)"
              R"("protocol":{"addDataInitialPara":"X1","addDataNum":2,"angleUnit":0,"endMark":"#","failFlag":"F",)"
              R"("frameHeader":"H","hasTCS":true,"hasUCS":true,"separator":";","singleTarget":false,)"
              R"("successFlag":"S","timeOut":9,"type":4},)"
              R"("socket":{"IP":"10.0.0.9","camera_data_type":3,"cameraDataType":8,"portNum":2,"portOne":1,)"
              R"("portTwo":2,"server":false},)"
              R"("trigger":{"IOPort":5,"duration":6,"intervals":7,"triggerMode":1,"triggerOnce":false,)"
              R"("triggerStr":"GO"},"userCoordNum":4,"vision":{"userCoordNum":99}})");
    VisionParam p;
    ASSERT_EQ(vision_get_basic_parameter(handle, 1, p), SUCCESS);
    EXPECT_EQ(p.cameraList.currentName, "cam7");
    EXPECT_EQ(p.cameraList.listNum, 3);
    EXPECT_EQ(std::vector<std::string>({p.protocol.addDataInitialPara, p.protocol.endMark, p.protocol.failFlag,
                                        p.protocol.frameHeader, p.protocol.separator, p.protocol.successFlag,
                                        p.socket.IP, p.trigger.triggerStr}),
              std::vector<std::string>({"X1", "#", "F", "H", ";", "S", "10.0.0.9", "GO"}));
    EXPECT_EQ(std::vector<int>({p.protocol.addDataNum, p.protocol.angleUnit, p.protocol.timeOut, p.protocol.type,
                                p.socket.cameraDataType, p.socket.portNum, p.socket.portOne, p.socket.portTwo,
                                p.trigger.IOPort, p.trigger.duration, p.trigger.intervals, p.trigger.triggerMode,
                                p.userCoordNum}),
              std::vector<int>({2, 0, 9, 4, 3, 2, 1, 2, 5, 6, 7, 1, 4}));
    EXPECT_EQ(std::vector<bool>({p.protocol.hasTCS, p.protocol.hasUCS, p.protocol.singleTarget, p.socket.server,
                                 p.trigger.triggerOnce}),
              std::vector<bool>({true, true, false, false, false}));

    // Missing keys read 0, false or "", replacing the defaults.
    replyOnce(fake, 0x4102, 0x4103, R"({"socket":{"cameraDataType":8}})");
    VisionParam q;
    ASSERT_EQ(vision_get_basic_parameter(handle, 1, q), SUCCESS);
    // The only key given, cameraDataType, is not the one read, so the field reads 0.
    EXPECT_EQ(q.socket.cameraDataType, 0);
    EXPECT_EQ(q.socket.IP, "");
    EXPECT_EQ(q.cameraList.currentName, "");
    EXPECT_FALSE(q.trigger.triggerOnce);
    EXPECT_EQ(q.protocol.timeOut, 0);
}

// Only keys present in the reply are written, so maxY keeps "keep" and the others keep their empty
// defaults. The echoed visionNum is ignored.
TEST_F(VisionTest, RangeReadsTextsOfPresentKeys) {
    replyOnce(fake, 0x3F05, 0x3F06, R"({"maxX":"100","minZ":"-5","visionNum":0})");
    VisionRange r;
    r.maxY = "keep";
    ASSERT_EQ(vision_get_range(handle, 1, r), SUCCESS);
    EXPECT_EQ(std::vector<std::string>({r.maxX, r.maxY, r.maxZ, r.minX, r.minY, r.minZ}),
              std::vector<std::string>({"100", "keep", "", "", "", "-5"}));
}

TEST_F(VisionTest, PositionListsAreReplacedNotAppended) {
    const std::string reply =
        R"({"position":{"angleDirection":1,"cameraData":"cd","cameraPoint":[1,2,3],"datumPoint":[4],)"
        R"("datumPointDeg":[],"excursion":{"Xexcursion":1,"Yexcursion":2,"Zexcursion":3,"angle":4},)"
        R"("recvPointsType":2,"sampleData":"x,y","scale":0.5},"protocol":{"type":3}})";
    VisionPositionParam p;
    // The same reply is decoded twice. Equal lists after the second round show each list is
    // replaced, not appended to. datumPointDeg goes from 14 zeros to empty.
    for (int round = 0; round < 2; ++round) {
        replyOnce(fake, 0x4105, 0x4106, reply);
        ASSERT_EQ(vision_get_position_parameter(handle, 1, p), SUCCESS);
        EXPECT_EQ(p.position.cameraPoint, (std::vector<double>{1, 2, 3})) << round;
        EXPECT_EQ(p.position.datumPoint, (std::vector<double>{4})) << round;
        EXPECT_EQ(p.position.datumPointDeg, std::vector<double>{}) << round;
    }
    EXPECT_EQ(p.position.angleDirection, 1);
    EXPECT_EQ(p.position.cameraData, "cd");
    EXPECT_EQ(p.position.sampleData, "x,y");
    EXPECT_EQ(p.position.recvPointsType, 2);
    EXPECT_EQ(p.position.scale, 0.5);
    EXPECT_EQ(std::vector<double>({p.position.excursion.Xexcursion, p.position.excursion.Yexcursion,
                                   p.position.excursion.Zexcursion, p.position.excursion.angle}),
              std::vector<double>({1, 2, 3, 4}));
    // protocol is read from the "type" inside the reply's "protocol" object.
    EXPECT_EQ(p.protocol, 3);
}

TEST_F(VisionTest, CalibrationReplyReplacesThePoints) {
    // The record starts with five points and point_num 10, so the three points and point_num 8
    // that follow can only come from the reply.
    VisionCalibrationData data(10);
    for (int i = 0; i < 5; ++i) data.calibration.addCalibrationPoint(point(i, i));
    replyOnce(fake, 0x4118, 0x4119,
              R"({"visionNum":1,"calibration":{"calibrated":true,"point_num":8,"point":[)"
              R"({"pixel_pos":[1,2],"pixel_pos_deg":[3],"robot_pos":[4,5,6],"robot_pos_deg":[7]},)"
              R"({"pixel_pos":[],"pixel_pos_deg":[],"robot_pos":[1],"robot_pos_deg":[2]},)"
              R"({"pixel_pos":[9],"robot_pos":[8]}]}})");
    // Vision 2 is "visionNum" 1 on the wire; the echoed number is kept as received.
    ASSERT_EQ(vision_get_calibrate_data(handle, 2, data), SUCCESS);
    // The reply echoes visionNum 1, and that value is kept, not the 2 that was asked for.
    EXPECT_EQ(data.visionNum, 1);
    EXPECT_TRUE(data.calibration.calibrated);
    EXPECT_EQ(data.calibration.point_num, 8);
    ASSERT_EQ(data.calibration.point.size(), 3u);
    EXPECT_EQ(data.calibration.point[0].robot_pos, (std::vector<double>{4, 5, 6}));
    EXPECT_EQ(data.calibration.point[0].pixel_pos_deg, (std::vector<double>{3}));
    EXPECT_EQ(data.calibration.point[1].pixel_pos, std::vector<double>{});
    // A point missing a list gets an empty list, not the seven zeros of a default point.
    EXPECT_EQ(data.calibration.point[2].robot_pos_deg, std::vector<double>{});  // missing: empty
    EXPECT_EQ(data.calibration.point[2].pixel_pos, std::vector<double>{9});
}

// The reply classes are used directly: processingData stores the text, and each getter decodes it
// into a record.
TEST(VisionReplies, ClassesDecodeTheirStoredText) {
    RecvVisioCalibrateData calibrationReply;
    calibrationReply.processingData(R"({"visionNum":4,"calibration":{"point":[{"robot_pos":[1]}]}})");
    VisionCalibrationData data;
    ASSERT_TRUE(calibrationReply.getVisionCalibrateData(data));
    EXPECT_EQ(data.visionNum, 4);
    ASSERT_EQ(data.calibration.point.size(), 1u);

    RecvVisionParameter basicReply;
    basicReply.processingData("{\"socket\":{\"IP\":\"10.1.1.1\"}");  // truncated
    VisionParam param;
    // Truncated JSON makes the getter return false, and the record keeps its default values.
    EXPECT_FALSE(basicReply.getVisionParameter(param));
    EXPECT_EQ(param.socket.IP, "192.168.1.10");

    RecvVisionPositionParam positionReply;
    positionReply.processingData(R"({"position":{"cameraPoint":"1,2"}})");
    VisionPositionParam position;
    // A string where a list is expected makes the getter throw, and cameraPoint keeps its 14
    // default entries.
    EXPECT_ANY_THROW(positionReply.getVisionPositionParam(position));
    EXPECT_EQ(position.position.cameraPoint.size(), 14u);
}

TEST_F(VisionTest, HostileRepliesLeaveRecordsUntouched) {
    struct Case {
        unsigned request;
        unsigned reply;
        std::string text;
    };
    // Each text has a key of the wrong type for its read: a list for a string, a string for an
    // object, an object for a list or number.
    std::vector<Case> cases = {
        {0x4102, 0x4103, R"({"socket":{"IP":["10.0.0.1"]}})"},
        {0x4102, 0x4103, R"({"protocol":"none"})"},
        {0x4105, 0x4106, R"({"position":{"cameraPoint":[1,"x"]}})"},
        {0x4105, 0x4106, R"({"position":{"datumPoint":{"0":1}}})"},
        {0x4118, 0x4119, R"({"calibration":{"point":{"pixel_pos":[1]}}})"},
        {0x4118, 0x4119, R"({"calibration":{"point":[{"robot_pos":"1,2"}]}})"},
        {0x4118, 0x4119, R"({"visionNum":"one"})"},
        {0x3F05, 0x3F06, R"({"maxX":{"v":1}})"},
    };
    // Text that cannot be read, to every read.
    for (const UnreadableReply& u : unreadableReplies("position")) {
        // Each reply code is the request code plus one: 0x4103, 0x4106, 0x4119 and 0x3F06.
        for (unsigned request : {0x4102u, 0x4105u, 0x4118u, 0x3F05u}) cases.push_back({request, request + 1, u.text});
    }
    for (const Case& c : cases) {
        replyOnce(fake, c.request, c.reply, c.text);
        VisionParam basic;
        VisionPositionParam position;
        VisionCalibrationData data;
        // The single point is added so that a reply that cleared or replaced the list before
        // failing would show as a changed size.
        data.calibration.addCalibrationPoint(point(1, 1));
        VisionRange range;
        expectExceptionResult(
            [&] {
                switch (c.request) {
                    case 0x4102: return vision_get_basic_parameter(handle, 1, basic);
                    case 0x4105: return vision_get_position_parameter(handle, 1, position);
                    case 0x3F05: return vision_get_range(handle, 1, range);
                    // The default branch covers the calibration request 0x4118.
                    default: return vision_get_calibrate_data(handle, 1, data);
                }
            },
            c.text.substr(0, 60));
        // Only one record is read per case, and all four are checked for their defaults, so a
        // failed read must leave its record untouched.
        EXPECT_EQ(basic.socket.IP, "192.168.1.10");
        EXPECT_EQ(position.position.cameraPoint.size(), 14u);
        EXPECT_EQ(data.calibration.point.size(), 1u);
        EXPECT_EQ(range.maxX, "");
    }
}

TEST_F(VisionTest, MissingRepliesAndUnknownHandles) {
    VisionParam param;
    param.userCoordNum = 3;
    // The reply is canned under 0x4106 instead of 0x4103, so the read finds no reply of its code,
    // ends with RECEIVE_FAILED and leaves userCoordNum at 3.
    replyOnce(fake, 0x4102, 0x4106, "{}");  // another reply class
    EXPECT_EQ(vision_get_basic_parameter(handle, 1, param), RECEIVE_FAILED);
    EXPECT_EQ(param.userCoordNum, 3);
    VisionCalibrationData data;
    // Neither 0 nor 999 is a connected handle, so every call returns DISCONNECT without sending.
    for (SOCKETFD h : {0, 999}) {
        EXPECT_EQ(vision_set_basic_parameter(h, 1, param), DISCONNECT);
        EXPECT_EQ(vision_get_basic_parameter(h, 1, param), DISCONNECT);
        EXPECT_EQ(vision_calibrate(h, 1, data), DISCONNECT);
        EXPECT_EQ(vision_get_calibrate_data(h, 1, data), DISCONNECT);
        EXPECT_EQ(vision_hand_eye_calibration_calculation(h, 1), DISCONNECT);
    }
}

TEST(VisionReplies, DeeplyNestedRepliesGiveExceptionUnderTheGuard) {
    // 1001 levels of nested arrays, placed under a key that each read uses.
    const std::string deep = nestedArrays(1001);
    RecvVisionParameter basicReply;
    basicReply.processingData("{\"socket\":" + deep + "}");
    VisionParam param;
    // guarded turns the throw from the getter into the exception result. portOne then shows the
    // record kept its default of 5050.
    expectExceptionResult([&] { return qor::api::guarded([&] { return int(basicReply.getVisionParameter(param)); }); },
                          "basic");
    EXPECT_EQ(param.socket.portOne, 5050);
    RecvVisioCalibrateData calibrationReply;
    calibrationReply.processingData("{\"calibration\":{\"point\":" + deep + "}}");
    VisionCalibrationData data;
    data.calibration.addCalibrationPoint(point(1, 1));
    expectExceptionResult(
        [&] { return qor::api::guarded([&] { return int(calibrationReply.getVisionCalibrateData(data)); }); },
        "calibration");
    // The calibration record still holds its one point, so the failed decode replaced nothing.
    EXPECT_EQ(data.calibration.point.size(), 1u);
}

}  // namespace
