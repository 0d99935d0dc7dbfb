/// @file
/// Waits and bounds of the library: how long a query waits for its reply, how long connecting
/// and sending may take, and how the servo loops poll. A process-wide default applies to every
/// connection opened afterwards; each connection can be given its own values.
#pragma once

#include "qor_host/types.h"

/// The waits of one connection. Times are in milliseconds.
struct Timeouts {
    int replyMs = 1000;       ///< how long a query waits for its reply (1..3600000)
    int connectMs = 0;        ///< bound of a connection attempt; 0: the operating system's own (0..3600000)
    int sendMs = 5000;        ///< bound of writing one frame; on expiry the connection counts as broken (1..3600000)
    int pollCount = 25;       ///< servo state queries made by the servo polling loops (1..100000)
    int pollIntervalMs = 20;  ///< pause after each polled state that is not the target (0..60000)
    /// TCP keepalive of every connection: idle time before the first probe and the time
    /// between probes, rounded up to whole seconds on systems that count in seconds; the
    /// system counts the link broken after a few unanswered probes. 0: off (0..3600000).
    int keepaliveMs = 0;
    /// When nothing arrived on a command connection for this long, a cheap query is sent; a
    /// link that sends nothing within replyMs after it is counted LOST ("no reply to
    /// heartbeat"). 0: off (0..3600000).
    int heartbeatMs = 0;
    /// When true, a connection that is lost is opened again by the library itself, first after
    /// reconnectMinMs, then at doubling intervals of at most reconnectMaxMs, until it succeeds or
    /// the caller disconnects (states RECONNECTING, then CONNECTED).
    bool reconnect = false;
    int reconnectMinMs = 100;    ///< first pause before reopening (1..3600000)
    int reconnectMaxMs = 10000;  ///< longest pause between two attempts (reconnectMinMs..3600000)
};

/// Sets the defaults taken by every connection opened afterwards.
/// @return SUCCESS; PARAM_ERR when a value is outside its range (nothing changes).
QOR_API int set_default_timeouts(const Timeouts& timeouts);
/// Reads the process-wide defaults into `timeouts`. @return SUCCESS.
QOR_API int get_default_timeouts(Timeouts& timeouts);

/// Sets the waits of one connection (and of the file-service connections opened for it).
/// @return SUCCESS; DISCONNECT for an unknown or broken handle; PARAM_ERR when a value is
/// outside its range (nothing changes).
QOR_API int set_timeouts(SOCKETFD socketFd, const Timeouts& timeouts);
/// Reads the waits of one connection into `timeouts`. @return SUCCESS; DISCONNECT.
QOR_API int get_timeouts(SOCKETFD socketFd, Timeouts& timeouts);
