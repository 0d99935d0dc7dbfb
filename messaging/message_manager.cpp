/*
 * Builds one connection's table from reply code to strategy, then hooks every strategy to the
 * shared bell so that one sleeper can watch several codes. abortWaits and resumeWaits pass the
 * same call to all strategies and to the bell. waitAny polls the listed codes and sleeps on the
 * bell between polls.
 */
#include "messaging/message_manager.h"

#include <algorithm>
#include <chrono>

#include "messaging/dh_param_reply.h"
#include "messaging/remote_replies.h"
#include "messaging/conveyor_replies.h"
#include "messaging/vision_replies.h"

MessageManager::MessageManager() {
    // Index-and-assign: a later registration for the same code replaces the earlier one.
#define QOR_REGISTER_REPLY(Class, code, name) strategies_[Class::kCode] = std::make_unique<Class>();
    QOR_PLAIN_REPLY_CODES(QOR_REGISTER_REPLY)
#undef QOR_REGISTER_REPLY
    strategies_[RecvAllJobFileName::kCode] = std::make_unique<RecvAllJobFileName>();
    strategies_[RecvDhParaState::kCode] = std::make_unique<RecvDhParaState>();
    strategies_[RecvIoControl::kCode] = std::make_unique<RecvIoControl>();
    strategies_[RecvIoRemoteTips::kCode] = std::make_unique<RecvIoRemoteTips>();
    strategies_[RecvRemoteProgram::kCode] = std::make_unique<RecvRemoteProgram>();
    strategies_[RecvConveyorIdentificationParamter::kCode] = std::make_unique<RecvConveyorIdentificationParamter>();
    strategies_[RecvVisionParameter::kCode] = std::make_unique<RecvVisionParameter>();
    strategies_[RecvVisionPositionParam::kCode] = std::make_unique<RecvVisionPositionParam>();
    strategies_[RecvVisioCalibrateData::kCode] = std::make_unique<RecvVisioCalibrateData>();
    // Warning and error codes each get their own ReceiveSystemMessage instance, so each holds its
    // own callback.
    for (unsigned code : {qor::reply::kWarningMessage, qor::reply::kErrorMessage}) {
        strategies_[static_cast<int>(code)] = std::make_unique<ReceiveSystemMessage>();
    }
    for (unsigned code : {qor::reply::kLaserIoParam, qor::reply::kLaserGlobalParam,
                          qor::reply::kLaserAnalogParam, qor::reply::kLaserCraftParam}) {
        // Laser replies use the plain base class, so only their code tells them apart, not their
        // dynamic type.
        strategies_[static_cast<int>(code)] = std::make_unique<MessageBaseStrategy>();
    }
    // This runs after all registration, so only the strategies left in the table ring the bell.
    for (const auto& entry : strategies_) entry.second->ringOnDelivery(&bell_);
}

MessageBaseStrategy* MessageManager::find(unsigned code) const {
    const auto it = strategies_.find(static_cast<int>(code));
    return it == strategies_.end() ? nullptr : it->second.get();
}

void MessageManager::abortWaits() {
    for (const auto& entry : strategies_) entry.second->abortWaits();
    bell_.abort();
}

void MessageManager::resumeWaits() {
    bell_.resume();
    for (const auto& entry : strategies_) entry.second->resumeWaits();
}

MessageBaseStrategy* MessageManager::waitAny(std::initializer_list<unsigned> codes, int timeoutMs, std::string& text) {
    // A negative timeout is clamped here only to form a deadline; that path never sleeps.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max(timeoutMs, 0));
    for (;;) {
        // The count is read before the strategies are looked at: a delivery after the look
        // changes it, and the sleep below then ends at once.
        const std::uint64_t seen = bell_.rings();
        for (unsigned code : codes) {
            MessageBaseStrategy* strategy = find(code);
            // A timeout of -1 takes only a delivery already stored, without spinning or sleeping.
            if (strategy && strategy->waitForDelivery(-1, &text)) return strategy;
        }
        // A timeout of 0 passes forever as true, so the deadline is ignored; an abort returns
        // false and ends the loop.
        if (timeoutMs < 0 || !bell_.waitForRing(seen, deadline, timeoutMs == 0)) return nullptr;
    }
}
