// Laser cutting: global, process, IO and analog parameters. The only family whose requests and
// replies go through nlohmann json: every record maps field by field to an object keyed by its
// field names, and a reply converts all or nothing.
#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>

#include <nlohmann/json.hpp>

#include "api/request.h"
#include "qor_host/laser_cutting.h"
#include "transport/frame_codec.h"

using nlohmann::json;

// The field lists: each record names its fields once; writing and reading both walk them.
namespace {

template <class Visit>
void fields(LaserCuttingEquipment& r, Visit&& v) {
    v("RetreatDistance", r.RetreatDistance);
    v("arrivalOutLightMode", r.arrivalOutLightMode);
    v("collisionDistance", r.collisionDistance);
    v("delAspiratedMode", r.delAspiratedMode);
    v("delAspiratedTime", r.delAspiratedTime);
    v("focusCompensation", r.focusCompensation);
    v("focusCompensationConstant", r.focusCompensationConstant);
    v("focusCompensationPower", r.focusCompensationPower);
    v("focusCompensationTime", r.focusCompensationTime);
    v("focusFormula", r.focusFormula);
    v("follow", r.follow);
    v("preAspiratedTime", r.preAspiratedTime);
    v("rePerforate", r.rePerforate);
    v("waitFollowTime", r.waitFollowTime);
    v("waitLiftUpTime", r.waitLiftUpTime);
}
template <class Visit>
void fields(LaserCuttingGlobalParam& r, Visit&& v) {
    v("equipment", r.equipment);
}
template <class Visit>
void fields(LaserCuttingParam& r, Visit&& v) {
    v("dutyRatio", r.dutyRatio);
    v("focusPosition", r.focusPosition);
    v("followHeight", r.followHeight);
    v("freq", r.freq);
    v("power", r.power);
    v("pressure", r.pressure);
    v("note", r.note);
}
template <class Visit>
void fields(LaserCuttingCraftParam& r, Visit&& v) {
    v("num", r.num);
    v("cut", r.cut);
}
template <class Visit>
void fields(IO& r, Visit&& v) {
    v("AO_laserPower", r.AO_laserPower);
    v("AO_pressure", r.AO_pressure);
    v("DI_backMiddleArrival", r.DI_backMiddleArrival);
    v("DI_capacitance_", r.DI_capacitance_);
    v("DI_followArrival", r.DI_followArrival);
    v("DI_liftUpArrival", r.DI_liftUpArrival);
    v("DI_perforateArrival", r.DI_perforateArrival);
    v("DO_aspiration", r.DO_aspiration);
    v("DO_backMiddle", r.DO_backMiddle);
    v("DO_capacitance_", r.DO_capacitance_);
    v("DO_follow", r.DO_follow);
    v("DO_highPressgas", r.DO_highPressgas);
    v("DO_liftUp", r.DO_liftUp);
    v("DO_lightGate", r.DO_lightGate);
    v("DO_lowPressgas", r.DO_lowPressgas);
    v("DO_redLight", r.DO_redLight);
    v("pwm_port_", r.pwm_port_);
}
template <class Visit>
void fields(Fault& r, Visit&& v) {
    v("input_port", r.input_port);
}
template <class Visit>
void fields(LaserCuttingIOParam& r, Visit&& v) {
    v("io", r.io);
    v("laser_fault", r.laser_fault);
    v("pressure_fault", r.pressure_fault);
    v("regulator_fault", r.regulator_fault);
    v("water_cooler_fault", r.water_cooler_fault);
}
template <class Visit>
void fields(Curve& r, Visit&& v) {
    v("level", r.level);
    v("x", r.x);
    v("y", r.y);
}
template <class Visit>
void fields(LaserCuttingAnalogMatch& r, Visit&& v) {
    v("laserPower", r.laserPower);
    v("pressure", r.pressure);
}
template <class Visit>
void fields(LaserCuttingAnalogParam& r, Visit&& v) {
    v("analogMatch", r.analogMatch);
}

// Writing: plain values as their JSON kinds, records as objects.
json toJson(int value) { return value; }
json toJson(double value) { return value; }
json toJson(bool value) { return value; }
json toJson(const std::string& value) { return value; }
json toJson(const std::vector<double>& values) { return values; }
template <class Record>
json toJson(const Record& record) {
    json object = json::object();
    // The field lists take a mutable record so that reading can share them; nothing is changed here.
    fields(const_cast<Record&>(record), [&](const char* key, const auto& value) { object[key] = toJson(value); });
    return object;
}

// Reading: the value must have the kind of its field; anything else fails the conversion.
struct ConversionError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

void fromJson(const json& value, double& out) {
    if (!value.is_number()) throw ConversionError("a number is expected");
    out = value.get<double>();
}
void fromJson(const json& value, int& out) {
    double number = 0;
    fromJson(value, number);
    // An integer field takes a number truncated to int; one that does not fit fails.
    if (!(number > std::numeric_limits<int>::min() - 1.0 && number < std::numeric_limits<int>::max() + 1.0)) {
        throw ConversionError("a number out of the range of int");
    }
    out = value.is_number_float() ? static_cast<int>(number) : value.get<int>();
}
void fromJson(const json& value, bool& out) {
    if (!value.is_boolean()) throw ConversionError("a boolean is expected");
    out = value.get<bool>();
}
void fromJson(const json& value, std::string& out) {
    if (!value.is_string()) throw ConversionError("a text is expected");
    out = value.get<std::string>();
}
void fromJson(const json& value, std::vector<double>& out) {
    if (!value.is_array()) throw ConversionError("an array is expected");
    std::vector<double> numbers;
    numbers.reserve(value.size());
    for (const json& element : value) {
        double number = 0;
        fromJson(element, number);
        numbers.push_back(number);
    }
    out = std::move(numbers);
}
template <class Record>
void fromJson(const json& value, Record& out) {
    if (!value.is_object()) throw ConversionError("an object is expected");
    fields(out, [&](const char* key, auto& field) {
        const auto member = value.find(key);
        if (member == value.end()) throw ConversionError(std::string("missing \"") + key + "\"");
        fromJson(*member, field);
    });
}

// Every number of a request must be finite: JSON has no text for the others.
bool allFinite(const json& value) {
    if (value.is_number_float()) return std::isfinite(value.get<double>());
    if (value.is_structured()) {
        for (const json& element : value) {
            if (!allFinite(element)) return false;
        }
    }
    return true;
}

// Request codes and the replies of the reading requests.
using namespace qor::code::laser_cutting;

// The request text: compact, keys sorted (the object keeps them in a sorted map), no line feed.
int request(const json& body, std::string& text) {
    if (!allFinite(body)) return PARAM_ERR;
    text = body.dump();
    return text.size() > qor::frame::kMaxPayload ? PARAM_ERR : SUCCESS;
}

template <class Record>
int writeRecord(SOCKETFD handle, unsigned code, const Record& record) {
    return qor::api::guarded([&] {
        if (!qor::api::connected(handle)) return static_cast<int>(DISCONNECT);
        std::string text;
        const int rc = request(toJson(record), text);
        return rc != SUCCESS ? rc : qor::api::sendText(handle, code, text);
    });
}

// Sends `body` and waits for `replyCode` (its strategy is a plain store: no class check), then
// converts the reply into a copy of `record`, which replaces it only when the whole reply
// converted. A reply that does not parse (a NaN or a number beyond the range of a double
// included) or does not convert gives -5 with its console line, as an unreadable reply of
// any other family: RECEIVE_FAILED stays the answer for a reply that did not come.
template <class Record>
int readRecord(SOCKETFD handle, unsigned code, const json& body, unsigned replyCode, Record& record) {
    return qor::api::guarded([&] {
        std::string text;
        if (const int rc = qor::api::exchangeText(handle, code, body.dump(), replyCode, nullptr, text); rc != SUCCESS) {
            return rc;
        }
        json reply;
        try {
            reply = json::parse(text);
        } catch (const json::exception& e) {
            return qor::api::unreadableReply(EXCEPTION, std::string("the reply is not JSON: ") + e.what());
        }
        Record converted = record;
        try {
            fromJson(reply, converted);
        } catch (const ConversionError& e) {
            return qor::api::unreadableReply(EXCEPTION, std::string("the reply does not convert: ") + e.what());
        } catch (const json::exception& e) {
            return qor::api::unreadableReply(EXCEPTION, std::string("the reply does not convert: ") + e.what());
        }
        record = std::move(converted);
        return static_cast<int>(SUCCESS);
    });
}

}  // namespace

