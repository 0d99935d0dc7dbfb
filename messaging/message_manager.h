// The reply-strategy table of one connection: reply code to strategy, filled once at
// construction and read-only afterwards (so lookups need no lock).
#pragma once

#include <memory>
#include <unordered_map>

#include "messaging/message_strategy.h"

class MessageManager {
public:
    MessageManager();
    /// The strategy registered for `code`, or null.
    MessageBaseStrategy* find(unsigned code) const;
    std::size_t size() const { return strategies_.size(); }
    /// Ends every wait on every strategy at once, and makes later waits fail, until resumeWaits.
    void abortWaits() const;
    void resumeWaits() const;

private:
    std::unordered_map<int, std::unique_ptr<MessageBaseStrategy>> strategies_;
};
