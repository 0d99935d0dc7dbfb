/// @file
/// Opening and closing controller connections.
#pragma once

#include "qor_host/types.h"

/// Opens a TCP connection to `ip`:`port` and returns its handle (1..1000), or -1 when the
/// connection failed or all 1000 handles are in use. `ip` is an IPv4 or IPv6 address or a
/// host name. The attempt is bounded by the default connect timeout (set_default_timeouts),
/// and the connection takes the default timeouts as its own. Port "7000" opens the
/// servo-streaming connection; any other port a command connection.
QOR_API SOCKETFD connect_robot(const std::string& ip, const std::string& port);

/// Closes the connection and releases its handle and motion queues. Always 0, also for an
/// unknown handle. Threads waiting on the connection return at once as failed and a send in
/// progress is woken; the connection's objects go when the last of them has left. May be
/// called from any thread, also from a callback running for the same connection.
QOR_API int disconnect_robot(SOCKETFD socketFd);

/// 0 while the handle is known and its connection usable; -2 otherwise.
QOR_API int get_connection_status(SOCKETFD socketFd);
