// Conveyor tracking on the wire: exact request texts (the two encoder values, "posDeg" with its
// factor), the list-length checks, and the reading rules of each reply.
#include <gtest/gtest.h>

#include "api/request.h"
#include "messaging/conveyor_replies.h"
#include "tests/integration/unreadable_replies.h"
#include "tests/integration/wire_cases.h"
#include "tests/support/process_records.h"

namespace {

using namespace qor::test;

using ConveyorTest = ConnectedTest;

// Each WireCase holds the call, the request code, the exact payload text, and a reply code for
// getters. Keys come out in alphabetical order; numbers passed as double print with ".0" (1000
// gives "1000.0") while integer parameters print plain. The _robot variants take the robot before
// the conveyor number, and the plain ones send robot 1: basic_robot(h, 2, ...) sends "robot":2,
// while tracking_range(h, 2, 1, ...) sends "conveyorID":2 and "robot":1.
TEST_F(ConveyorTest, OperationsSendTheirRequests) {
    ConveyorBasicParams basic;
    ConveyorIdentificationParams identification;
    ConveyorSensorParams sensor;
    ConveyorTrackRangeParams range;
    ConveyorWaitPointParams wait;
    const std::vector<WireCase> cases = {
        {"basic", [](SOCKETFD h) {
             // The arguments map in order onto encoderValue 11, compensation time 12,
             // encoderDirection 1, resolution 0.5, max 1000, min -1000, posRecordMode 3, speed
             // 250.5, userCoord 4, conveyorID 6, height 7, overrun 8, and last the compensation
             // encoderVal 13.
             return conveyor_belt_tracking_set_basic_parameter_robot(h, 2, 11, 12, 1, 0.5, 1000, -1000, 3, 250.5, 4, 6,
                                                                     7, 8, 13);
         },
         0x4801,
         "{\"compensation\":{\"encoderVal\":13,\"time\":12},\"conveyor\":{\"encoderDirection\":1,"
         "\"encoderResolution\":0.5,\"encoderValue\":11,\"maxEncoderVal\":1000.0,\"minEncoderVal\":-1000.0,"
         "\"posRecordMode\":3,\"speed\":250.5,\"userCoord\":4},\"conveyorID\":6,\"robot\":2,"
         "\"track\":{\"height\":7,\"track_on_run_mode_with_target_overrun\":8}}\n"},
        {"identification", [](SOCKETFD h) {
             return conveyor_belt_tracking_set_identification_parameter(h, 3, 1, 2, 4, 5, 6, 7, 8, 9);
         },
         0x4804,
         "{\"conveyorID\":3,\"detectSrc\":{\"DI_capturePos\":2,\"type\":1,\"visionID\":4,\"vision_io_filter_type\":5,"
         "\"vision_latch_encoder_value_type\":6},\"identification\":{\"communication\":7,\"sensorTrg\":8,"
         "\"type\":9},\"robot\":1}\n"},
        {"sensor position, extra values ignored", [](SOCKETFD h) {
             // Of the seven values, the first six become X, Y, Z, A, B, C; the 99 never reaches
             // the payload.
             return conveyor_belt_tracking_set_sensor_calibration_robot(h, 2, 1, {1, 2, 3, 4, 5, 6, 99});
         },
         0x4823,
         "{\"conveyorID\":1,\"robot\":2,\"sensorPos\":{\"A\":4.0,\"B\":5.0,\"C\":6.0,\"X\":1.0,\"Y\":2.0,\"Z\":3.0}}\n"},
        {"tracking range", [](SOCKETFD h) {
             return conveyor_belt_tracking_set_tracking_range(h, 2, 1, 2, 3, -3, 4, -4, 0.5);
         },
         0x4830,
         "{\"conveyorID\":2,\"position\":{\"receLatestPos\":1.0,\"trackRangeXMax\":2.0,\"trackRangeYMax\":3.0,"
         "\"trackRangeYMin\":-3.0,\"trackRangeZMax\":4.0,\"trackRangeZMin\":-4.0,\"trackStartXPoint\":0.5},"
         "\"robot\":1}\n"},
        {"wait point", [](SOCKETFD h) {
             // Only the first seven of the eight values are sent. "posDeg" is each pos value times
             // 180/3.14, so 1 gives 57.324840764331206.
             return conveyor_belt_tracking_set_tracking_wait_point(h, 1, true, 0.5, {1, 0, 0, 0, 0, 0, 0, 8});
         },
         0x483A,
         "{\"conveyorID\":1,\"delayDetectTime\":0.5,\"isWait\":true,\"pos\":[1.0,0.0,0.0,0.0,0.0,0.0,0.0],"
         "\"posDeg\":[57.324840764331206,0.0,0.0,0.0,0.0,0.0,0.0],\"robot\":1}\n"},
        {"wait point factor on every value", [](SOCKETFD h) {
             // The factor also applies to the last value and keeps the sign: -2 gives
             // -114.64968152866241.
             return conveyor_belt_tracking_set_tracking_wait_point_robot(h, 2, 4, false, 0, {0, 0, 0, 0, 0, 0, -2});
         },
         0x483A,
         "{\"conveyorID\":4,\"delayDetectTime\":0.0,\"isWait\":false,\"pos\":[0.0,0.0,0.0,0.0,0.0,0.0,-2.0],"
         "\"posDeg\":[0.0,0.0,0.0,0.0,0.0,0.0,-114.64968152866241],\"robot\":2}\n"},
        {"calibration start", [](SOCKETFD h) { return conveyor_belt_set_sensor_calibration(h, 5); }, 0x481A,
         "{\"conveyorID\":5,\"robot\":1}\n"},
        {"calibration point", [](SOCKETFD h) { return conveyor_belt_calibrate_for_sensor_point_robot(h, 2, 5); },
         0x481E, "{\"conveyorID\":5,\"robot\":2}\n"},
        {"calibration calculate", [](SOCKETFD h) { return conveyor_belt_calculate_for_sensor_point(h, -1); }, 0x4818,
         "{\"conveyorID\":-1,\"robot\":1}\n"},
        {"get basic", [&](SOCKETFD h) { return conveyor_belt_get_basic_paramters_robot(h, 2, 3, basic); }, 0x4802,
         "{\"conveyorID\":3,\"robot\":2}\n", 0x4803},
        {"get identification", [&](SOCKETFD h) { return conveyor_belt_get_identification_paramters(h, 3, identification); },
         0x4805, "{\"conveyorID\":3,\"robot\":1}\n", 0x4806},
        {"get sensor", [&](SOCKETFD h) { return conveyor_belt_get_sensor_paramters(h, 3, sensor); }, 0x4816,
         "{\"conveyorID\":3,\"robot\":1}\n", 0x4817},
        {"get range", [&](SOCKETFD h) { return conveyor_belt_get_track_range_paramters_robot(h, 4, 3, range); },
         0x4831, "{\"conveyorID\":3,\"robot\":4}\n", 0x4832},
        {"get wait point", [&](SOCKETFD h) { return conveyor_belt_get_wait_point_paramters(h, 3, wait); }, 0x483B,
         "{\"conveyorID\":3,\"robot\":1}\n", 0x483C},
    };
    // expectRequests makes each call against the fake and compares the request it received with
    // the case.
    expectRequests(fake, handle, cases);
}

TEST_F(ConveyorTest, ShortListsAreRefusedWithoutSending) {
    const std::size_t before = fake.received().size();
    // The unknown handle 999 also gets PARAM_ERR, which shows that list lengths are checked before
    // the handle.
    for (SOCKETFD h : {handle, 999}) {  // checked before the handle
        // A sensor calibration needs at least six values, so an empty list and five values are
        // both refused.
        EXPECT_EQ(conveyor_belt_tracking_set_sensor_calibration(h, 1, {}), PARAM_ERR);
        EXPECT_EQ(conveyor_belt_tracking_set_sensor_calibration(h, 1, {1, 2, 3, 4, 5}), PARAM_ERR);
        // A wait point needs seven values, so six are refused.
        EXPECT_EQ(conveyor_belt_tracking_set_tracking_wait_point(h, 1, true, 0, {1, 2, 3, 4, 5, 6}), PARAM_ERR);
        EXPECT_EQ(conveyor_belt_tracking_set_tracking_wait_point_robot(h, 2, 1, true, 0, {}), PARAM_ERR);
    }
    expectNothingSentSince(fake, handle, before);
    // With six values the length check passes, and the unknown handle then gives DISCONNECT.
    EXPECT_EQ(conveyor_belt_tracking_set_sensor_calibration(999, 1, {1, 2, 3, 4, 5, 6}), DISCONNECT);
    EXPECT_EQ(conveyor_belt_set_sensor_calibration(999, 1), DISCONNECT);
}

TEST_F(ConveyorTest, BasicParametersAreReadByObject) {
    struct Case {
        const char* name;
        std::string reply;
        ConveyorBasicParams expected;
    };
    // Fields set to 9 show which ones a reply changed: a 9 that is still there was not touched.
    ConveyorBasicParams initial;
    initial.conveyorID = 9;
    initial.compensation_time = 9;
    initial.conveyor_speed = 9;
    initial.track_height = 9;
    ConveyorBasicParams full;
    full.conveyorID = 2;
    full.compensation_encoderVal = 13;
    full.compensation_time = 12;
    full.conveyor_encoderDirection = 1;
    full.conveyor_encoderResolution = 0.5;
    full.conveyor_encoderValue = 11;
    full.conveyor_maxEncoderVal = 1000;
    full.conveyor_minEncoderVal = -1000;
    full.conveyor_posRecordMode = 3;
    full.conveyor_speed = 250.5;
    full.conveyor_userCoord = 4;
    full.track_height = 7;
    full.track_on_run_mode_with_target_overrun = 8;
    ConveyorBasicParams noConveyor = initial;
    noConveyor.compensation_encoderVal = 5;
    // The reply's "conveyorID":5 is not taken either, because it is read only together with a
    // "conveyor" object; the conveyor fields and track_height stay 9.
    noConveyor.compensation_time = 0;  // absent inside a present object reads 0
    ConveyorBasicParams conveyorOnly = initial;
    conveyorOnly.conveyorID = 0;  // taken with "conveyor", absent: 0
    conveyorOnly.conveyor_speed = 0;
    conveyorOnly.conveyor_userCoord = 2;
    const std::vector<Case> cases = {
        {"full",
         R"({"conveyorID":2,"compensation":{"encoderVal":13,"time":12},"conveyor":{"encoderDirection":1,)"
         R"("encoderResolution":0.5,"encoderValue":11,"maxEncoderVal":1000,"minEncoderVal":-1000,"posRecordMode":3,)"
         R"("speed":250.5,"userCoord":4},"track":{"height":7,"track_on_run_mode_with_target_overrun":8}})",
         full},
        {"no conveyor keeps the conveyor number", R"({"conveyorID":5,"compensation":{"encoderVal":5}})", noConveyor},
        {"conveyor without number", R"({"conveyor":{"userCoord":2}})", conveyorOnly},
    };
    for (const Case& c : cases) {
        replyOnce(fake, 0x4802, 0x4803, c.reply);
        ConveyorBasicParams p = initial;
        ASSERT_EQ(conveyor_belt_get_basic_paramters(handle, 1, p), SUCCESS) << c.name;
        const ConveyorBasicParams& e = c.expected;
        // Both sides are compared as one vector of doubles, so a mismatch prints all thirteen
        // fields side by side.
        EXPECT_EQ(std::vector<double>({double(p.conveyorID), p.compensation_encoderVal, p.compensation_time,
                                       double(p.conveyor_encoderDirection), p.conveyor_encoderResolution,
                                       p.conveyor_encoderValue, p.conveyor_maxEncoderVal, p.conveyor_minEncoderVal,
                                       double(p.conveyor_posRecordMode), p.conveyor_speed, double(p.conveyor_userCoord),
                                       double(p.track_height), double(p.track_on_run_mode_with_target_overrun)}),
                  std::vector<double>({double(e.conveyorID), e.compensation_encoderVal, e.compensation_time,
                                       double(e.conveyor_encoderDirection), e.conveyor_encoderResolution,
                                       e.conveyor_encoderValue, e.conveyor_maxEncoderVal, e.conveyor_minEncoderVal,
                                       double(e.conveyor_posRecordMode), e.conveyor_speed, double(e.conveyor_userCoord),
                                       double(e.track_height), double(e.track_on_run_mode_with_target_overrun)}))
            << c.name;
    }
}

TEST_F(ConveyorTest, IdentificationTextsComeFromNullNumbersAndTexts) {
    struct Case {
        const char* name;
        std::string reply;
        std::string globalVar;
        std::string communication;
        int visionID;
    };
    // A null globalVar reads as an empty text, and a number in communication becomes its digits,
    // "5"; in the last case absent keys leave "old" and visionID 7 as they were.
    const std::vector<Case> cases = {
        {"null and number", R"({"detectSrc":{"globalVar":null,"visionID":3},"identification":{"communication":5}})", "",
         "5", 3},
        {"texts", R"({"detectSrc":{"globalVar":"GI001"},"identification":{"communication":"tcp"}})", "GI001", "tcp", 7},
        {"absent keys keep the fields", R"({"conveyorID":4})", "old", "old", 7},
    };
    for (const Case& c : cases) {
        replyOnce(fake, 0x4805, 0x4806, c.reply);
        ConveyorIdentificationParams p;
        p.detectSrc_globalVar = "old";
        p.identification_communication = "old";
        p.detectSrc_visionID = 7;
        ASSERT_EQ(conveyor_belt_get_identification_paramters(handle, 1, p), SUCCESS) << c.name;
        EXPECT_EQ(p.detectSrc_globalVar, c.globalVar) << c.name;
        EXPECT_EQ(p.identification_communication, c.communication) << c.name;
        EXPECT_EQ(p.detectSrc_visionID, c.visionID) << c.name;
    }
    // The reply class decodes its own stored text too.
    RecvConveyorIdentificationParamter reply;
    // processingData only stores the text; getConveyorIdentificationParamter decodes it, turning
    // the number 12 into the text "12".
    reply.processingData(R"({"conveyorID":2,"detectSrc":{"type":1,"DI_capturePos":4},)"
                         R"("identification":{"sensorTrg":6,"type":2,"communication":12}})");
    ConveyorIdentificationParams p;
    ASSERT_TRUE(reply.getConveyorIdentificationParamter(p));
    EXPECT_EQ(std::vector<int>({p.conveyorID, p.detectSrc_type, p.detectSrc_DI_capturePos, p.identification_sensorTrg,
                                p.identification_type}),
              std::vector<int>({2, 1, 4, 6, 2}));
    EXPECT_EQ(p.identification_communication, "12");
    // After unreadable text the getter returns false, and p keeps the conveyorID 2 from the
    // earlier read.
    reply.processingData("not json");
    EXPECT_FALSE(reply.getConveyorIdentificationParamter(p));
    EXPECT_EQ(p.conveyorID, 2);
}

TEST_F(ConveyorTest, SensorAndRangeRepliesChangeOnlyPresentFields) {
    replyOnce(fake, 0x4816, 0x4817, R"({"sensorPosDeg":{"X":1}})");
    ConveyorSensorParams s;
    s.conveyorID = 3;
    s.sensorPosDeg_Y = 2;
    s.sensorPosDeg_C = 6;
    // Only X is in the reply, so X becomes 1, Y 2 and C 6 are kept, and conveyorID stays 3 because
    // the reply has none.
    ASSERT_EQ(conveyor_belt_get_sensor_paramters(handle, 3, s), SUCCESS);
    EXPECT_EQ(std::vector<double>({double(s.conveyorID), s.sensorPosDeg_X, s.sensorPosDeg_Y, s.sensorPosDeg_Z,
                                   s.sensorPosDeg_A, s.sensorPosDeg_B, s.sensorPosDeg_C}),
              std::vector<double>({3, 1, 2, 0, 0, 0, 6}));

    replyOnce(fake, 0x4831, 0x4832,
              R"({"conveyorID":2,"position":{"receLatestPos":1,"trackRangeXMax":2,"trackRangeYMax":3,)"
              R"("trackRangeYMin":-3,"trackRangeZMax":4,"trackRangeZMin":-4}})");
    ConveyorTrackRangeParams r;
    r.position_trackStartXPoint = 8;
    // trackStartXPoint is missing from the position object, so it keeps its 8.
    ASSERT_EQ(conveyor_belt_get_track_range_paramters(handle, 2, r), SUCCESS);
    EXPECT_EQ(std::vector<double>({double(r.conveyorID), r.position_receLatestPos, r.position_trackRangeXMax,
                                   r.position_trackRangeYMax, r.position_trackRangeYMin, r.position_trackRangeZMax,
                                   r.position_trackRangeZMin, r.position_trackStartXPoint}),
              std::vector<double>({2, 1, 2, 3, -3, 4, -4, 8}));
}

TEST_F(ConveyorTest, WaitPointIsPaddedToSevenAndReadsNullAsZero) {
    struct Case {
        const char* name;
        std::vector<double> initial;
        std::string reply;
        std::vector<double> expected;
    };
    // The list ends up with at least seven entries, padded with 0, and a null inside reads as 0.
    // Only the first seven are read from the reply: nine nines and a nine-value reply leave 1 to 7
    // followed by the old 9, 9.
    const std::vector<Case> cases = {
        {"null inside", {}, R"({"pos":[1,null,3]})", {1, 0, 3, 0, 0, 0, 0}},
        {"no pos still pads", {5}, R"({"isWait":true})", {5, 0, 0, 0, 0, 0, 0}},
        {"longer list keeps its length", {9, 9, 9, 9, 9, 9, 9, 9, 9}, R"({"pos":[1,2,3,4,5,6,7,8,9]})",
         {1, 2, 3, 4, 5, 6, 7, 9, 9}},
    };
    for (const Case& c : cases) {
        replyOnce(fake, 0x483B, 0x483C, c.reply);
        ConveyorWaitPointParams p;
        p.pos = c.initial;
        ASSERT_EQ(conveyor_belt_get_wait_point_paramters(handle, 1, p), SUCCESS) << c.name;
        EXPECT_EQ(p.pos, c.expected) << c.name;
    }
    // The remaining fields come from their top-level keys.
    replyOnce(fake, 0x483B, 0x483C, R"({"conveyorID":4,"delayDetectTime":1.5,"isWait":true})");
    ConveyorWaitPointParams p;
    ASSERT_EQ(conveyor_belt_get_wait_point_paramters(handle, 4, p), SUCCESS);
    EXPECT_EQ(p.conveyorID, 4);
    EXPECT_EQ(p.delayDetectTime, 1.5);
    EXPECT_TRUE(p.isWait);
}

TEST_F(ConveyorTest, HostileRepliesLeaveRecordsUntouched) {
    struct Case {
        unsigned request;
        unsigned reply;
        std::string text;
    };
    // Each text puts a wrong type where a read expects a number, text, object or list.
    std::vector<Case> cases = {
        {0x4802, 0x4803, R"({"conveyor":{"speed":"fast"}})"},
        {0x4802, 0x4803, R"({"conveyor":[1]})"},
        {0x4805, 0x4806, R"({"detectSrc":{"globalVar":{"name":"x"}}})"},
        {0x4805, 0x4806, R"({"identification":[5]})"},
        {0x4816, 0x4817, R"({"sensorPosDeg":{"X":"1"}})"},
        {0x4831, 0x4832, R"({"position":{"receLatestPos":5,"trackRangeXMax":"far"}})"},
        {0x483B, 0x483C, R"({"pos":[1,"two",3]})"},
        {0x483B, 0x483C, R"({"pos":{"x":1}})"},
    };
    // Text that cannot be read, to every read.
    for (const UnreadableReply& u : unreadableReplies("conveyor")) {
        // Every unreadable text is paired with every getter; each reply code is its request code
        // plus one, as in the table above.
        for (unsigned request : {0x4802u, 0x4805u, 0x4816u, 0x4831u, 0x483Bu}) {
            cases.push_back({request, request + 1, u.text});
        }
    }
    for (const Case& c : cases) {
        replyOnce(fake, c.request, c.reply, c.text);
        ConveyorBasicParams basic;
        ConveyorIdentificationParams identification;
        ConveyorSensorParams sensor;
        ConveyorTrackRangeParams range;
        ConveyorWaitPointParams wait;
        // A one-entry list that stays unpadded shows that the reply left the record untouched.
        wait.pos = {4};
        // expectExceptionResult runs the getter chosen by the request code and labels a failure
        // with the first 60 characters of the text.
        expectExceptionResult(
            [&] {
                switch (c.request) {
                    case 0x4802: return conveyor_belt_get_basic_paramters(handle, 1, basic);
                    case 0x4805: return conveyor_belt_get_identification_paramters(handle, 1, identification);
                    case 0x4816: return conveyor_belt_get_sensor_paramters(handle, 1, sensor);
                    case 0x4831: return conveyor_belt_get_track_range_paramters(handle, 1, range);
                    default: return conveyor_belt_get_wait_point_paramters(handle, 1, wait);
                }
            },
            c.text.substr(0, 60));
        // All five records are checked on every case, even though only one getter ran.
        EXPECT_EQ(basic.conveyor_speed, 0.0) << c.text;
        EXPECT_EQ(identification.detectSrc_globalVar, "") << c.text;
        EXPECT_EQ(sensor.sensorPosDeg_X, 0.0) << c.text;
        EXPECT_EQ(range.position_receLatestPos, 0.0) << c.text;
        EXPECT_EQ(wait.pos, std::vector<double>{4}) << c.text;
    }
}

TEST(ConveyorReplies, DeeplyNestedIdentificationGivesExceptionUnderTheGuard) {
    // An identification nested 1001 lists deep is read inside qor::api::guarded, which must turn
    // the failure into the exception result.
    const std::string deep = nestedArrays(1001);
    RecvConveyorIdentificationParamter reply;
    reply.processingData("{\"detectSrc\":" + deep + "}");
    ConveyorIdentificationParams p;
    p.detectSrc_globalVar = "kept";
    expectExceptionResult(
        [&] { return qor::api::guarded([&] { return int(reply.getConveyorIdentificationParamter(p)); }); }, "deep");
    // The failed read leaves the text field as it was.
    EXPECT_EQ(p.detectSrc_globalVar, "kept");
}

}  // namespace
