/// @file
/// Types and result codes shared by every operation of the qor_host library.
#pragma once

#include <string>

#if defined(_WIN32)
#  if defined(QOR_HOST_BUILDING)
#    define QOR_API __declspec(dllexport)
#  elif defined(QOR_HOST_STATIC)
#    define QOR_API
#  else
#    define QOR_API __declspec(dllimport)
#  endif
#else
#  define QOR_API __attribute__((visibility("default")))
#endif

/// Connection handle handed out by connect_robot: 1..1000, or -1 for "no handle".
typedef int SOCKETFD;

/// Result of every operation.
enum Result {
    SUCCESS = 0,                 ///< carried out; for a query, a reply of the expected kind arrived
    RECEIVE_FAILED = -1,         ///< no reply of the expected kind in time, or a polled state was not reached
    DISCONNECT = -2,             ///< unknown handle or broken connection; nothing was sent
    PARAM_ERR = -3,              ///< an argument was rejected before anything was sent
    OPERATION_NOT_ALLOWED = -4,  ///< the controller's current state forbids the operation
    EXCEPTION = -5               ///< a reply could not be processed (line "Exception: ..." on stderr)
};

/// Raw receive callback: every accepted frame of a command connection as (code, text).
typedef void (*ReceiveCallback)(int code, const char* text);
/// Error and warning notifications of the controller as (kind, data, code).
typedef void (*ErrorWarningCallback)(int kind, const char* data, int code);
/// Changes of a connection's state as (handle, state, reason): the state is a ConnectionState,
/// the reason the system's error text, "closed by peer", "no reply to heartbeat" or
/// "closed by caller" for a loss, empty for RECONNECTING and CONNECTED.
typedef void (*ConnectionStateCallback)(SOCKETFD handle, int state, const char* reason);

/// Number of the robot the plain (non-_robot) operations address: 1.
QOR_API extern const int const_robotNum;
