// Simulated motion on the model, with the clock advanced by hand: moves run at their commanded
// speed scaled by the override and arrive, circles and splines pass their points in order,
// jogging runs until stopped or at the axis limit, streamed targets are followed by their time
// stamps, and nothing moves without servo power.
#include <gtest/gtest.h>

#include "tests/sim/sim_model.h"

namespace {

using namespace qor::sim;
using qor::test::Model;
using qor::test::warning;

constexpr const char* kPowerOn = R"({"deadman":1})";
constexpr Axes kHome{0, 0, 90, 0, -90, 0, 0, 0, 0, 0, 0, 0};

// A powered robot at full override.
Model powered(int robotType = 1) {
    Model m(1, robotType);
    m.request(0x2301, kPowerOn);
    m.request(0x2601, R"({"robot":1,"speed":100})");
    return m;
}

void expectAxes(const Robot& r, const Axes& expected, const std::string& where) {
    const Axes actual = r.axes();
    for (int i = 0; i < kAxisCount; ++i) EXPECT_NEAR(actual[i], expected[i], 1e-9) << where << ", axis index " << i;
}

// `kHome` with the values given from index 0 on.
Axes home(std::initializer_list<double> first) {
    Axes axes = kHome;
    std::copy(first.begin(), first.end(), axes.begin());
    return axes;
}

struct PathCase {
    const char* name;
    Axes start;
    unsigned code;
    std::string payload;
    double tick;                  // seconds per step
    std::vector<Axes> expected;  // where the robot is after each step; it is idle after the last
};

TEST(SimMotionModel, MovesPassTheirPointsAtTheirSpeedAndArrive) {
    // At full override a joint "vel" of 40 is 100 units/s, a linear "vel" of 100 is 100 units/s,
    // and going home or to the reset position runs at 50 units/s.
    const std::string curve = R"("acc":50,"coord":1,"dec":50,"robot":1,"vel":100)";
    const std::string p1 = "[10,0,90,0,-90,0,0]", p2 = "[10,10,90,0,-90,0,0]", p3 = "[0,10,90,0,-90,0,0]";
    const std::string e1 = "[10,0,90,0,-90,0,0,1,0,0,0,0,0,0]", e2 = "[10,10,90,0,-90,0,0,2,0,0,0,0,0,0]",
                      e3 = "[0,10,90,0,-90,0,0,3,0,0,0,0,0,0]";
    const std::vector<PathCase> cases = {
        // Every axis of a segment arrives at the same time.
        {"joint move", kHome, 0x4501,
         R"({"acc":50.0,"coord":0,"dec":50.0,"pos":[50,25,90,0,-90,0,0],"robot":1,"vel":40.0})", 0.25,
         {home({25, 12.5}), home({50, 25})}},
        {"linear move", kHome, 0x4502,
         R"({"acc":50.0,"coord":1,"dec":50.0,"pos":[0,0,90,0,-90,0,30],"robot":1,"vel":100.0})", 0.15,
         {home({0, 0, 90, 0, -90, 0, 15}), home({0, 0, 90, 0, -90, 0, 30})}},
        {"circle", kHome, 0x4503, "{" + curve + R"(,"isFull":false,"posOne":)" + p1 + R"(,"posThree":)" + p3 +
                                      R"(,"posTwo":)" + p2 + "}",
         0.1, {home({10}), home({10, 10}), home({0, 10})}},
        {"full circle", kHome, 0x4503, "{" + curve + R"(,"isFull":true,"posOne":)" + p1 + R"(,"posThree":)" + p3 +
                                           R"(,"posTwo":)" + p2 + "}",
         0.1, {home({10}), home({10, 10}), home({0, 10}), home({10})}},
        {"spline", kHome, 0x4503, "{" + curve + R"(,"pos":[)" + p1 + "," + p2 + "]}", 0.1, {home({10}), home({10, 10})}},
        {"spline without points", kHome, 0x4503, "{" + curve + "}", 0.1, {kHome}},
        // Of the seven external values the simulated robot has five.
        {"external joint move", kHome, 0x4507,
         R"({"acc":50.0,"coord":0,"dec":50.0,"pos":[25,0,90,0,-90,0,0,10,20,0,0,5,99,99],"robot":1,"vel":40.0})",
         0.25, {{25, 0, 90, 0, -90, 0, 0, 10, 20, 0, 0, 5}}},
        {"external circle", kHome, 0x4509, "{" + curve + R"(,"posOne":)" + e1 + R"(,"posThree":)" + e3 +
                                               R"(,"posTwo":)" + e2 + "}",
         0.1,
         {{10, 0, 90, 0, -90, 0, 0, 1, 0, 0, 0, 0},
          {10, 10, 90, 0, -90, 0, 0, 2, 0, 0, 0, 0},
          {0, 10, 90, 0, -90, 0, 0, 3, 0, 0, 0, 0}}},
        {"go home", Axes{}, 0x3002, R"({"robot":1,"type":0})", 0.9, {home({0, 0, 45, 0, -45}), kHome}},
        {"go to the reset position", kHome, 0x3007, R"({"robot":1})", 0.9, {home({0, 0, 45, 0, -45}), Axes{}}},
    };
    for (const PathCase& c : cases) {
        Model m = powered();
        Robot& r = m.controller.robot(1);
        r.setAxes(c.start);
        EXPECT_EQ(m.request(c.code, c.payload), std::vector<std::string>{}) << c.name;
        EXPECT_EQ(r.runningState, kRunMoving) << c.name;
        for (std::size_t step = 0; step < c.expected.size(); ++step) {
            m.tick(c.tick);
            expectAxes(r, c.expected[step], std::string(c.name) + ", step " + std::to_string(step));
            EXPECT_EQ(r.runningState, step + 1 < c.expected.size() ? kRunMoving : kRunIdle) << c.name << ", step " << step;
        }
    }
}

TEST(SimMotionModel, OverrideScalesTheSpeedAndPowerOffStopsTheRobot) {
    Model m = powered();
    Robot& r = m.controller.robot(1);
    m.request(0x2601, R"({"robot":1,"speed":50})");
    m.request(0x4501, R"({"acc":50.0,"coord":0,"dec":50.0,"pos":[100,0,90,0,-90,0,0],"robot":1,"vel":40.0})");
    m.tick(0.2);
    expectAxes(r, home({10}), "at 50 %");
    EXPECT_GT(r.velocity[0], 0.0);
    m.request(0x2601, R"({"robot":1,"speed":0})");
    m.tick(0.2);
    expectAxes(r, home({10}), "at 0 %");
    EXPECT_EQ(r.runningState, kRunMoving);

    m.request(0x2601, R"({"robot":1,"speed":100})");
    m.request(0x2301, R"({"deadman":0})");
    EXPECT_EQ(r.runningState, kRunIdle);
    m.tick(0.2);
    expectAxes(r, home({10}), "after power off");
    EXPECT_EQ(r.velocity, Axes{});
}

TEST(SimMotionModel, JoggingRunsUntilStoppedOrAtTheAxisLimit) {
    Model m = powered();
    Robot& r = m.controller.robot(1);
    // 10 % of the joint speed: 25 units/s. Jogging names no robot.
    m.request(0x2901, R"({"axis":1,"direction":1})");
    m.tick(1.0);
    expectAxes(r, home({25}), "jogging");
    m.request(0x2902, R"({"axis":2})");  // another axis: jogging goes on
    m.tick(1.0);
    expectAxes(r, home({50}), "after stopping another axis");
    m.request(0x2902, R"({"axis":1})");
    EXPECT_EQ(r.runningState, kRunIdle);
    m.tick(1.0);
    expectAxes(r, home({50}), "stopped");

    m.request(0x2901, R"({"axis":1,"direction":-1})");
    m.tick(100.0);
    expectAxes(r, home({-170}), "at the limit");
    EXPECT_EQ(r.runningState, kRunIdle);
    m.request(0x2901, R"({"axis":1,"direction":-1})");  // already there: it does not move
    m.tick(1.0);
    expectAxes(r, home({-170}), "beyond the limit");

    Model scara = powered(2);
    EXPECT_EQ(scara.request(0x2901, R"({"axis":5,"direction":1})"),
              std::vector<std::string>{warning(1004, "request 0x2901: axis 5 is outside 1..4")});
    EXPECT_EQ(scara.request(0x2901, R"({"axis":1,"direction":0})"),
              std::vector<std::string>{warning(1004, "request 0x2901: direction 0 is neither 1 nor -1")});
}

std::string servoBatch(bool clear, const std::string& rows, int extMove = 0) {
    return std::string(R"({"cfg":{"coord":"ACS","extMove":)") + std::to_string(extMove) + R"(},"clearBuffer":)" +
           (clear ? "true" : "false") + R"(,"robot":1,"runMode":0,"sendMode":0,"targetMode":0,"targetVec":[)" + rows +
           "]}";
}

TEST(SimMotionModel, StreamedTargetsAreFollowedByTheirTimeStamps) {
    Model m = powered();
    Robot& r = m.controller.robot(1);
    m.request(0x2601, R"({"robot":1,"speed":10})");  // streams ignore the override
    // A row sets the axes it has values for; the others keep the previous target's.
    EXPECT_EQ(m.stream(servoBatch(true, R"({"pos":[10],"timeStamp":0.1},{"pos":[30,5],"timeStamp":0.3})")),
              std::vector<std::string>{});
    EXPECT_EQ(r.runningState, kRunMoving);
    m.tick(0.05);
    expectAxes(r, home({5}), "halfway to the first target");
    m.tick(0.15);
    expectAxes(r, home({20, 2.5}), "halfway to the second target");
    // Appended: the time stamps go on from the running stream's.
    EXPECT_EQ(m.stream(servoBatch(false, R"({"pos":[40],"timeStamp":0.4},{"timeStamp":0.5})")), std::vector<std::string>{});
    EXPECT_EQ(m.stream(servoBatch(false, R"({"pos":[0],"timeStamp":0.45})")),
              std::vector<std::string>{warning(
                  1004, "request 0x9521: time stamps must not be negative and must increase along the stream")});
    m.tick(0.15);
    expectAxes(r, home({35, 5}), "on the appended target");
    m.tick(0.2);
    expectAxes(r, home({40, 5}), "holding the last target");
    EXPECT_EQ(r.runningState, kRunIdle);

    // With "extMove" the values after the robot's seven set the external axes.
    m.stream(servoBatch(true, R"({"pos":[40,5,90,0,-90,0,0,8],"timeStamp":0.2})", 1));
    m.tick(0.1);
    expectAxes(r, {40, 5, 90, 0, -90, 0, 0, 4, 0, 0, 0, 0}, "streaming the external axes");
    // A batch that clears the buffer starts again from where the robot is.
    m.stream(servoBatch(true, R"({"pos":[50],"timeStamp":0.1})"));
    m.tick(0.05);
    expectAxes(r, {45, 5, 90, 0, -90, 0, 0, 4, 0, 0, 0, 0}, "restarted");
    // Clearing without targets ends the stream where it is.
    m.stream(servoBatch(true, ""));
    EXPECT_EQ(r.runningState, kRunIdle);
}

TEST(SimMotionModel, EveryMotionNeedsServoPower) {
    const std::string error = R"(0x2B04 {"code":2001,"data":"robot 1: motion refused, servo power is off","kind":2} to all)";
    const std::vector<std::pair<unsigned, std::string>> motions = {
        {0x4501, R"({"acc":50.0,"coord":0,"dec":50.0,"pos":[1,2,3,4,5,6,7],"robot":1,"vel":50.0})"},
        {0x4502, R"({"acc":50.0,"coord":1,"dec":50.0,"pos":[1,2,3,4,5,6,7],"robot":1,"vel":50.0})"},
        {0x4503, R"({"acc":50,"coord":1,"dec":50,"pos":[[1,2,3,4,5,6,7]],"robot":1,"vel":50})"},
        {0x4507, R"({"acc":50.0,"coord":0,"dec":50.0,"pos":[1,2,3,4,5,6,7,8,9,10,11,12,13,14],"robot":1,"vel":50.0})"},
        {0x2901, R"({"axis":1,"direction":1})"},
        {0x3002, R"({"robot":1,"type":0})"},
        {0x3007, R"({"robot":1})"},
        {0x9521, servoBatch(true, R"({"pos":[1],"timeStamp":0.1})")},
    };
    for (const auto& [code, payload] : motions) {
        Model m;
        const auto frames = code == 0x9521 ? m.stream(payload) : m.request(code, payload);
        EXPECT_EQ(frames, std::vector<std::string>{error}) << hexCode(code);
        EXPECT_EQ(m.controller.robot(1).servoState, kServoError) << hexCode(code);
        expectAxes(m.controller.robot(1), kHome, hexCode(code));
    }
    // Stopping a jog and clearing a stream move nothing: no power needed.
    Model m;
    EXPECT_EQ(m.request(0x2902, R"({"axis":1})"), std::vector<std::string>{});
    EXPECT_EQ(m.stream(servoBatch(true, "")), std::vector<std::string>{});
    EXPECT_EQ(m.controller.robot(1).servoState, kServoReady);
}

TEST(SimMotionModel, InvalidMotionRequestsAreRefusedBeforeThePowerCheck) {
    const std::vector<std::tuple<unsigned, std::string, std::string>> cases = {
        {0x4501, R"({"acc":50.0,"coord":0,"dec":50.0,"pos":[1,2,3,4,5,6,7],"robot":1,"vel":101.0})",
         "joint velocity 101 is outside 1..100"},
        {0x4502, R"({"acc":0.0,"coord":1,"dec":50.0,"pos":[1,2,3,4,5,6,7],"robot":1,"vel":500.0})",
         "acceleration 0 is outside 1..100"},
        {0x4502, R"({"acc":50.0,"coord":5,"dec":50.0,"pos":[1,2,3,4,5,6,7],"robot":1,"vel":500.0})",
         "coordinate system 5 is outside 0..4"},
        {0x4501, R"({"acc":50.0,"coord":0,"dec":50.0,"pos":[1,2,3,4,5,6,1e300],"robot":1,"vel":50.0})",
         "target value 1e+300 is outside -1e+06..1e+06"},
        {0x4503, R"({"acc":50,"coord":1,"dec":50,"pos":[[1,2,3]],"robot":1,"vel":50})",
         "\\\"pos\\\" is not an array of 7 numbers"},
        {0x4507, R"({"acc":50.0,"coord":0,"dec":50.0,"pos":[1,2,3,4,5,6,7],"robot":1,"vel":50.0})",
         "\\\"pos\\\" is not an array of 14 numbers"},
        {0x9521, R"({"cfg":{"coord":"XYZ","extMove":0},"clearBuffer":true,"robot":1,"runMode":0,"sendMode":0,"targetMode":0})",
         "coordinate system \\\"XYZ\\\" is neither ACS nor MCS"},
        {0x9521, servoBatch(true, R"({"pos":[1],"timeStamp":-1})"),
         "time stamps must not be negative and must increase along the stream"},
    };
    for (const auto& [code, payload, text] : cases) {
        Model m = powered();
        const auto frames = code == 0x9521 ? m.stream(payload) : m.request(code, payload);
        EXPECT_EQ(frames, std::vector<std::string>{warning(code == 0x4503 || code == 0x4507 ? 1002 : 1004,
                                                           "request " + hexCode(code) + ": " + text)})
            << payload;
        EXPECT_EQ(m.controller.robot(1).runningState, kRunIdle) << payload;
    }
}

}  // namespace
