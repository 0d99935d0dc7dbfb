// The reply-strategy table of one connection: reply code to strategy, filled once at
// construction and read-only afterwards (so lookups need no lock).
#pragma once

#include <initializer_list>
#include <memory>
#include <string>
#include <unordered_map>

#include "messaging/message_strategy.h"

class MessageManager {
public:
    MessageManager();
    MessageManager(const MessageManager&) = delete;  // the strategies point at bell_
    MessageManager& operator=(const MessageManager&) = delete;
    /// The strategy registered for `code`, or null.
    MessageBaseStrategy* find(unsigned code) const;
    std::size_t size() const { return strategies_.size(); }
    /// Ends every wait on every strategy at once, and makes later waits fail, until resumeWaits.
    void abortWaits();
    /// For a connection opened again: waits work again and no reply is owed any more.
    void resumeWaits();
    /// Waits for a delivery to any of `codes` and consumes it (the earlier code of the list
    /// when several are there), copying its text into `text`; the strategy, or null when the
    /// time ran out or waits were aborted. `timeoutMs` 0 waits without limit; a negative
    /// value takes only what is already there.
    MessageBaseStrategy* waitAny(std::initializer_list<unsigned> codes, int timeoutMs, std::string& text);

private:
    DeliveryBell bell_;  // declared first: the strategies ring it until they are gone
    std::unordered_map<int, std::unique_ptr<MessageBaseStrategy>> strategies_;
};
