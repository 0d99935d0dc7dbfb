// Global positions and variables on the wire: exact request texts, the range checks of a
// global position at their bounds, list shaping and the typed reading of variables.
#include <gtest/gtest.h>

#include <cmath>

#include "tests/integration/wire_cases.h"

namespace {

using namespace qor::test;

using GlobalDataTest = ConnectedTest;

// Builds count consecutive values starting at first. For example, iota(3, 0) gives {0, 1, 2}.
std::vector<double> iota(std::size_t count, double first) {
    std::vector<double> values(count);
    for (std::size_t i = 0; i < count; ++i) values[i] = first + static_cast<double>(i);
    return values;
}

TEST_F(GlobalDataTest, OperationsSendTheirRequests) {
    // The header is coord 1, flag 1, configuration 0, tool 3 and user 4, followed by seven values.
    // Element 0 travels both as "coord" and inside "pos".
    const std::vector<double> cartesian = {1, 1, 0, 3, 4, 0, 0, 100.5, -200, 300, 3, -3, 0.5, 0};
    // Setting element 0 to 2 shows in the request as coord 2.0 and as the first pos value. Only
    // elements 0..20 appear in "pos".
    std::vector<double> sync = iota(23, 0);  // two values beyond the 21 that are sent
    sync[0] = 2;
    double value = 0;
    std::vector<double> out;
    // The variable type comes from the name's prefix: GI is 0, GD is 1, GB is 2, GS is 3, and any
    // other prefix, including lower-case, is -1. The value is always sent as a double. Position
    // setters name the position "posName", while sync setters use "varname". Setting a position
    // for robot 2 still sends robot 0.
    const std::vector<WireCase> cases = {
        {"position for robot 2 names robot 0",
         [&](SOCKETFD h) { return set_global_position_robot(h, 2, "GP0001", cartesian); }, 0x5604,
         "{\"coord\":1.0,\"pos\":[1.0,1.0,0.0,3.0,4.0,0.0,0.0,100.5,-200.0,300.0,3.0,-3.0,0.5,0.0],"
         "\"posName\":\"GP0001\",\"robot\":0}\n"},
        {"sync position", [&](SOCKETFD h) { return set_global_sync_position_robot(h, 2, "GE0001", sync); }, 0x561A,
         "{\"coord\":2.0,\"pos\":[2.0,1.0,2.0,3.0,4.0,5.0,6.0,7.0,8.0,9.0,10.0,11.0,12.0,13.0,14.0,15.0,16.0,17.0,"
         "18.0,19.0,20.0],\"robot\":2,\"varname\":\"GE0001\"}\n"},
        {"integer variable", [](SOCKETFD h) { return set_global_variant(h, "GI001", 5); }, 0x5607,
         "{\"robot\":1,\"varName\":\"GI001\",\"varType\":0,\"varValue\":5.0}\n"},
        {"double variable", [](SOCKETFD h) { return set_global_variant_robot(h, 2, "GD001", 2.5); }, 0x5607,
         "{\"robot\":2,\"varName\":\"GD001\",\"varType\":1,\"varValue\":2.5}\n"},
        {"boolean variable", [](SOCKETFD h) { return set_global_variant(h, "GB001", 1); }, 0x5607,
         "{\"robot\":1,\"varName\":\"GB001\",\"varType\":2,\"varValue\":1.0}\n"},
        {"string variable", [](SOCKETFD h) { return set_global_variant(h, "GS001", 0); }, 0x5607,
         "{\"robot\":1,\"varName\":\"GS001\",\"varType\":3,\"varValue\":0.0}\n"},
        {"untyped variable is still sent", [](SOCKETFD h) { return set_global_variant(h, "GX001", 1); }, 0x5607,
         "{\"robot\":1,\"varName\":\"GX001\",\"varType\":-1,\"varValue\":1.0}\n"},
        {"lower-case prefix is untyped", [](SOCKETFD h) { return set_global_variant(h, "gi001", 1); }, 0x5607,
         "{\"robot\":1,\"varName\":\"gi001\",\"varType\":-1,\"varValue\":1.0}\n"},
        {"get variable", [&](SOCKETFD h) { return get_global_variant_robot(h, 2, "GB001", value); }, 0x560B,
         "{\"robot\":2,\"varName\":\"GB001\",\"varType\":2}\n", 0x560C},
        {"get position", [&](SOCKETFD h) { return get_global_position(h, "GP0001", out); }, 0x5605,
         "{\"posName\":\"GP0001\",\"robot\":1}\n", 0x5606},
        {"get sync position", [&](SOCKETFD h) { return get_global_sync_position_robot(h, 3, "GE0001", out); },
         0x561B, "{\"robot\":3,\"varname\":\"GE0001\"}\n", 0x561C},
    };
    expectRequests(fake, handle, cases);
}

// Each case changes one element of a valid position. Accepted cases must reach the fake, and
// refused ones must send nothing. The bounds shown are: coord 0..3, configuration 0..8, tool and
// user 0..999, and elements 5 and 6 unchecked. Joint values are within 10000 and not NaN. With
// coord 1, x stays within 10000 and angles stay between about -3.146 and 3.146. Coord 0 applies
// the joint rule to every value.
TEST_F(GlobalDataTest, GlobalPositionChecksHoldAtTheirBounds) {
    const std::vector<double> joint = {0, 0, 0, 0, 0, 0, 0, 10, 20, 30, 40, 50, 60, 70};
    const std::vector<double> cartesian = {1, 1, 0, 0, 0, 0, 0, 100, 200, 300, 3, -3, 0.5, 0};
    std::vector<double> cartesianInCoord0 = cartesian;
    cartesianInCoord0[0] = 0;
    std::vector<double> halfFlag = joint;
    halfFlag[1] = 0.5;
    struct Case {
        const char* name;
        // A reference is enough because the base vectors outlive the case table in this scope.
        const std::vector<double>& base;
        std::size_t index;
        double value;
        bool accepted;
    };
    const std::vector<Case> cases = {
        {"coord 3", joint, 0, 3, true},
        {"coord 4", joint, 0, 4, false},
        {"coord -1", joint, 0, -1, false},
        {"flag 2", joint, 1, 2, false},
        {"configuration 8", joint, 2, 8, true},
        {"configuration 9", joint, 2, 9, false},
        {"tool 999", joint, 3, 999, true},
        {"tool 1000", joint, 3, 1000, false},
        {"user 1000", joint, 4, 1000, false},
        {"user -1", joint, 4, -1, false},
        {"elements 5 and 6 are free", joint, 5, 12345, true},
        {"joint 10000.0", joint, 13, 10000.0, true},
        {"joint 10000.5", joint, 13, 10000.5, false},
        {"joint -10000.5", joint, 7, -10000.5, false},
        {"joint NaN", joint, 10, std::nan(""), false},
        {"cartesian x 10000.5", cartesian, 9, 10000.5, false},
        {"cartesian angle -3.146", cartesian, 13, -3.146, true},
        {"cartesian angle 3.147", cartesian, 12, 3.147, false},
        {"angle 3.2 in coord 0", cartesianInCoord0, 10, 3.2, true},
        {"x 10000.5 in coord 0", cartesianInCoord0, 7, 10000.5, false},
        {"flag 0.5 selects no value check", halfFlag, 7, 99999, true},
        {"flag 0.5 keeps header checks", halfFlag, 2, 9, false},
    };
    for (const Case& c : cases) {
        std::vector<double> position = c.base;
        position[c.index] = c.value;
        const std::size_t before = fake.received().size();
        if (c.accepted) {
            EXPECT_EQ(set_global_position(handle, "GP0001", position), SUCCESS) << c.name;
            // Waits for a 0x5604 message newer than the snapshot, so an earlier send cannot
            // satisfy this case.
            EXPECT_TRUE(fake.waitForCode(0x5604, before)) << c.name;
        } else {
            EXPECT_EQ(set_global_position(handle, "GP0001", position), PARAM_ERR) << c.name;
            expectNothingSentSince(fake, handle, before);
        }
    }
}

// A position needs at least 14 values and a sync position at least 21.
TEST_F(GlobalDataTest, ShortListsAndShortNamesAreRefusedWithoutSending) {
    double value = 8;
    const std::size_t before = fake.received().size();
    EXPECT_EQ(set_global_position(handle, "GP0001", std::vector<double>(13, 0.0)), PARAM_ERR);
    EXPECT_EQ(set_global_position(handle, "GP0001", {}), PARAM_ERR);
    EXPECT_EQ(set_global_sync_position(handle, "GE0001", std::vector<double>(20, 0.0)), PARAM_ERR);
    // The four-character name is refused without sending, but the setter reports RECEIVE_FAILED
    // while the getter reports PARAM_ERR.
    EXPECT_EQ(set_global_variant(handle, "GD01", 1.0), RECEIVE_FAILED);
    EXPECT_EQ(get_global_variant(handle, "GD01", value), PARAM_ERR);
    EXPECT_EQ(value, 8.0);
    expectNothingSentSince(fake, handle, before);
    // The handle is looked up first.
    EXPECT_EQ(set_global_position(500, "GP0001", {}), DISCONNECT);
    EXPECT_EQ(set_global_sync_position(500, "GE0001", {}), DISCONNECT);
    EXPECT_EQ(set_global_variant(500, "GD01", 1.0), DISCONNECT);
    EXPECT_EQ(get_global_variant(500, "GD01", value), DISCONNECT);
}

// Reads resize the output to exactly 14 values for a position and 21 for a sync position. Longer
// replies are cut, and missing values become zeros. Previous contents are discarded, so 20 fives
// become 14 zeros.
TEST_F(GlobalDataTest, PositionReadsAreMadeExactlyFullLength) {
    struct Case {
        const char* name;
        unsigned code;
        unsigned replyCode;
        std::vector<double> initial;
        std::string reply;
        std::vector<double> expected;
    };
    const std::vector<Case> cases = {
        {"from empty", 0x5605, 0x5606, {}, R"({"posValue":[0,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15]})", iota(14, 0)},
        {"no posValue reads zeros", 0x5605, 0x5606, std::vector<double>(20, 5.0), R"({"posName":"GP0001"})",
         std::vector<double>(14, 0.0)},
        {"short posValue", 0x5605, 0x5606, {}, R"({"posValue":[1.5]})",
         [] {
             std::vector<double> v(14, 0.0);
             v[0] = 1.5;
             return v;
         }()},
        {"sync", 0x561B, 0x561C, {9}, R"({"posValue":[1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20,21,22]})",
         iota(21, 1)},
    };
    for (const Case& c : cases) {
        replyOnce(fake, c.code, c.replyCode, c.reply);
        std::vector<double> values = c.initial;
        // The request code selects which reader the case runs.
        const int rc = c.code == 0x5605 ? get_global_position(handle, "GP0001", values)
                                        : get_global_sync_position(handle, "GE0001", values);
        EXPECT_EQ(rc, SUCCESS) << c.name;
        EXPECT_EQ(values, c.expected) << c.name;
    }
}

// varType 0 truncates, so 7.9 reads as 7. Type 1 reads the double as is. Type 2 maps true to 1 and
// false to 0. Type 3 and any unknown type give -1. A missing type acts as 0.
TEST_F(GlobalDataTest, VariableValueIsReadByItsReportedType) {
    const std::vector<std::pair<std::string, double>> cases = {
        {R"({"varType":0,"varValue":7.9})", 7.0},     {R"({"varType":0,"varValue":-7})", -7.0},
        {R"({"varType":1,"varValue":2.5})", 2.5},     {R"({"varType":2,"varValue":true})", 1.0},
        {R"({"varType":2,"varValue":false})", 0.0},   {R"({"varType":3,"varValue":"text"})", -1.0},
        {R"({"varType":9,"varValue":4})", -1.0},      {R"({"varValue":3})", 3.0},  // missing type reads 0
    };
    for (const auto& [reply, expected] : cases) {
        replyOnce(fake, 0x560B, 0x560C, reply);
        // Seeding with 42 shows that every case overwrites the output.
        double value = 42;
        EXPECT_EQ(get_global_variant(handle, "GD001", value), SUCCESS) << reply;
        EXPECT_EQ(value, expected) << reply;
    }
}

TEST_F(GlobalDataTest, WrongJsonTypesGiveExceptionAndKeepOutputs) {
    std::vector<double> values = {1, 2};
    replyOnce(fake, 0x5605, 0x5606, R"({"posValue":{"x":1}})");
    expectExceptionResult([&] { return get_global_position(handle, "GP0001", values); }, "posValue as object");
    EXPECT_EQ(values, (std::vector<double>{1, 2}));

    double value = 6;
    // A numeric type with a text value is an error, not a conversion.
    replyOnce(fake, 0x560B, 0x560C, R"({"varType":1,"varValue":"2.5"})");
    expectExceptionResult([&] { return get_global_variant(handle, "GD001", value); }, "double as text");
    EXPECT_EQ(value, 6.0);

    // A reply that is not JSON cannot be read either: never success.
    replyOnce(fake, 0x5605, 0x5606, "{");
    expectExceptionResult([&] { return get_global_position(handle, "GP0001", values); }, "position not JSON");
    EXPECT_EQ(values, (std::vector<double>{1, 2}));
    // NaN is not a JSON literal, so this reply fails parsing like the truncated "{" reply above.
    replyOnce(fake, 0x560B, 0x560C, R"({"varType":1,"varValue":NaN})");
    expectExceptionResult([&] { return get_global_variant(handle, "GD001", value); }, "value NaN");
    EXPECT_EQ(value, 6.0);
}

// Reads on an unconnected handle return DISCONNECT before any output is written, so the vector
// stays empty.
TEST(GlobalDataNoConnection, ReadsOnUnknownHandleAreDisconnect) {
    std::vector<double> values;
    EXPECT_EQ(get_global_position(500, "GP0001", values), DISCONNECT);
    EXPECT_EQ(get_global_sync_position(500, "GE0001", values), DISCONNECT);
    EXPECT_TRUE(values.empty());
}

}  // namespace
