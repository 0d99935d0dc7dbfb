#include "messaging/conveyor_replies.h"

#include <string>
#include <utility>

#include "messaging/json_text.h"

namespace {

using P = ConveyorIdentificationParams;

// The member `key` of `object`, or null when absent; throws when `object` is neither an
// object nor null.
const Json::Value* find(const Json::Value& object, const char* key) {
    return object.find(key, key + std::char_traits<char>::length(key));
}

template <class T, class Convert>
void take(const Json::Value& object, const char* key, T& out, Convert convert) {
    if (const Json::Value* value = find(object, key)) out = convert(*value);
}

int asInt(const Json::Value& v) { return v.asInt(); }
// jsoncpp gives null as "", a number as its decimal text; an object or array throws.
std::string asText(const Json::Value& v) { return v.asString(); }

struct IntField {
    const char* key;
    int P::*field;
};
const IntField kDetectSrcInts[] = {
    {"DI_capturePos", &P::detectSrc_DI_capturePos},
    {"type", &P::detectSrc_type},
    {"visionID", &P::detectSrc_visionID},
    {"vision_io_filter_type", &P::detectSrc_vision_io_filter_type},
    {"vision_latch_encoder_value_type", &P::detectSrc_vision_latch_encoder_value_type},
};
const IntField kIdentificationInts[] = {
    {"sensorTrg", &P::identification_sensorTrg},
    {"type", &P::identification_type},
};

}  // namespace

bool RecvConveyorIdentificationParamter::getConveyorIdentificationParamter(ConveyorIdentificationParams& params) const {
    Json::Value root;
    if (!qor::json::parse(storedText(), root)) return false;
    decode(root, params);
    return true;
}

void RecvConveyorIdentificationParamter::decode(const Json::Value& root, ConveyorIdentificationParams& params) {
    // Decoded into a copy so that a reply of the wrong shape leaves the caller's record whole.
    P decoded = params;
    take(root, "conveyorID", decoded.conveyorID, asInt);
    if (const Json::Value* detect = find(root, "detectSrc")) {
        for (const IntField& f : kDetectSrcInts) take(*detect, f.key, decoded.*f.field, asInt);
        take(*detect, "globalVar", decoded.detectSrc_globalVar, asText);
    }
    if (const Json::Value* identification = find(root, "identification")) {
        for (const IntField& f : kIdentificationInts) take(*identification, f.key, decoded.*f.field, asInt);
        take(*identification, "communication", decoded.identification_communication, asText);
    }
    params = std::move(decoded);
}
