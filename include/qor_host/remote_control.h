/// @file
/// Remote control and safety IO: the inputs through which an external system (a PLC, a panel)
/// runs the controller in remote mode, the job programs it selects, the outputs that report
/// power-loss recovery and the selected program, the hardware enable (deadman) inputs, and the
/// quick-stop and safety-screen inputs.
///
/// These operations have no plain/`_robot` pair: the robot number is a normal parameter where
/// an operation has one. A "set" sends its request and returns SUCCESS without waiting. A
/// "get" waits up to the connection's reply time (1000 ms by default); unlike the other
/// families, a read that gets no reply in time, or a reply of another kind, returns
/// DISCONNECT (never RECEIVE_FAILED). A reply that cannot be read gives EXCEPTION with the line
/// "Exception: ..." on standard error, outputs left as they were: a reply that is not JSON (a
/// NaN or a number beyond the range of a double makes it so), no JSON object, or with a member
/// of the wrong JSON type. The list writers ask for the program count first and send nothing
/// when it cannot be had: DISCONNECT without a reply, EXCEPTION for one that cannot be read. An unknown or broken handle
/// gives DISCONNECT and sends nothing.
///
/// Program lists come in two layouts. A controller that reports a program count
/// ("remoteProgramNum") in its remote parameters uses lists of that many entries; one that
/// reports none uses a fixed layout of ten programs. The list-writing operations ask for the
/// count first and write the layout it implies; the reads report the count they saw (-1: the
/// fixed layout). Another thread changing the remote parameters between the two exchanges can
/// make the chosen layout stale.
#pragma once

#include <string>
#include <vector>

#include "qor_host/types.h"

/// One program-selection input, or one program-report output: a port and its value.
struct RemoteProgram {
    int port = 0;  ///< input or output port
    int value = 0;  ///< value of the port
};

/// One job program remote mode can select.
struct RemoteProgramSetting {
    std::string job;  ///< job file name, without suffix
    int times = 0;    ///< how often it runs
};

/// The input ports of remote mode and the values that trigger them.
struct RemoteControl {
    int clearStashPort = 0;  ///< clears the kept power-loss state
    int faultResetPort = 0;  ///< input that resets faults
    int pausePort = 0;  ///< input that pauses
    int startPort = 0;  ///< input that starts
    int stopPort = 0;  ///< input that stops
    int clearStashValue = 0;  ///< value that triggers `clearStashPort`
    int faultResetValue = 0;  ///< value that triggers `faultResetPort`
    int pauseValue = 0;  ///< value that triggers `pausePort`
    int startValue = 0;  ///< value that triggers `startPort`
    int stopValue = 0;  ///< value that triggers `stopPort`
    /// Not used by the operations below: they take and fill a list of their own.
    std::vector<RemoteProgram> program;
};

/// Quick-stop inputs and safety screen (light curtain) of one robot.
struct SafeIO {
    int quickStopPort1 = 0;  ///< first quick-stop input
    int quickStopPort2 = 0;  ///< second quick-stop input
    int quickStopValue1 = 0;  ///< value that triggers the first quick-stop input
    int quickStopValue2 = 0;  ///< value that triggers the second quick-stop input
    bool quickStopEnable = false;  ///< quick stop on
    bool quickStopShied1 = false;  ///< input 1 shielded
    bool quickStopShied2 = false;  ///< input 2 shielded
    double quickStopTime = 0;      ///< 50 to 200
    int quickStopShiedTime = 0;  ///< quick-stop time
    int screenPort1 = 0;  ///< first safety screen input
    int screenPort2 = 0;  ///< second safety screen input
    int screenValue1 = 0;  ///< value that triggers the first safety screen input
    int screenValue2 = 0;  ///< value that triggers the second safety screen input
    bool screenEnable = false;  ///< safety screen on
};

/// Writes the remote parameters of `robot`.
/// @param[in] robot            1..4
/// @param[in] speed            default speed of remote runs, 1..100
/// @param[in] reserveIsStart   reservation start flag
/// @param[in] waitingTime      1..999999
/// @param[in] reserveTrgTime   reservation trigger time
/// @param[in] remoteProgramNum program count, 10..99
/// @return SUCCESS; DISCONNECT; PARAM_ERR for a value out of range (nothing sent).
QOR_API int set_remote_param(SOCKETFD socketFd, int robot, int speed, bool reserveIsStart, int waitingTime,
                             int reserveTrgTime, int remoteProgramNum = 10);

/// Reads the remote parameters of `robot`; each output is set only when the reply holds it.
/// @param[out] remoteProgramNum the program count, -1 when the controller reports none
/// @return SUCCESS; DISCONNECT also for no reply in time; EXCEPTION.
QOR_API int get_remote_param(SOCKETFD socketFd, int robot, int& speed, bool& reserveIsStart, int& waitingTime,
                             int& reserveTrgTime, int& remoteProgramNum);

