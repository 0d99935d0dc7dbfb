// Instruction objects rendered as the controller's job-program JSON. The texts are compared
// as written on the wire, so a real written where an integer belongs (50.0 for 50), a missing
// or extra key, or a key of another class shows up.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "messaging/queue_motion.h"
#include "instructions/command_to_json.h"
#include "messaging/json_text.h"

namespace {

// The compact wire text of `value`, without the line feed of a request.
std::string text(const Json::Value& value) {
    // qor::json::write ends a request with a line feed; it is removed so expectations compare the
    // object text alone.
    std::string written = qor::json::write(value);
    if (!written.empty() && written.back() == '\n') written.pop_back();
    return written;
}

// The wire text of a parameter object of `data` (its text as written), with a velocity unit.
std::string para(const std::string& data, int vUnit = 0) {
    // Keys are in alphabetical order, as in every expected text here; vUnit 0 leaves out
    // "m_vUnit", so para("5", 2) is {"data":5,"m_vUnit":2,"secondvalue":0,"value":0,"varname":""}.
    return "{\"data\":" + data + (vUnit ? ",\"m_vUnit\":" + std::to_string(vUnit) : "") +
           ",\"secondvalue\":0,\"value\":0,\"varname\":\"\"}";
}

std::string join(const std::vector<std::string>& elements) {
    std::string joined;
    // Comma-separated with no trailing comma; an empty list gives an empty string.
    for (std::size_t i = 0; i < elements.size(); ++i) joined += (i ? "," : "") + elements[i];
    return joined;
}

// A position object: `head` members, then "data" with `elements` (texts as written), then
// `middle` members, then "paraVarData" with their parameter objects (null stays null; an
// integer filler "0" gets the parameter object of `zeroPara`).
std::string positionObject(const std::string& head, const std::vector<std::string>& elements,
                           const std::string& middle, const std::string& zeroPara = "0") {
    std::vector<std::string> paras;
    for (const std::string& element : elements) {
        // Each parameter object takes the element's own text as its data, so "3.0" gives
        // para("3.0"). Two elements differ: null stays null, and the integer filler "0" takes
        // zeroPara, so the conveyor's "0.0" turns filler zeros into real-zero parameters.
        paras.push_back(element == "null" ? element : para(element == "0" ? zeroPara : element));
    }
    return "{" + head + ",\"data\":[" + join(elements) + "]," + middle + ",\"paraVarData\":[" + join(paras) + "]}";
}

// `count` copies of `element`.
std::vector<std::string> repeat(const std::string& element, std::size_t count) {
    return std::vector<std::string>(count, element);
}
std::vector<std::string> operator+(std::vector<std::string> first, const std::vector<std::string>& second) {
    // first is taken by value, so the caller's vector is left as it was.
    first.insert(first.end(), second.begin(), second.end());
    return first;
}
// Texts of the reals first, first + 1, ... (count of them).
std::vector<std::string> reals(int first, std::size_t count) {
    std::vector<std::string> out;
    // Builds "1.0", "2.0", ..., the writer's text for whole-valued reals, matching what
    // ramp(first, count) renders as.
    for (std::size_t i = 0; i < count; ++i) out.push_back(std::to_string(first + static_cast<int>(i)) + ".0");
    return out;
}
std::vector<double> ramp(double first, std::size_t count) {
    std::vector<double> values(count);
    for (std::size_t i = 0; i < count; ++i) values[i] = first + static_cast<double>(i);
    return values;
}

// Seven target values 1..7 unless given; every other MoveCmd field keeps its default.
MoveCmd moveCmd(int coord, std::vector<double> values = ramp(1, 7)) {
    MoveCmd cmd;
    cmd.coord = coord;
    cmd.targetPosValue = std::move(values);
    return cmd;
}

// One member of a rendered instruction and its expected wire text.
struct MemberCase {
    const char* name;
    Json::Value rendered;
    // Keys walked from rendered, outermost first, to reach the member under test.
    std::vector<const char*> path;
    std::string expected;
};

void expectMembers(const std::vector<MemberCase>& cases) {
    for (const MemberCase& c : cases) {
        Json::Value member = c.rendered;
        for (const char* key : c.path) {
            // ASSERT_TRUE returns from this function on failure, so a missing key also stops the
            // remaining cases.
            ASSERT_TRUE(member.isMember(key)) << c.name << ": no \"" << key << "\" in " << text(member);
            // member is a copy, so walking down it leaves c.rendered untouched.
            member = member[key];
        }
        EXPECT_EQ(text(member), c.expected) << c.name;
    }
}

TEST(MoveInstruction, RendersEveryKeyWithItsType) {
    // Ten target values, of which this kind keeps seven.
    MoveCmd cmd = moveCmd(1, ramp(1, 10));
    cmd.velocity = 49.9;
    cmd.acc = 20;
    cmd.dec = 30.5;
    cmd.pl = 2;
    cmd.time = 7;
    cmd.toolNum = 4;
    cmd.userNum = 5;
    cmd.configuration = 6;
    cmd.targetPosType = PosType_GPType;
    cmd.targetPosName = "GP0003";
    cmd.posidtype = 3;
    // ctype 5 comes from the GP target kind. The seven header elements hold numbers set on the
    // command (1, 6, 4, 5), and the target values 1..7 and seven zeros follow them.
    const std::string robotPos =
        positionObject("\"ctype\":5", std::vector<std::string>{"1.0", "1.0", "6.0", "4.0", "5.0", "0.0", "0.0"} + reals(1, 7) + repeat("0.0", 7),
                       "\"key\":\"GP0003\"");
    // Reals stay reals: acc 20 goes out as 20.0 and velocity at 17-digit precision, while pl and
    // time stay integers. ParaV carries the velocity truncated to 49 with unit 1 for coordinate 1,
    // and "para" is the constructor's third argument, 4.
    const std::string expected =
        "{\"ParaACC\":" + para("20.0") + ",\"ParaDEC\":" + para("30.5") + ",\"ParaPL\":" + para("2") +
        ",\"ParaSPIN\":" + para("0") + ",\"ParaSYNC\":" + para("0") + ",\"ParaTIME\":" + para("7") +
        ",\"ParaV\":" + para("49", 1) + ",\"RobotPos\":" + robotPos + ",\"acc\":20.0,\"ctype\":0,\"dec\":30.5,\"imovecoord\":\"BF\",\"length\":0,\"logout\":false,\"margin\":0,"
        "\"offsetAxis\":0,\"para\":4,\"pl\":2,\"polish\":0,\"polishAngle\":0,\"polishID\":1,\"posidname\":\"GP0003\","
        "\"posidtype\":3,\"positionId\":\"GP0003\",\"radius\":0,\"side\":0,\"spin\":0,\"sync\":0,\"type\":28,"
        "\"userParamInt\":0,\"userParamString\":\"\",\"vUnit\":1,\"velocity\":49.899999999999999,\"width\":0}";
    EXPECT_EQ(text(MoveCommand(CIL, cmd, 4).toJson()), expected);
    // The incremental move is the same instruction without "para".
    Json::Value imove = IMoveCommand(IMOVE, cmd).toJson();
    EXPECT_FALSE(imove.isMember("para"));
    EXPECT_EQ(imove["type"], IMOVE);
    // One member fewer, matching the missing "para".
    EXPECT_EQ(imove.size(), MoveCommand(CIL, cmd, 4).toJson().size() - 1);
}

TEST(MoveInstruction, VelocityUnitsCoordinateNamesAndTruncation) {
    // Builds a move of the given kind and coordinate with seven target values; velocity defaults
    // to 50.
    const auto move = [](CmdType kind, int coord, double velocity = 50) {
        MoveCmd cmd = moveCmd(coord);
        cmd.velocity = velocity;
        return MoveCommand(kind, cmd, 0).toJson();
    };
    // Arguments after the type are velocity, acceleration, deceleration, time and PL, as the text
    // move case in SimpleInstructions shows.
    const auto moveComm = [](const char* type) { return MoveCommCommand(type, 50, 1, 1, 0, 0).toJson(); };
    // The "unknown text" case shows the text type is matched case-sensitively: lowercase "movj"
    // gets unit 1 like any non-joint text. Coordinates outside 0..3, such as 7 or -1, are named
    // "RF" like coordinate 0.
    expectMembers({
        // Joint kinds give their velocity in percent (unit 2), all other kinds unit 1; the
        // parameter's own unit follows the coordinate system: 2 in joint coordinates (0).
        {"movj coord 0", move(MOVJ, 0), {"vUnit"}, "2"},
        {"movj coord 0 m_vUnit", move(MOVJ, 0), {"ParaV", "m_vUnit"}, "2"},
        {"movj coord 1", move(MOVJ, 1), {"vUnit"}, "2"},
        {"movj coord 1 m_vUnit", move(MOVJ, 1), {"ParaV", "m_vUnit"}, "1"},
        {"movl coord 0", move(MOVL, 0), {"vUnit"}, "1"},
        {"movl coord 0 m_vUnit", move(MOVL, 0), {"ParaV", "m_vUnit"}, "2"},
        {"movc", move(MOVC, 1), {"vUnit"}, "1"},
        {"movca", move(MOVCA, 1), {"vUnit"}, "1"},
        {"movs", move(MOVS, 1), {"vUnit"}, "1"},
        {"cil", move(CIL, 1), {"vUnit"}, "1"},
        {"samov", move(SAMOV, 1), {"vUnit"}, "1"},
        {"movj extra", move(MOVJ_EXTRA, 1), {"vUnit"}, "2"},
        {"movl extra", move(MOVL_EXTRA, 1), {"vUnit"}, "1"},
        {"imove", IMoveCommand(IMOVE, moveCmd(1)).toJson(), {"vUnit"}, "1"},
        {"kind only", MoveCommand(MOVJ).toJson(), {"vUnit"}, "2"},
        {"MovJ text", moveComm("MovJ"), {"_pParaV", "m_vUnit"}, "2"},
        {"MovL text", moveComm("MovL"), {"_pParaV", "m_vUnit"}, "1"},
        {"MovC text", moveComm("MovC"), {"_pParaV", "m_vUnit"}, "1"},
        {"MovS text", moveComm("MovS"), {"_pParaV", "m_vUnit"}, "1"},
        {"unknown text", moveComm("movj"), {"_pParaV", "m_vUnit"}, "1"},
        {"coord 0", move(MOVL, 0), {"imovecoord"}, "\"RF\""},
        {"coord 1", move(MOVL, 1), {"imovecoord"}, "\"BF\""},
        {"coord 2", move(MOVL, 2), {"imovecoord"}, "\"TF\""},
        {"coord 3", move(MOVL, 3), {"imovecoord"}, "\"UF\""},
        {"coord 7", move(MOVL, 7), {"imovecoord"}, "\"RF\""},
        {"coord -1", move(MOVL, -1), {"imovecoord"}, "\"RF\""},
        // The velocity goes out as a real, its parameter as the integer truncated toward zero
        // (saturated where a caller's number does not fit an integer).
        {"velocity real", move(MOVL, 0, 49.9), {"velocity"}, "49.899999999999999"},
        {"velocity truncated", move(MOVL, 0, 49.9), {"ParaV", "data"}, "49"},
        {"negative truncated toward zero", move(MOVL, 0, -3.7), {"ParaV", "data"}, "-3"},
        {"huge saturates", move(MOVL, 0, 1e20), {"ParaV", "data"}, "2147483647"},
        {"huge negative saturates", move(MOVL, 0, -1e20), {"ParaV", "data"}, "-2147483648"},
        {"not a number", move(MOVL, 0, std::nan("")), {"ParaV", "data"}, "0"},
        {"text velocity truncated", MoveCommCommand("MovL", 99.99, 1, 1, 0, 0).toJson(), {"_pParaV", "data"}, "99"},
    });
}

TEST(MoveInstruction, TargetNameOnlyForNamedTargetKinds) {
    MoveCmd literal = moveCmd(0);
    literal.targetPosName = "P0009";
    // posidtype is set on both commands but rendered only for the named target kind; the literal
    // move shows 0.
    literal.posidtype = 4;
    MoveCmd named = literal;
    named.targetPosType = PosType_GPType;
    // The two commands differ only in targetPosType, and key, ctype, posidname, positionId and
    // posidtype all follow that one field.
    const Json::Value plain = MoveCommand(MOVJ, literal, 0).toJson();
    const Json::Value global = MoveCommand(MOVJ, named, 0).toJson();
    expectMembers({
        {"kind 0 key", plain, {"RobotPos", "key"}, "\"\""},
        {"kind 0 ctype", plain, {"RobotPos", "ctype"}, "0"},
        {"kind 0 posidname", plain, {"posidname"}, "\"\""},
        {"kind 0 positionId", plain, {"positionId"}, "\"\""},
        {"kind 0 posidtype", plain, {"posidtype"}, "0"},
        {"kind 5 key", global, {"RobotPos", "key"}, "\"P0009\""},
        {"kind 5 ctype", global, {"RobotPos", "ctype"}, "5"},
        {"kind 5 posidname", global, {"posidname"}, "\"P0009\""},
        {"kind 5 positionId", global, {"positionId"}, "\"P0009\""},
        {"kind 5 posidtype", global, {"posidtype"}, "4"},
    });
}

TEST(MoveInstruction, PositionElementsByKind) {
    // Only the target's element list is compared, not the rest of the instruction.
    const auto data = [](const Json::Value& move) { return text(move["RobotPos"]["data"]); };
    // Elements 0..6 of these targets (coordinate system 0, no tool or user) are all zero.
    const auto expected = [](const std::vector<std::string>& tail) { return "[" + join(repeat("0.0", 7) + tail) + "]"; };
    const auto move = [](CmdType kind, std::size_t values) { return MoveCommand(kind, moveCmd(0, ramp(1, values)), 0).toJson(); };
    struct Case {
        const char* name;
        Json::Value rendered;
        std::vector<std::string> values;  // elements 7..20
    };
    // Joint, linear, S, CIL and SAMOV kinds take up to seven values, and the extra kinds, kind 34
    // and IMOVE take up to fourteen. Values beyond that are dropped, and short targets are padded
    // with 0.0.
    const std::vector<Case> cases = {
        {"movj first seven of ten", move(MOVJ, 10), reals(1, 7) + repeat("0.0", 7)},
        {"movl", move(MOVL, 7), reals(1, 7) + repeat("0.0", 7)},
        {"movs like movl", move(MOVS, 10), reals(1, 7) + repeat("0.0", 7)},
        {"cil like movl", move(CIL, 10), reals(1, 7) + repeat("0.0", 7)},
        {"samov like movl", move(SAMOV, 10), reals(1, 7) + repeat("0.0", 7)},
        {"movj extra fourteen of fifteen", move(MOVJ_EXTRA, 15), reals(1, 14)},
        {"movl extra", move(MOVL_EXTRA, 14), reals(1, 14)},
        {"kind 34 like the extra kinds", move(static_cast<CmdType>(34), 14), reals(1, 14)},
        {"imove fourteen", IMoveCommand(IMOVE, moveCmd(0, ramp(1, 20))).toJson(), reals(1, 14)},
        // Short targets are completed with zeros, never read past their end.
        {"movj three values", move(MOVJ, 3), reals(1, 3) + repeat("0.0", 11)},
        {"movj no values", move(MOVJ, 0), repeat("0.0", 14)},
        {"extra seven values", move(MOVJ_EXTRA, 7), reals(1, 7) + repeat("0.0", 7)},
        {"imove seven values", IMoveCommand(IMOVE, moveCmd(0, ramp(1, 7))).toJson(), reals(1, 7) + repeat("0.0", 7)},
        {"kind only", MoveCommand(MOVJ).toJson(), repeat("0.0", 14)},
    };
    for (const Case& c : cases) EXPECT_EQ(data(c.rendered), expected(c.values)) << c.name;
    // A move built from its kind alone has the slow defaults.
    const Json::Value bare = IMoveCommand(IMOVE).toJson();
    // The three texts are concatenated, so each must be exactly 5.0.
    EXPECT_EQ(text(bare["velocity"]) + text(bare["acc"]) + text(bare["dec"]), "5.05.05.0");
    EXPECT_EQ(text(bare["ParaV"]), para("5", 2));
}

TEST(StoredPositionMove, TargetReplacesPositionNameAndVelocityUnit) {
    // Name, values, then coordinate 1 and two further numbers; a name beginning with capital P
    // makes it a P-type position.
    const PositionData target("P0002", {1, 2, 3, 4, 5, 6, 7}, 1, 2, 3);
    MoveCmd cmd = moveCmd(0);
    cmd.targetPosName = "GP0001";
    // Renders cmd as a SAMOV move but takes three members from the target: its rendered position,
    // its name as positionId, and a ParaV unit derived from the target's coordinate rather than
    // cmd's.
    const Json::Value move = storedPositionMoveJson(cmd, target);
    EXPECT_EQ(move["type"], SAMOV);
    EXPECT_EQ(move["RobotPos"], PositionInfo(target).toJson());
    EXPECT_EQ(text(move["positionId"]), "\"P0002\"");
    // The data 50 is the velocity MoveCmd renders when moveCmd sets none.
    EXPECT_EQ(text(move["ParaV"]), para("50", 2));  // 2 for a target in coordinate system 1
    for (int coord : {0, 2, 3}) {
        const PositionData other("P0002", {1}, coord, 0, 0);
        // Coordinates 0, 2 and 3 give unit 1, so coordinate 0 does not get unit 2 here as it does
        // in MoveCommand.
        EXPECT_EQ(storedPositionMoveJson(cmd, other)["ParaV"]["m_vUnit"], 1) << coord;
    }
    // Everything else is the move's own rendering.
    Json::Value plain = MoveCommand(SAMOV, cmd, 0).toJson();
    Json::Value stored = move;
    // With the three swapped members removed from both sides, the texts must match member for
    // member.
    for (const char* replaced : {"RobotPos", "positionId", "ParaV"}) {
        plain.removeMember(replaced);
        stored.removeMember(replaced);
    }
    EXPECT_EQ(stored, plain);
}

TEST(SimpleInstructions, RenderExactly) {
    IOCommandParams io;
    io.groupType = "OGH#";
    io.errorHanding = 2;
    // Fields are data, secondvalue, type and variable name. The type renders as "value": 4 for
    // ParaType_varGINT and 0 for ParaType_data, as the expected text below shows.
    io.paraGroupNum = {3, 0, ParaType_varGINT, "GI001"};
    io.paraGroupTime = {1.5, 1, ParaType_data, ""};
    io.paraGroupValue.data = 1;
    // Shared middle of the I/O texts; the port number follows it.
    const std::string ioTail = ",\"logout\":false,\"portId\":";
    OffsetCommandParam offset;
    offset.calData = {"1.5", "GD001"};
    offset.coord = "UF";
    offset.datatype = {0, 5};
    offset.tool = 2;
    offset.user = 3;
    OffsetCommandParam empty;
    // Cleared lists render as empty arrays; they are not refilled to the seven-element default.
    empty.calData.clear();
    empty.datatype.clear();
    const std::string tail = ",\"userParamInt\":0,\"userParamString\":\"\"}";
    struct Case {
        const char* name;
        Json::Value rendered;
        std::string expected;
    };
    // DOUT with a port gives portId 5 and ParaGroupNum 5.0, but without a port, or when built from
    // IOCommandParams, portId is -1. The caller's groupType and errorHanding replace the kind's
    // own, which for DOUT is "OT#". Whole timer seconds still go out as a real, 2.0.
    const std::vector<Case> cases = {
        {"timer", TimerCommand(1.5).toJson(), "{\"logout\":false,\"paraTime\":" + para("1.5") + ",\"type\":7" + tail},
        {"timer whole seconds", TimerCommand(2).toJson(),
         "{\"logout\":false,\"paraTime\":" + para("2.0") + ",\"type\":7" + tail},
        {"text move", MoveCommCommand("MovC", 20.5, 10, 11, 3, 1).toJson(),
         "{\"_pParaACC\":" + para("10.0") + ",\"_pParaDEC\":" + para("11.0") + ",\"_pParaPL\":" + para("1") +
             ",\"_pParaTIME\":" + para("3") + ",\"_pParaV\":" + para("20", 1) +
             ",\"moveType\":\"MovC\",\"type\":99}"},
        {"output on", IOCommand(DOUT, 5, true).toJson(),
         "{\"ParaGroup\":" + para("0") + ",\"ParaGroupNum\":" + para("5.0") + ",\"ParaGroupTime\":" + para("0.0") +
             ",\"ParaGroupValue\":" + para("1.0") + ",\"errorHanding\":0,\"groupType\":\"OT#\"" + ioTail +
             "5,\"rate\":0,\"sum\":0,\"type\":16" + tail},
        {"input group off", IOCommand(IGH, 2, false).toJson(),
         "{\"ParaGroup\":" + para("0") + ",\"ParaGroupNum\":" + para("2.0") + ",\"ParaGroupTime\":" + para("0.0") +
             ",\"ParaGroupValue\":" + para("0.0") + ",\"errorHanding\":0,\"groupType\":\"IGH#\"" + ioTail +
             "2,\"rate\":0,\"sum\":0,\"type\":17" + tail},
        {"output of kind only", IOCommand(DOUT).toJson(),
         "{\"ParaGroup\":" + para("0") + ",\"ParaGroupNum\":" + para("0.0") + ",\"ParaGroupTime\":" + para("0.0") +
             ",\"ParaGroupValue\":" + para("0.0") + ",\"errorHanding\":0,\"groupType\":\"OT#\"" + ioTail +
             "-1,\"rate\":0,\"sum\":0,\"type\":16" + tail},
        {"output from caller's parameters", IOCommand(DOUT, io).toJson(),
         "{\"ParaGroup\":" + para("0") +
             ",\"ParaGroupNum\":{\"data\":3.0,\"secondvalue\":0,\"value\":4,\"varname\":\"GI001\"}"
             ",\"ParaGroupTime\":{\"data\":1.5,\"secondvalue\":1,\"value\":0,\"varname\":\"\"},\"ParaGroupValue\":" +
             para("1.0") + ",\"errorHanding\":2,\"groupType\":\"OGH#\"" + ioTail +
             "-1,\"rate\":0,\"sum\":0,\"type\":16" + tail},
        {"offset default", OffsetCommand(TOFFSETOFF, OffsetCommandParam()).toJson(),
         "{\"calData\":[\"0\",\"0\",\"0\",\"0\",\"0\",\"0\",\"0\"],\"coord\":\"BF\",\"datatype\":[0,0,0,0,0,0,0],"
         "\"logout\":false,\"tool\":-1,\"type\":140,\"user\":-1" +
             tail},
        {"offset given", OffsetCommand(TOFFSETON, offset).toJson(),
         "{\"calData\":[\"1.5\",\"GD001\"],\"coord\":\"UF\",\"datatype\":[0,5],\"logout\":false,\"tool\":2,"
         "\"type\":139,\"user\":3" +
             tail},
        {"offset empty lists", OffsetCommand(TOFFSETON, empty).toJson(),
         "{\"calData\":[],\"coord\":\"BF\",\"datatype\":[],\"logout\":false,\"tool\":-1,\"type\":139,\"user\":-1" +
             tail},
        {"vision get pos", VisionCommand(VISION_CRAFT_GET_POS, 2, "P001").toJson(),
         "{\"ID\":2,\"M_STRPOSNUM\":" + para("0") +
             ",\"logout\":false,\"m_positionId\":\"P001\",\"posidname\":\"\",\"posidtype\":0,\"type\":80" + tail},
        {"vision of kind only", VisionCommand(VISION_CRAFT_START).toJson(),
         "{\"ID\":0,\"M_STRPOSNUM\":" + para("0") +
             ",\"logout\":false,\"m_positionId\":\"\",\"posidname\":\"\",\"posidtype\":0,\"type\":77" + tail},
    };
    for (const Case& c : cases) EXPECT_EQ(text(c.rendered), c.expected) << c.name;
    EXPECT_EQ(IOCommand(TIMER, 1, true).toJson()["groupType"], "");  // only outputs and input groups have one
}

TEST(WeldInstruction, DefaultsTigKeysAndSpotWeld) {
    // Every member the constructor does not set shows its default, including the 99999.0 and
    // -99999.0 values the later cases compare against.
    EXPECT_EQ(text(WeldCommand(ARC_ON, 3).toJson()),
              "{\"anamorphismFlag\":0,\"arcParameterId\":3,\"arcsetDistance\":-99999.0,\"arcsetRamp\":0,"
              "\"arcsetTime_ms\":-99999.0,\"autoCorrection\":0,\"correctionSpeed\":0.0,\"current\":0.0,"
              "\"feedtime\":0.0,\"generatingOfArcAgainFlag\":0,\"generatingOfArcCurrent\":99999.0,"
              "\"generatingOfArcTime\":99999.0,\"generatingOfArcVoltage\":99999.0,\"l2\":0.0,\"logout\":false,"
              "\"positionId\":\"\",\"preventStickingWireFlag\":0,\"quenchingAnamorphismFlag\":0,"
              "\"quenchingOfArcCurrent\":99999.0,\"quenchingOfArcTime\":99999.0,\"quenchingOfArcVoltage\":99999.0,"
              "\"refpPointNum\":0,\"startUpAgainFlag\":0,\"type\":23,\"useTemp\":0,\"userParamInt\":0,"
              "\"userParamString\":\"\",\"voltage\":0.0,\"weldCurrent\":99999.0,\"weldVoltage\":99999.0}");
    const Json::Value arcOn = WeldCommand(ARC_ON, 3).toJson();
    // Lists members absent from arcOn or differing from it as key=text, in getMemberNames order,
    // which is alphabetical for jsoncpp objects. It also expects each of keys to be present.
    const auto without = [&](const Json::Value& weld, std::vector<const char*> keys) {
        // The members that differ from the arc-on instruction above, and their texts.
        std::string diff;
        for (const auto& key : weld.getMemberNames()) {
            // The type is compared too, so an integer 2 against a real 2.0 counts as a difference.
            if (!arcOn.isMember(key) || weld[key] != arcOn[key] || weld[key].type() != arcOn[key].type()) {
                diff += key + "=" + text(weld[key]) + ";";
            }
        }
        for (const char* key : keys) EXPECT_TRUE(weld.isMember(key)) << key;
        return diff;
    };
    struct Case {
        const char* name;
        Json::Value rendered;
        std::string differences;
    };
    // For TIGWELD_ON the second argument is the TIG type: 1 adds timeOFTIG and 2 adds l1, both
    // from the third argument. Other types add neither, nor typeOFTIG, and arcParameterId is 0.
    // For SPOT_WELD the third argument is the feed time; an id equal to arcOn's 3 shows no
    // difference, while 4 does.
    const std::vector<Case> cases = {
        {"arc off", WeldCommand(ARC_OFF, 3).toJson(), "type=24;"},
        {"wave on of kind only", WeldCommand(WAVE_ON).toJson(), "arcParameterId=0;type=26;"},
        {"tig timed", WeldCommand(TIGWELD_ON, 1, 2.5, 3).toJson(),
         "arcParameterId=0;l2=3.0;timeOFTIG=2.5;type=65;typeOFTIG=1;"},
        {"tig length", WeldCommand(TIGWELD_ON, 2, 2.5, 3).toJson(), "arcParameterId=0;l1=2.5;l2=3.0;type=65;typeOFTIG=2;"},
        {"tig other type", WeldCommand(TIGWELD_ON, 3, 2.5, 3).toJson(), "arcParameterId=0;l2=3.0;type=65;"},
        {"spot weld", WeldCommand(SPOT_WELD, 3, 1.25).toJson(),
         "anamorphismFlag=99999;feedtime=1.25;generatingOfArcTime=0.0;type=175;"},
        {"spot weld whole feed time", WeldCommand(SPOT_WELD, 4, 2).toJson(),
         "anamorphismFlag=99999;arcParameterId=4;feedtime=2.0;generatingOfArcTime=0.0;type=175;"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(without(c.rendered, {"l2"}), c.differences) << c.name;
        // typeOFTIG comes with exactly one of timeOFTIG or l1, hence two members more than arc-on.
        EXPECT_EQ(c.rendered.size(), arcOn.size() + (c.rendered.isMember("typeOFTIG") ? 2 : 0)) << c.name;
    }
}

TEST(ConveyorInstruction, PositionVectorRules) {
    // Arguments are kind, ID, position type, values, velocity and acceleration, as the full texts
    // below show.
    const auto robotPos = [](int postype, std::size_t values) {
        return ConveyorBeltTrackCommand(CONVEYOR_ON, 2, postype, ramp(1, values), 100, 20).toJson()["RobotPos"];
    };
    const auto vectorObject = [](const std::vector<std::string>& elements) {
        // Vector positions have ctype 1, an empty key and, for filler zeros, real-zero parameters.
        return positionObject("\"ctype\":1", elements, "\"key\":\"\"", "0.0");
    };
    // With position type 0, seven values give all zeros, 21 are taken, and 25 are cut to 21;
    // position type 1 gives zeros even with 21.
    EXPECT_EQ(text(robotPos(0, 7)), vectorObject(repeat("0.0", 21)));
    EXPECT_EQ(text(robotPos(0, 21)), vectorObject(reals(1, 21)));
    EXPECT_EQ(text(robotPos(0, 25)), vectorObject(reals(1, 21)));  // only 21 are rendered
    EXPECT_EQ(text(robotPos(1, 21)), vectorObject(repeat("0.0", 21)));
    // The vector position object of a short vector: integer zeros, real zero parameters.
    EXPECT_EQ(text(ConveyorBeltTrackCommand(CONVEYOR_OFF).toJson()["RobotPos"]), vectorObject(repeat("0", 21)));
    // getParaJson renders a given vector in the same layout: the two values, then 19 integer
    // zeros.
    EXPECT_EQ(text(TimerCommand(0).getParaJson(std::vector<double>{1.5, 2})),
              vectorObject(std::vector<std::string>{"1.5", "2.0"} + repeat("0", 19)));

    // setRemoveType changes only removeType; ID is the constructor's 3, and velocity and
    // acceleration render as 0.
    ConveyorBeltTrackCommand clear(CONVEYOR_CLEAR, 3);
    clear.setRemoveType(2);
    const std::string tail = ",\"userParamInt\":0,\"userParamString\":\"\"}";
    const std::string zeroPos = vectorObject(repeat("0.0", 21));
    EXPECT_EQ(text(ConveyorBeltTrackCommand(CONVEYOR_ON, 2, 0, ramp(1, 7), 100, 20).toJson()),
              "{\"ID\":2,\"ParaACC\":" + para("20") + ",\"ParaV\":" + para("100", 1) + ",\"RobotPos\":" + zeroPos +
                  ",\"logout\":false,\"m_positionId\":\"\",\"m_postype\":0,\"posidname\":\"\",\"posidtype\":0,"
                  "\"removeType\":0,\"type\":103" +
                  tail);
    EXPECT_EQ(text(clear.toJson()),
              "{\"ID\":3,\"ParaACC\":" + para("0") + ",\"ParaV\":" + para("0", 1) + ",\"RobotPos\":" + zeroPos +
                  ",\"logout\":false,\"m_positionId\":\"\",\"m_postype\":0,\"posidname\":\"\",\"posidtype\":0,"
                  "\"removeType\":2,\"type\":221" +
                  tail);
    EXPECT_EQ(ConveyorBeltTrackCommand(CONVEYOR_POS, 4, "P0004").toJson()["m_positionId"], "P0004");
    // Without an ID the instruction renders ID 1.
    EXPECT_EQ(ConveyorBeltTrackCommand(CONVEYOR_OFF).toJson()["ID"], 1);
}

TEST(LocalPosition, TwoPassLayout) {
    const auto rendered = [](std::vector<double> values) {
        // Name "P0001", then coordinate 1 and two more numbers, as in StoredPositionMove.
        return text(PositionInfo(PositionData("P0001", values, 1, 2, 3)).toJson());
    };
    const auto expected = [](const std::vector<std::string>& elements) {
        return positionObject("\"ctype\":1", elements, "\"key\":\"P0001\",\"note\":\"\"");
    };
    // Four integer header elements lead every layout; for P0001 with arguments 1, 2, 3 they read
    // 1, 1, 2, 3.
    const std::vector<std::string> header = {"1", "1", "2", "3"};
    // Three values: 17 elements, never-written places null.
    EXPECT_EQ(rendered({1, 2, 3}),
              expected(header + repeat("null", 3) + reals(1, 3) + repeat("null", 4) + repeat("0", 3)));
    // Seven values fill places 7..13, and places 4..6 and 14..20 are integer zeros, 21 elements in
    // all.
    EXPECT_EQ(rendered(ramp(1, 7)), expected(header + repeat("0", 3) + reals(1, 7) + repeat("0", 7)));
    // No values leave only the four header elements.
    EXPECT_EQ(rendered({}), expected(header));
    // More than seven values would overlap the external-axis places: only seven are taken.
    EXPECT_EQ(rendered(ramp(1, 9)), rendered(ramp(1, 7)));

    // A GP name still gives PosType_data and ctype 0. Its one value lands at place 7, nulls fill
    // 4..6 and 8..13, and a single zero closes the list at place 14.
    PositionData origin("GP0001", {1}, 0, 0, 0);
    EXPECT_EQ(origin.type, PosType_data);
    EXPECT_EQ(text(PositionInfo(origin).toJson()["ctype"]), "0");
    EXPECT_EQ(text(PositionInfo(origin).toJson()["data"]), "[0,0,0,0,null,null,null,1.0,null,null,null,null,null,null,0]");
    // A name starting with capital P gives PosType_PType, while lowercase p, an empty name and a
    // default PositionData give PosType_data.
    EXPECT_EQ(PositionData("P0001", {}, 0, 0, 0).type, PosType_PType);
    EXPECT_EQ(PositionData("p0001", {}, 0, 0, 0).type, PosType_data);
    EXPECT_EQ(PositionData("", {}, 0, 0, 0).type, PosType_data);
    EXPECT_EQ(PositionData().type, PosType_data);

    // All values of a local position, as its setting sends them.
    EXPECT_EQ(text(localPositionValuesJson("P0001", ramp(1, 14))),
              positionObject("\"ctype\":1", reals(1, 14) + repeat("0", 7), "\"key\":\"P0001\",\"note\":\"\""));
}

TEST(CallerRecords, Defaults) {
    Variant variant(ParaType_varINT, 2.5, "I001");
    // setData replaces type and value and clears the name, so "I001" is not kept.
    variant.setData(ParaType_varGDOUBLE, 4);
    EXPECT_EQ(variant.varType, ParaType_varGDOUBLE);
    EXPECT_EQ(variant.varValue, 4);
    EXPECT_EQ(variant.varName, "");
    const ParaGroup group;
    // A default ParaGroup renders its data as the real 0.0.
    EXPECT_EQ(text(getJsonParaGroup(group)), para("0.0"));
    const IOCommandParams io;
    EXPECT_EQ(io.groupType, "");
    EXPECT_EQ(io.errorHanding, 0);
}

TEST(MotionQueueOwnership, QueueOwnsAndRendersAnyInstruction) {
    QueueMotion queue;
    // The queue takes unique_ptr ownership, so different instruction types share one container.
    queue.push_back(std::make_unique<MoveCommand>(MOVL, moveCmd(1), 0));
    queue.push_back(std::make_unique<TimerCommand>(0.5));
    queue.push_back(std::make_unique<ConveyorBeltTrackCommand>(CONVEYOR_OFF, 1));
    std::vector<int> types;
    // at reads without removing: the size is still 3 here and drops to 2 only after pop_front.
    for (std::size_t i = 0; i < queue.size(); ++i) types.push_back(queue.at(i).toJson()["type"].asInt());
    EXPECT_EQ(types, (std::vector<int>{MOVL, TIMER, CONVEYOR_OFF}));
    // Taken oldest first; an empty queue hands out nothing.
    EXPECT_EQ(queue.pop_front()->toJson()["type"].asInt(), MOVL);
    EXPECT_EQ(queue.size(), 2u);
    queue.pop_front();
    queue.pop_front();
    // Three instructions were queued, so after three pops the fourth call finds none and returns
    // nullptr.
    EXPECT_EQ(queue.pop_front(), nullptr);
}

}  // namespace
