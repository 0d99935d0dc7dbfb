// Host-side motion queue of one robot of one connection: owns the instructions pushed into it.
#pragma once

#include <deque>
#include <memory>

#include "instructions/command.h"

class QueueMotion {
public:
    std::deque<std::unique_ptr<Command>>& commands() { return commands_; }
    bool empty() const { return commands_.empty(); }
    std::size_t size() const { return commands_.size(); }

private:
    std::deque<std::unique_ptr<Command>> commands_;
};
