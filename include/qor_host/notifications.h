/// @file
/// Controller notifications, raw frame observation and raw requests.
///
/// Callbacks run on a thread of the connection's own (its callback thread), one at a time and
/// in frame order. Frames keep being read while a callback runs: a reply reaches its waiter at
/// once, after waiting at most 100 ms for the callbacks of earlier frames. At most 10000 frames
/// (16 MiB) wait for the callbacks; further frames are not passed to them, and the loss is
/// reported by one line on standard error once the callbacks have caught up. A callback may
/// query any connection, its own included, and may disconnect its own connection: the
/// connection closes at once and its threads end after the callback. An exception that escapes
/// a callback costs only the frame it was called for (one line
/// "Exception while handling frame 0x....: ..." on standard error).
#pragma once

#include "qor_host/types.h"

/// Registers the callback for error (0x2B04) and warning (0x2B03) notifications.
/// 0; -2; -3 null callback; -5 internal reply store missing.
QOR_API int set_receive_error_or_warnning_message_callback(SOCKETFD socketFd, ErrorWarningCallback callback);

/// Registers a callback that sees every accepted frame of a command connection.
/// 0; -2; -3 null callback (checked first).
QOR_API int recv_message(SOCKETFD socketFd, ReceiveCallback callback);

/// The handle of the connection whose callback (raw receive or error/warning) is running on
/// the calling thread; -1 anywhere else. Lets one callback function serve several connections.
QOR_API SOCKETFD get_callback_handle();

/// Sends `text` under the low 16 bits of `code` without waiting. 0; -2 (also when the
/// connection broke while sending); -3 text over 65535 bytes (nothing is sent).
QOR_API int send_message(SOCKETFD socketFd, int code, const std::string& text);

/// One notification as a record (filled by callers, e.g. from the error/warning callback).
struct ErrorMessageModel {
    int messageType = 0;   ///< "kind"
    std::string message;   ///< "data"
    int messageCode = 0;   ///< "code"
};
