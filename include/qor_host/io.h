/// @file
/// Digital and analog IO of the controller: digital outputs and inputs, analog outputs and
/// inputs, forced digital inputs, the IO reset table of a robot, and the alarm messages bound
/// to digital input and output ports.
///
/// These operations have no `_robot` form. The host keeps no IO state: every value is asked
/// of the controller and copied into the caller's lists on each read. A "set" sends its
/// request and returns SUCCESS without waiting; the controller's acceptance is not reported.
/// A "get" waits up to the connection's reply time (1000 ms by default) for its reply.
/// Output lists are changed only when a reply of the expected kind arrived and could be read
/// whole. A reply that cannot be read gives EXCEPTION with the line "Exception: ..." on
/// standard error and leaves them as they were: one that is not JSON (a NaN or a number beyond
/// the range of a double makes it so), no JSON object, or with a member of the wrong JSON
/// type. An unknown or broken
/// handle gives DISCONNECT and sends nothing. Threads may share a connection: operations that wait for the same reply take turns.
#pragma once

#include <string>
#include <vector>

#include "qor_host/types.h"

/// One alarm message bound to a digital port. Every value is passed through unchanged.
struct AlarmdIO {
    int msgType = 0;  ///< kind of message
    int value = 0;    ///< value carried with the message
    int enable = 0;   ///< whether the message is in force
    std::string msg;  ///< message text (UTF-8)
};

/// Sets digital output `port` of robot 1 to `status`.
/// @param[in] port   output port number
/// @param[in] status value to set
/// @return SUCCESS; DISCONNECT.
QOR_API int set_digital_output(SOCKETFD socketFd, int port, int status);

/// Reads the digital outputs into `status`, one value per port.
/// @param[out] status resized to the number of values reported and filled; left as it was
///                    when the reply reports none
/// @return SUCCESS; RECEIVE_FAILED no reply in time; DISCONNECT; EXCEPTION a reply that cannot
///         be read (not JSON, no JSON object, or of another shape), `status` unchanged.
QOR_API int get_digital_output(SOCKETFD socketFd, std::vector<int>& status);

/// Reads the digital inputs into `status`, one value per port (a forced input reads as
/// forced).
/// @param[out] status as for get_digital_output
/// @return SUCCESS; RECEIVE_FAILED; DISCONNECT; EXCEPTION.
QOR_API int get_digital_input(SOCKETFD socketFd, std::vector<int>& status);

/// Sets analog output `port` to `value`.
/// @param[in] port  output port number
/// @param[in] value output value; must be a finite number
/// @return SUCCESS; DISCONNECT; PARAM_ERR for a value that is not finite (nothing sent).
QOR_API int set_analog_output(SOCKETFD socketFd, int port, double value);

/// Reads the analog outputs into `value`, one value per port.
/// @param[out] value resized to the number of values reported and filled; left as it was
///                   when the reply reports none
/// @return SUCCESS; RECEIVE_FAILED no reply (or a reply of another kind) in time;
///         DISCONNECT; EXCEPTION.
QOR_API int get_analog_output(SOCKETFD socketFd, std::vector<double>& value);

/// Reads the analog inputs into `value`, one value per port.
/// @param[out] value as for get_analog_output
/// @return SUCCESS; RECEIVE_FAILED; DISCONNECT; EXCEPTION.
QOR_API int get_analog_input(SOCKETFD socketFd, std::vector<double>& value);

/// Forces digital input `port` to `status` (`enable` non-zero), or releases it (`enable` 0,
/// which always sends status 0).
/// @return SUCCESS; DISCONNECT.
QOR_API int set_force_digital_input(SOCKETFD socketFd, int port, int enable, int status);

/// Reads the forced digital inputs: their port numbers into `port` and their values into
/// `status`, entry by entry.
/// @param[out] port   resized to the number of forced inputs reported and filled; both lists
///                    are left as they were when the reply reports none
/// @param[out] status resized like `port`
/// @return SUCCESS; RECEIVE_FAILED; DISCONNECT; EXCEPTION.
QOR_API int get_force_digital_input(SOCKETFD socketFd, std::vector<int>& port, std::vector<double>& status);

/// Writes the IO reset table of `type` for `robot`: the lists are padded with zeros to 128
/// entries each.
/// @param[in] robot 1..4
/// @param[in] type  1..3
/// @param[in] enable at most 128 entries
/// @param[in] value  at most 128 entries
/// @return SUCCESS; DISCONNECT (checked first); PARAM_ERR for a robot, type or list size out
///         of range (nothing sent).
QOR_API int set_IO_reset_function(SOCKETFD socketFd, int robot, int type, std::vector<int> enable,
                                  std::vector<int> value);

/// Reads the IO reset table of `type` for `robot` (neither is checked).
/// @param[out] enable resized to the number of entries reported and filled; both lists are
///                    left as they were when the reply reports none
/// @param[out] value  resized like `enable`
/// @return SUCCESS; RECEIVE_FAILED; DISCONNECT; EXCEPTION.
QOR_API int get_IO_reset_function(SOCKETFD socketFd, int robot, int type, std::vector<int>& enable,
                                  std::vector<int>& value);

/// Writes the alarm messages of the digital inputs, entry i for message i (an empty list
/// clears them).
/// @return SUCCESS; DISCONNECT.
QOR_API int set_error_msg_of_digital_input(SOCKETFD socketFd, std::vector<AlarmdIO> messages);

/// Reads the alarm messages of the digital inputs.
/// @param[out] messages made exactly as long as the reply's message list (an empty list
///                      empties it); a missing kind reads 0
/// @return SUCCESS; RECEIVE_FAILED; DISCONNECT; EXCEPTION.
QOR_API int get_error_msg_of_digital_input(SOCKETFD socketFd, std::vector<AlarmdIO>& messages);

/// Writes the alarm messages of the digital outputs, as set_error_msg_of_digital_input.
/// @return SUCCESS; DISCONNECT.
QOR_API int set_error_msg_of_digital_output(SOCKETFD socketFd, std::vector<AlarmdIO> messages);

/// Reads the alarm messages of the digital outputs, as get_error_msg_of_digital_input.
/// @return SUCCESS; RECEIVE_FAILED; DISCONNECT; EXCEPTION.
QOR_API int get_error_msg_of_digital_output(SOCKETFD socketFd, std::vector<AlarmdIO>& messages);
