// Diagnostics: one line per event on the console, assembled first so that lines written by
// different threads never mix, and flushed at once.
#pragma once

#include <string>

namespace qor::console {
void errorLine(const std::string& line);   ///< standard error
void outputLine(const std::string& line);  ///< standard output
}  // namespace qor::console
