// Base of every instruction object: an instruction of the controller's job-program format.
#pragma once

class Command {
public:
    Command() = default;
    Command(const Command&) = delete;
    Command& operator=(const Command&) = delete;
    virtual ~Command() = default;
};
