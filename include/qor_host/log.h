// Where the library's diagnostic lines go.
//
// Every diagnostic is one line of text with a level. By default a line goes to the console as
// it always has: errors (connection, send, file and exception messages) to standard error,
// warnings (a frame with a wrong checksum, a downloaded file that could not be created) to
// standard output, each line followed by a line feed and flushed at once. A host can install a
// handler of its own instead, for example to pass the lines to its logging framework.
#pragma once

#include "qor_host/types.h"

/// Level of a diagnostic line; the values are those of Python's logging levels.
enum LogLevel {
    LOG_WARNING = 30,  ///< written to standard output by default
    LOG_ERROR = 40     ///< written to standard error by default
};

/// Receives one diagnostic line (without line feed) and the `context` given when it was
/// installed. Runs on the thread that produced the line, often a connection's I/O thread, and
/// may run on several threads at once; it must not throw.
typedef void (*LogHandler)(int level, const char* text, void* context);

/// Installs `handler` for every line produced from now on; null restores the console.
/// A line being produced while the handler is replaced may still reach the earlier handler.
QOR_API void set_log_handler(LogHandler handler, void* context);

/// The default handler: writes `text` and a line feed to standard error (LOG_ERROR and above)
/// or standard output (below), flushed at once.
QOR_API void log_to_console(int level, const char* text);