int laser_cutting_set_global_parameter_robot(SOCKETFD socketFd, int, LaserCuttingGlobalParam param) {
    return writeRecord(socketFd, kGlobalSet, param);
}
int laser_cutting_set_global_parameter(SOCKETFD socketFd, LaserCuttingGlobalParam param) {
    return laser_cutting_set_global_parameter_robot(socketFd, 1, std::move(param));
}

int laser_cutting_get_global_parameter_robot(SOCKETFD socketFd, int, LaserCuttingGlobalParam& param) {
    return readRecord(socketFd, kGlobalGet, json(), qor::reply::kLaserGlobalParam, param);
}
int laser_cutting_get_global_parameter(SOCKETFD socketFd, LaserCuttingGlobalParam& param) {
    return laser_cutting_get_global_parameter_robot(socketFd, 1, param);
}

int laser_cutting_set_craft_parameter_robot(SOCKETFD socketFd, int, LaserCuttingCraftParam param) {
    return writeRecord(socketFd, kCraftSet, param);
}
int laser_cutting_set_craft_parameter(SOCKETFD socketFd, LaserCuttingCraftParam param) {
    return laser_cutting_set_craft_parameter_robot(socketFd, 1, std::move(param));
}

int laser_cutting_get_craft_parameter_robot(SOCKETFD socketFd, int, LaserCuttingCraftParam& param) {
    return readRecord(socketFd, kCraftGet, json{{"num", param.num}}, qor::reply::kLaserCraftParam, param);
}
int laser_cutting_get_craft_parameter(SOCKETFD socketFd, LaserCuttingCraftParam& param) {
    return laser_cutting_get_craft_parameter_robot(socketFd, 1, param);
}

