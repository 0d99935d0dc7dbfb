// Reply store of the kinematic parameters (0x3A03). The reply's layout depends on the robot's
// kinematic type, so the reply class owns the decoding into the caller's record.
#pragma once

#include <json/json.h>

#include "messaging/message_strategy.h"
#include "qor_host/kinematics.h"
#include "qor_host/robot_types.h"

class RecvDhParaState : public MessageBaseStrategy {
public:
    static constexpr unsigned kCode = qor::reply::kRecvDhParaState;

    /// Decodes the stored reply into `param` by the layout of `type`. False, with nothing
    /// written, when the stored text is not JSON. Throws Json::Exception when a member has
    /// another JSON type than the layout reads (`param` is then left as it was).
    bool recvDHpara(RobotType type, RobotDHParam& param) const;

    /// The decoding of an already parsed reply, with the same effects. Types without a
    /// layout of their own (NOTYPE, ONE_AXLE_GENERAL, unknown values) fill only `upsideDown`.
    static void decode(const Json::Value& root, RobotType type, RobotDHParam& param);
};
