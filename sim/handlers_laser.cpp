// Laser-cutting family: the equipment, IO, analog and numbered process parameters. The
// requests name no robot; the settings are the controller's own, the processes are kept by
// number. Every object is checked key by key on writing, so a read answers each key the
// client's records need, with the kind it needs.
#include <initializer_list>

#include "sim/dispatch.h"
#include "sim/process_fields.h"

namespace qor::sim {

namespace {

// Each setting has a set code, a get code and a reply code. Only gets and the craft read answer.
constexpr unsigned kIoSet = 0x4401;
constexpr unsigned kIoGet = 0x4402;
constexpr unsigned kIoReply = 0x4403;
constexpr unsigned kGlobalSet = 0x4404;
constexpr unsigned kGlobalGet = 0x4405;
constexpr unsigned kGlobalReply = 0x4406;
constexpr unsigned kAnalogSet = 0x4407;
constexpr unsigned kAnalogGet = 0x4408;
constexpr unsigned kAnalogReply = 0x4409;
constexpr unsigned kCraftSet = 0x440A;
constexpr unsigned kCraftGet = 0x440B;
constexpr unsigned kCraftReply = 0x440C;

// Used in place of a robot number when storing, since these requests name no robot.
constexpr int kController = 0;  // the settings that are not per robot or number

using Fields = std::initializer_list<Field>;

// Key lists with their kinds. zeroOf turns them into the defaults, and nested hands them to
// fieldsOf to build a written object.
const Fields kEquipment = {
    {"RetreatDistance", FieldKind::Real},      {"arrivalOutLightMode", FieldKind::Int},
    {"collisionDistance", FieldKind::Real},    {"delAspiratedMode", FieldKind::Int},
    {"delAspiratedTime", FieldKind::Real},     {"focusCompensation", FieldKind::Bool},
    {"focusCompensationConstant", FieldKind::Real}, {"focusCompensationPower", FieldKind::Real},
    {"focusCompensationTime", FieldKind::Real}, {"focusFormula", FieldKind::Int},
    {"follow", FieldKind::Int},                {"preAspiratedTime", FieldKind::Real},
    {"rePerforate", FieldKind::Int},           {"waitFollowTime", FieldKind::Real},
    {"waitLiftUpTime", FieldKind::Real},
};
const Fields kCut = {
    {"dutyRatio", FieldKind::Int}, {"focusPosition", FieldKind::Real}, {"followHeight", FieldKind::Real},
    {"freq", FieldKind::Int},      {"power", FieldKind::Int},          {"pressure", FieldKind::Real},
    {"note", FieldKind::Text},
};
const Fields kIo = {
    {"AO_laserPower", FieldKind::Int},   {"AO_pressure", FieldKind::Int},      {"DI_backMiddleArrival", FieldKind::Int},
    {"DI_capacitance_", FieldKind::Int}, {"DI_followArrival", FieldKind::Int}, {"DI_liftUpArrival", FieldKind::Int},
    {"DI_perforateArrival", FieldKind::Int}, {"DO_aspiration", FieldKind::Int}, {"DO_backMiddle", FieldKind::Int},
    {"DO_capacitance_", FieldKind::Int}, {"DO_follow", FieldKind::Int},        {"DO_highPressgas", FieldKind::Int},
    {"DO_liftUp", FieldKind::Int},       {"DO_lightGate", FieldKind::Int},     {"DO_lowPressgas", FieldKind::Int},
    {"DO_redLight", FieldKind::Int},     {"pwm_port_", FieldKind::Int},
};
// Each fault name becomes its own top-level key beside "io", shaped like kFault. The curve names
// sit inside "analogMatch", each shaped like kCurve.
const Fields kFault = {{"input_port", FieldKind::Int}};
const Fields kCurve = {{"level", FieldKind::Int}, {"x", FieldKind::Reals}, {"y", FieldKind::Reals}};
const char* const kFaults[] = {"laser_fault", "pressure_fault", "regulator_fault", "water_cooler_fault"};
const char* const kCurves[] = {"laserPower", "pressure"};

// The object of `fields` with every value zero, false, "" or an empty list.
Json::Value zeroOf(const Fields& fields) {
    Json::Value object(Json::objectValue);
    for (const Field& f : fields) {
        switch (f.kind) {
            case FieldKind::Int: object[f.key] = 0; break;
            case FieldKind::Real: object[f.key] = 0.0; break;
            case FieldKind::Bool: object[f.key] = false; break;
            case FieldKind::Text: object[f.key] = ""; break;
            case FieldKind::Reals: object[f.key] = Json::Value(Json::arrayValue); break;
            // IntOrText defaults to the number 0, not to a text.
            case FieldKind::IntOrText: object[f.key] = 0; break;
        }
    }
    return object;
}

// The request must hold an object under key. That object, not the whole request, is built against
// fields.
Json::Value nested(const Json::Value& request, const char* key, const Fields& fields) {
    return fieldsOf(objectArg(request, key), key, fields);
}

// The defaults have the same shape a set stores, so a read before any write answers every key with
// its kind, holding zero values.
Json::Value globalDefaults() { return member("equipment", zeroOf(kEquipment)); }
Json::Value ioDefaults() {
    Json::Value body = member("io", zeroOf(kIo));
    for (const char* fault : kFaults) body[fault] = zeroOf(kFault);
    return body;
}
Json::Value analogDefaults() {
    Json::Value match(Json::objectValue);
    for (const char* curve : kCurves) match[curve] = zeroOf(kCurve);
    return member("analogMatch", match);
}

// One controller-wide setting: written whole, answered as stored.
struct Setting {
    // Name the value is stored under, always with kController as its owner.
    const char* package;
    unsigned replyCode;
    // Answered when nothing has been stored yet.
    Json::Value (*defaults)();
    // Builds the whole stored value from a set request.
    Json::Value (*read)(const Json::Value& request);
};

// The order matters: kGlobal, kIoSetting and kAnalog below refer to the entries by index.
const Setting kSettings[] = {
    {"laser global", kGlobalReply, globalDefaults,
     [](const Json::Value& r) { return member("equipment", nested(r, "equipment", kEquipment)); }},
    {"laser io", kIoReply, ioDefaults,
     [](const Json::Value& r) {
         Json::Value body = member("io", nested(r, "io", kIo));
         for (const char* fault : kFaults) body[fault] = nested(r, fault, kFault);
         return body;
     }},
    {"laser analog", kAnalogReply, analogDefaults,
     [](const Json::Value& r) {
         // The curves are read from inside "analogMatch", not from the request's root.
         const Json::Value& given = objectArg(r, "analogMatch");
         Json::Value match(Json::objectValue);
         for (const char* curve : kCurves) match[curve] = nested(given, curve, kCurve);
         return member("analogMatch", match);
     }},
};
const Setting& kGlobal = kSettings[0];
const Setting& kIoSetting = kSettings[1];
const Setting& kAnalog = kSettings[2];

void registerSetting(HandlerTable& table, unsigned setCode, unsigned getCode, const Setting& s) {
    // Captures s by reference, which stays valid because kSettings is a namespace-level array. A
    // set replaces the whole stored object, so keys left out of a request are not kept from an
    // earlier write.
    table.add(setCode, [&s](Controller& c, const Json::Value& request, Outbox&) {
        c.process().setting(s.package, kController) = s.read(request);
    });
    table.add(getCode, [&s](Controller& c, const Json::Value&, Outbox& out) {
        // storedOr chooses between the stored value and the setting's defaults.
        out.reply(s.replyCode, storedOr(c.process().stored(s.package, kController), s.defaults()));
    });
}

// Craft parameters are stored per "num" under the controller's slot.
const char* const kCraftPackage = "laser craft";

void setCraft(Controller& c, const Json::Value& request, Outbox&) {
    // "num" is taken as given, with no range check, so any integer opens its own entry.
    const int num = intArg(request, "num");
    c.process().setting(kCraftPackage, kController, num) = nested(request, "cut", kCut);
}

void craft(Controller& c, const Json::Value& request, Outbox& out) {
    const int num = intArg(request, "num");
    // A number never written answers kCut's zero values. "num" is echoed beside "cut".
    Json::Value body = member("cut", storedOr(c.process().stored(kCraftPackage, kController, num), zeroOf(kCut)));
    body["num"] = num;
    out.reply(kCraftReply, body);
}

}  // namespace

void registerLaserHandlers(HandlerTables& tables) {
    HandlerTable& t = tables.command;
    registerSetting(t, kGlobalSet, kGlobalGet, kGlobal);
    registerSetting(t, kIoSet, kIoGet, kIoSetting);
    registerSetting(t, kAnalogSet, kAnalogGet, kAnalog);
    t.add(kCraftSet, setCraft);
    t.add(kCraftGet, craft);
}

}  // namespace qor::sim