int laser_cutting_set_io_parameter_robot(SOCKETFD socketFd, int, LaserCuttingIOParam param) {
    return writeRecord(socketFd, kIoSet, param);
}
int laser_cutting_set_io_parameter(SOCKETFD socketFd, LaserCuttingIOParam param) {
    return laser_cutting_set_io_parameter_robot(socketFd, 1, std::move(param));
}

int laser_cutting_get_io_parameter_robot(SOCKETFD socketFd, int, LaserCuttingIOParam& param) {
    return readRecord(socketFd, kIoGet, json(), qor::reply::kLaserIoParam, param);
}
int laser_cutting_get_io_parameter(SOCKETFD socketFd, LaserCuttingIOParam& param) {
    return laser_cutting_get_io_parameter_robot(socketFd, 1, param);
}

int laser_cutting_set_analog_parameter_robot(SOCKETFD socketFd, int, LaserCuttingAnalogParam param) {
    return writeRecord(socketFd, kAnalogSet, param);
}
int laser_cutting_set_analog_parameter(SOCKETFD socketFd, LaserCuttingAnalogParam param) {
    return laser_cutting_set_analog_parameter_robot(socketFd, 1, std::move(param));
}

int laser_cutting_get_analog_parameter_robot(SOCKETFD socketFd, int, LaserCuttingAnalogParam& param) {
    return readRecord(socketFd, kAnalogGet, json(), qor::reply::kLaserAnalogParam, param);
}
int laser_cutting_get_analog_parameter(SOCKETFD socketFd, LaserCuttingAnalogParam& param) {
    return laser_cutting_get_analog_parameter_robot(socketFd, 1, param);
}
