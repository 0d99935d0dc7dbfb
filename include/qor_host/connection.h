// Opening and closing controller connections.
#pragma once

#include "qor_host/types.h"

/// Opens a TCP connection to `ip`:`port` and returns its handle (1..1000), or -1 when the
/// connection failed or all 1000 handles are in use. Port "7000" opens the servo-streaming
/// connection; any other port a command connection.
QOR_API SOCKETFD connect_robot(const std::string& ip, const std::string& port);

/// Closes the connection and releases its handle and motion queues. Always 0, also for an
/// unknown handle. Must not be called from a callback running for the same connection.
QOR_API int disconnect_robot(SOCKETFD socketFd);

/// 0 while the handle is known and its connection usable; -2 otherwise.
QOR_API int get_connection_status(SOCKETFD socketFd);
