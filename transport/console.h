// Diagnostics: one line per event, handed to the installed log handler (by default the
// console: the line is assembled first so that lines written by different threads never mix,
// and flushed at once).
#pragma once

#include <string>

#include "qor_host/log.h"

namespace qor::console {
void errorLine(const std::string& line);   ///< LOG_ERROR: standard error by default
void outputLine(const std::string& line);  ///< LOG_WARNING: standard output by default

/// The handler every line goes to; null means the console.
void setHandler(LogHandler handler, void* context);
/// A frame code as console lines write it: "0x" and four upper-case hex digits.
std::string hexCode(unsigned code);
/// The console itself.
void writeToConsole(int level, const char* text);
}  // namespace qor::console
