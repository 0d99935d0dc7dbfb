// Reply store of the conveyor identification parameters (0x4806), which decodes its reply
// into the caller's record: two of its fields are texts that the controller may send as
// numbers or null.
#pragma once

#include <json/json.h>

#include "messaging/message_strategy.h"
#include "qor_host/conveyor.h"

class RecvConveyorIdentificationParamter : public MessageBaseStrategy {
public:
    static constexpr unsigned kCode = qor::reply::kRecvConveyorIdentificationParamter;

    /// Decodes the stored reply into `params`. False, with nothing written, when the stored
    /// text is not JSON. Throws (Json::Exception, or the reader's error for a text nested too
    /// deeply) when a member has another JSON type than the one read; `params` is then left as
    /// it was.
    bool getConveyorIdentificationParamter(ConveyorIdentificationParams& params) const;

    /// The decoding of an already parsed reply, with the same effects: each field whose key
    /// is present is taken; the text fields take a number as its decimal text and null as "".
    static void decode(const Json::Value& root, ConveyorIdentificationParams& params);
};
