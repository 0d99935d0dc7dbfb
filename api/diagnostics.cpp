// Teach pendant, controller identity, sensor data, static search and live drive values.
#include <cstring>

#include "api/request.h"
#include "qor_host/diagnostics.h"

namespace {

using namespace qor::api;

// Request codes.
using namespace qor::code::diagnostics;

// Sensor data replies are read as six integers.
constexpr std::size_t kSensorValues = 6;
// Static search positions are read as six values.
constexpr std::size_t kSearchValues = 6;
constexpr std::size_t kAxes = 7;      // the robot's own axes
constexpr std::size_t kSyncAxes = 5;  // external (synchronised) axes

// One live drive read: its request, its reply (used whatever class stored it) and the keys of
// the robot's and the external axes' values.
struct DriveRead {
    // The request code that is sent and the reply code that is awaited, given explicitly to
    // queryUnchecked.
    unsigned request;
    unsigned reply;
    const char* key;
    const char* syncKey;
};
// The table holds four reads. Each names the JSON key of the robot's own axes (read with kAxes as
// the count) and the key of the external axes (read with kSyncAxes).
constexpr DriveRead kTorque{kMotorTorqueGet, RecvMotorTorque::kCode, "torq", "torqSync"};
constexpr DriveRead kSpeed{kMotorSpeedGet, RecvMotorSpeed::kCode, "vel", "velSync"};
constexpr DriveRead kPayload{kMotorPayloadGet, RecvMotorPayload::kCode, "motorOverload", "motorOverloadSync"};
constexpr DriveRead kLineSpeed{kLineSpeedGet, RecvLineSpeedAndJointSpeed::kCode, "axisActualVel", "axisActualVelSync"};

// The line-speed read also fills `lineSpeed`. Everything is read before anything is stored,
// so a malformed reply leaves every output as it was.
template <class T>
int readDrive(SOCKETFD socketFd, int robot, const DriveRead& drive, std::vector<T>& values, std::vector<T>& sync,
              double* lineSpeed = nullptr) {
    return queryUnchecked(socketFd, drive.request, robotBody(robot), drive.reply, [&](const Json::Value& r) {
        // "actualLineVel" is read only when the caller asked for the line speed; the other reads
        // ignore it.
        const double line = lineSpeed ? r["actualLineVel"].asDouble() : 0.0;
        std::vector<T> axes = listOf<T>(r[drive.key], kAxes);
        std::vector<T> syncAxes = listOf<T>(r[drive.syncKey], kSyncAxes);
        if (lineSpeed) *lineSpeed = line;
        // The swaps replace the caller's vectors, and their old contents are dropped with the
        // locals.
        values.swap(axes);
        sync.swap(syncAxes);
    });
}

// Hands the identity text (empty when the reply holds none) to `store` once a reply parsed.
template <class Store>
int queryControllerId(SOCKETFD socketFd, int robot, Store&& store) {
    return query<RecvControllerID>(socketFd, kControllerIdGet, robotBody(robot),
                                   [&](const Json::Value& r) { store(r["controllerID"].asString()); });
}

}  // namespace

int get_teachbox_connection_status_robot(SOCKETFD socketFd, int robot, bool& connected) {
    return query<RecvTeachboxStatus>(socketFd, kTeachboxGet, robotBody(robot),
                                     [&](const Json::Value& r) { read(r, "connected", connected); });
}
int get_teachbox_connection_status(SOCKETFD socketFd, bool& connected) {
    return get_teachbox_connection_status_robot(socketFd, 1, connected);
}

int get_controller_id_robot(SOCKETFD socketFd, int robot, std::string& id) {
    return queryControllerId(socketFd, robot, [&](std::string text) { id = std::move(text); });
}
int get_controller_id(SOCKETFD socketFd, std::string& id) { return get_controller_id_robot(socketFd, 1, id); }

int get_controller_id_robot(SOCKETFD socketFd, int robot, char* id, std::size_t idSize) {
    // A null or zero-sized buffer is refused before any request is sent.
    if (!id || idSize == 0) return PARAM_ERR;
    bool fits = true;
    const int rc = queryControllerId(socketFd, robot, [&](const std::string& text) {
        // A text that does not fit is refused whole rather than cut.
        fits = text.size() < idSize;
        if (fits) {
            std::memcpy(id, text.c_str(), text.size() + 1);
        } else {
            id[0] = '\0';
        }
    });
    // A failed query returns its own code and leaves id untouched. A successful query whose text
    // did not fit returns PARAM_ERR.
    return rc == SUCCESS && !fits ? PARAM_ERR : rc;
}
int get_controller_id(SOCKETFD socketFd, char* id, std::size_t idSize) {
    return get_controller_id_robot(socketFd, 1, id, idSize);
}

