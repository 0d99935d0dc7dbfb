/// @file
/// Opening, closing and reopening controller connections, and watching their state.
#pragma once

#include <string>

#include "qor_host/types.h"

/// The life of a connection. A handle is CONNECTED from connect_robot until its link is lost
/// (LOST), is being opened again by the library itself (RECONNECTING), or is disconnected by
/// the caller (CLOSED; also the state of an unknown handle).
enum ConnectionState { CONNECTED = 0, LOST = 1, RECONNECTING = 2, CLOSED = 3 };

/// Opens a TCP connection to `ip`:`port` and returns its handle (1..1000), or -1 when the
/// connection failed or all 1000 handles are in use. `ip` is an IPv4 or IPv6 address or a
/// host name. The attempt is bounded by the default connect timeout (set_default_timeouts),
/// and the connection takes the default timeouts as its own. Port "7000" opens the
/// servo-streaming connection; any other port a command connection (connect_robot_streaming
/// opens a streaming connection on any port).
/// @param[in] ip controller address
/// @param[in] port decimal port text
/// @return the handle, or -1.
QOR_API SOCKETFD connect_robot(const std::string& ip, const std::string& port);

/// Opens a servo-streaming connection to `ip`:`port`, whatever the port: the connection that
/// servo_move sends to. Otherwise as connect_robot.
/// @param[in] ip controller address
/// @param[in] port decimal port text of the controller's streaming service
/// @return the handle, or -1.
QOR_API SOCKETFD connect_robot_streaming(const std::string& ip, const std::string& port);

/// Closes the connection and releases its handle and motion queues. Always 0, also for an
/// unknown handle. Threads waiting on the connection return at once with DISCONNECT and a send
/// in progress is woken; the connection's objects go when the last of them has left. The state
/// callback, when set, is called once more with CLOSED and "closed by caller" (before this
/// returns, unless it is called from a callback of the same connection). May be called from
/// any thread, also from a callback running for the same connection.
/// @param[in] socketFd the handle
/// @return SUCCESS.
QOR_API int disconnect_robot(SOCKETFD socketFd);

/// Opens the connection of `socketFd` again: the same address, port and role, under the same
/// handle number. The handle keeps its callbacks, timeouts, motion queues (with the
/// instructions in them) and settings. Nothing is replayed: no request that was waiting is sent
/// again, the motion queues send nothing until asked, and streaming resumes only when the
/// caller streams again. Replies still owed to the old link are forgotten. On a handle that is
/// still connected, a new link replaces the old one only once it is open (operations still
/// waiting on the old link then return DISCONNECT).
/// @param[in] socketFd the handle
/// @return SUCCESS (the state is CONNECTED); DISCONNECT when the handle is unknown or the
///         connection could not be opened (the state stays as it was).
QOR_API int reconnect_robot(SOCKETFD socketFd);

/// 0 while the handle is known and its connection usable; -2 otherwise.
/// @param[in] socketFd the handle
/// @return SUCCESS; DISCONNECT.
QOR_API int get_connection_status(SOCKETFD socketFd);

/// The state of the connection of `socketFd`.
/// @param[in] socketFd the handle
/// @return CONNECTED, LOST, RECONNECTING, or CLOSED (also for an unknown handle).
QOR_API int get_connection_state(SOCKETFD socketFd);

/// Sets the callback told of every change of the connection's state (replacing an earlier
/// one): LOST with the reason (the system's error text, "closed by peer" or "no reply to
/// heartbeat"), RECONNECTING and CONNECTED with an empty reason, CLOSED with "closed by
/// caller". It runs on the connection's callback thread, after the callbacks of the frames
/// that came before, never on a caller's thread and never while the library holds a lock;
/// the reason text is valid during the call only. It stays set across reconnects.
/// @param[in] socketFd the handle
/// @param[in] callback the callback
/// @return SUCCESS; PARAM_ERR for a null callback; DISCONNECT for an unknown handle.
QOR_API int set_connection_state_callback(SOCKETFD socketFd, ConnectionStateCallback callback);

/// Moves the file service of one connection: the file transfers of `socketFd` connect to
/// `port` of the connection's address from now on.
/// @param[in] socketFd the handle
/// @param[in] port decimal port text (1..65535)
/// @return SUCCESS; PARAM_ERR for a text that is no port number; DISCONNECT for an unknown
///         handle.
QOR_API int set_file_service_port(SOCKETFD socketFd, const std::string& port);
/// Reads the file-service port of one connection into `port`.
/// @param[in] socketFd the handle
/// @param[out] port the port text
/// @return SUCCESS; DISCONNECT for an unknown handle.
QOR_API int get_file_service_port(SOCKETFD socketFd, std::string& port);
/// Sets the file-service port taken by every connection opened afterwards ("5000" at start).
/// A text that is no port number (1..65535) changes nothing.
/// @param[in] port decimal port text
QOR_API void set_default_file_service_port(const std::string& port);
/// The file-service port taken by connections opened from now on.
/// @return the port text.
QOR_API std::string get_default_file_service_port();
