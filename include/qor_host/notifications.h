/// @file
/// Controller notifications, raw frame observation and raw requests.
///
/// Callbacks run on the connection's I/O thread, one at a time and in frame order; while one
/// runs no further frame of that connection is read. A callback must not wait for a reply on
/// its own connection (the reply could only be read after it returns). It may disconnect its
/// own connection: the connection closes at once and its thread ends after the callback.
/// An exception that escapes a callback costs only the frame it was called for (one line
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
