// Command line of qor-sim.
#pragma once

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "sim/control.h"
#include "sim/server.h"

namespace qor::sim {

struct SimOptions {
    ServerOptions server;
    int robots = 1;
    int robotType = 1;
    std::string jobDir;  ///< job files; empty: the default job directory
    int remoteProgramNum = 0;  ///< remote program count (array layout); 0: the fixed layout of ten
    std::string fileDir;  ///< other files of the file service; empty: the default file directory
    int jobWriteDelayMs = 200;  ///< longest a job's edits wait in memory before they are written
    std::optional<ControlOptions> control;  ///< the control port; none: off
    bool help = false;
};

/// Parses the arguments after the program name ("--name value" or "--name=value").
/// Throws std::invalid_argument with a message naming the offending option.
SimOptions parseOptions(const std::vector<std::string>& args);

/// A decimal number, or a hexadecimal one with the prefix 0x, in min..max. Throws
/// std::invalid_argument naming `name`, the value and the range.
unsigned long parseNumber(const std::string& name, const std::string& text, unsigned long min, unsigned long max);
/// Request codes "CODE[,CODE...]" (each as parseNumber, 0 to 0xFFFF), or "none" for none.
std::set<unsigned> parseCodes(const std::string& name, const std::string& text);

/// The --help text: every option, the servo states and the notification codes.
std::string helpText();

}  // namespace qor::sim