int get_controller_id_robot(SOCKETFD socketFd, int robot, char* id) {
    // The caller's buffer must hold at least CONTROLLER_ID_CAPACITY bytes.
    return get_controller_id_robot(socketFd, robot, id, CONTROLLER_ID_CAPACITY);
}
int get_controller_id(SOCKETFD socketFd, char* id) { return get_controller_id_robot(socketFd, 1, id); }

int get_controller_id_csharp_robot(SOCKETFD socketFd, int robot, std::vector<char>& id) {
    // No terminating zero is added; the vector's size equals the text's length.
    return queryControllerId(socketFd, robot, [&](const std::string& text) { id.assign(text.begin(), text.end()); });
}
int get_controller_id_csharp(SOCKETFD socketFd, std::vector<char>& id) {
    return get_controller_id_csharp_robot(socketFd, 1, id);
}

// The robot argument is unnamed and unused; the request carries no robot number.
int get_sensor_data_robot(SOCKETFD socketFd, int, std::vector<int>& data) {
    // The controller expects the JSON text null here, not an object.
    return query<RecvSensorData>(socketFd, kSensorDataGet, Json::Value(),
                                 [&](const Json::Value& r) { data = listOf<int>(r["data"], kSensorValues); });
}
int get_sensor_data(SOCKETFD socketFd, std::vector<int>& data) { return get_sensor_data_robot(socketFd, 1, data); }

int get_static_search_position_robot(SOCKETFD socketFd, int robot, int craftid, int tableid, int delaytime,
                                     std::vector<double>& pos) {
    const Json::Value request =
        obj({{"robot", robot},
             {"typeCfg", obj({{"craftid", craftid}, {"tableid", tableid}, {"delaytime", delaytime}})}});
    return queryUnchecked(socketFd, kStaticSearchGet, request, RecvStaticSearchData::kCode, [&](const Json::Value& r) {
        // The values are read as integers and then widened into the double output.
        const std::vector<int> found = listOf<int>(r["pos"], kSearchValues);
        pos.assign(found.begin(), found.end());
    });
}
int get_static_search_position(SOCKETFD socketFd, int craftid, int tableid, int delaytime, std::vector<double>& pos) {
    return get_static_search_position_robot(socketFd, 1, craftid, tableid, delaytime, pos);
}

int get_curretn_motor_torque_robot(SOCKETFD socketFd, int robot, std::vector<int>& torque,
                                   std::vector<int>& torqueSync) {
    // Torque and speed come as integers, while payload and joint speed come as doubles; the
    // template follows the caller's vector type.
    return readDrive(socketFd, robot, kTorque, torque, torqueSync);
}
int get_curretn_motor_torque(SOCKETFD socketFd, std::vector<int>& torque, std::vector<int>& torqueSync) {
    return get_curretn_motor_torque_robot(socketFd, 1, torque, torqueSync);
}

int get_curretn_motor_speed_robot(SOCKETFD socketFd, int robot, std::vector<int>& speed, std::vector<int>& speedSync) {
    return readDrive(socketFd, robot, kSpeed, speed, speedSync);
}
int get_curretn_motor_speed(SOCKETFD socketFd, std::vector<int>& speed, std::vector<int>& speedSync) {
    return get_curretn_motor_speed_robot(socketFd, 1, speed, speedSync);
}

int get_curretn_motor_payload_robot(SOCKETFD socketFd, int robot, std::vector<double>& load,
                                    std::vector<double>& loadSync) {
    return readDrive(socketFd, robot, kPayload, load, loadSync);
}
int get_curretn_motor_payload(SOCKETFD socketFd, std::vector<double>& load, std::vector<double>& loadSync) {
    return get_curretn_motor_payload_robot(socketFd, 1, load, loadSync);
}

int get_curretn_line_speed_and_joint_speed_robot(SOCKETFD socketFd, int robot, double& lineSpeed,
                                                 std::vector<double>& jointSpeed,
                                                 std::vector<double>& jointSpeedSync) {
    // This is the only read that passes lineSpeed, so only it reads "actualLineVel".
    return readDrive(socketFd, robot, kLineSpeed, jointSpeed, jointSpeedSync, &lineSpeed);
}
int get_curretn_line_speed_and_joint_speed(SOCKETFD socketFd, double& lineSpeed, std::vector<double>& jointSpeed,
                                           std::vector<double>& jointSpeedSync) {
    return get_curretn_line_speed_and_joint_speed_robot(socketFd, 1, lineSpeed, jointSpeed, jointSpeedSync);
}