/// Writes the remote-control inputs of `robot` and its first `remoteProgramNum` program-
/// selection inputs (`control.program` is not used).
/// @param[in] programs at least `remoteProgramNum` entries
/// @return SUCCESS; DISCONNECT; PARAM_ERR when `remoteProgramNum` is negative or `programs`
///         is shorter (nothing sent).
QOR_API int set_remote_function(SOCKETFD socketFd, int robot, RemoteControl control,
                                std::vector<RemoteProgram> programs, int remoteProgramNum = 10);

/// Reads the remote-control inputs of `robot`.
/// @param[out] remoteProgramNum the program count, -1 when the reply holds none
/// @param[out] reserveTrgTime   set when the reply holds it
/// @param[out] control          its port fields and its value fields, each group set when
///                              the reply holds it (`control.program` is not changed)
/// @param[out] programs         made as long as the reply's program list when it has one
/// @return SUCCESS; DISCONNECT also for no reply in time; EXCEPTION.
QOR_API int get_remote_function(SOCKETFD socketFd, int robot, int& remoteProgramNum, int& reserveTrgTime,
                                RemoteControl& control, std::vector<RemoteProgram>& programs);

/// Writes the status outputs of `robot`: the power-loss recovery output and the program-
/// report outputs, in the layout of the controller's program count (asked for first).
/// @param[in] programs exactly the program count entries; at least ten in the fixed layout
///                     (the first ten are written)
/// @return SUCCESS; DISCONNECT also when the program count could not be read (nothing sent);
///         PARAM_ERR for a list of the wrong length or a negative count (nothing sent).
QOR_API int set_remote_status_tips(SOCKETFD socketFd, int robot, int outagerecover, int outagerecoverValue,
                                   std::vector<RemoteProgram> programs);

/// Reads the status outputs of `robot`.
/// @param[out] remoteProgramNum   the program count, -1 (the fixed layout) when the reply holds none
/// @param[out] outagerecover      set, with `outagerecoverValue`, when the reply holds both
/// @param[out] outagerecoverValue see `outagerecover`
/// @param[out] programs           in the fixed layout made ten entries long, each entry set
///                                when the reply holds it; otherwise made the program count long
/// @return SUCCESS; DISCONNECT also for no reply in time; EXCEPTION, also for a program count
///         below -1 or above 65535.
QOR_API int get_remote_status_tips(SOCKETFD socketFd, int robot, int& remoteProgramNum, int& outagerecover,
                                   int& outagerecoverValue, std::vector<RemoteProgram>& programs);

/// Writes the job programs remote mode of `robot` can select, in the layout of the
/// controller's program count (asked for first).
/// @param[in] settings exactly the program count entries; at least ten in the fixed layout
///                     (the first ten are written)
/// @return SUCCESS; DISCONNECT also when the program count could not be read (nothing sent);
///         PARAM_ERR for a list of the wrong length or a negative count (nothing sent).
QOR_API int set_remote_program(SOCKETFD socketFd, int robot, std::vector<RemoteProgramSetting> settings);

/// Reads the job programs remote mode of `robot` can select.
/// @param[out] remoteProgramNum the program count, -1 (the fixed layout) when the reply holds none
/// @param[out] settings         when the reply lists programs: ten entries in the fixed
///                              layout, else the program count
/// @return SUCCESS; DISCONNECT also for no reply in time; EXCEPTION, also for a program count
///         below -1 or above 65535.
QOR_API int get_remote_program(SOCKETFD socketFd, int robot, int& remoteProgramNum,
                               std::vector<RemoteProgramSetting>& settings);

/// Writes the hardware enable (deadman) inputs: their mode and two ports.
/// @return SUCCESS; DISCONNECT.
QOR_API int set_hard_enable_port(SOCKETFD socketFd, int deadmanMode, int deadmanPortOne, int deadmanPortTwo);

/// Reads the hardware enable inputs of robot 1; each output is set only when the reply holds it.
/// @return SUCCESS; DISCONNECT also for no reply in time; EXCEPTION.
QOR_API int get_hard_enable_port(SOCKETFD socketFd, int& deadmanMode, int& deadmanPortOne, int& deadmanPortTwo);

/// Writes the quick-stop and safety-screen settings of `robot`.
/// @param[in] robot 1..4
/// @param[in] io    its `quickStopTime` within 50..200
/// @return SUCCESS; DISCONNECT; PARAM_ERR for a robot or time out of range (nothing sent).
QOR_API int set_safe_IO_function(SOCKETFD socketFd, int robot, SafeIO io);

/// Reads the quick-stop and safety-screen settings of `robot` into `io`: each group of
/// fields is set when the reply holds it, missing values reading 0 or false.
/// @param[in] robot 1..4
/// @return SUCCESS; DISCONNECT also for no reply in time; PARAM_ERR for a robot out of
///         range (nothing sent); EXCEPTION.
QOR_API int get_safe_IO_function(SOCKETFD socketFd, int robot, SafeIO& io);
