/// @file
/// Arc welding: the arc parameters of numbered weld configurations, the weaving parameters of
/// numbered weave configurations, the manual weld switches (welding enable, arc spot, wire
/// feed, wire rewind, gas), the state of the manual outputs and the live weld monitor.
///
/// Every `_robot` form addresses one robot (1-based, sent as "robot"); the plain form is the
/// same operation for robot 1. "Set" operations send their request and return without waiting;
/// the controller's acceptance is not reported. "Get" operations wait up to 1000 ms for their
/// reply. Results: SUCCESS; RECEIVE_FAILED when no reply of the expected kind arrives in time
/// (outputs untouched); DISCONNECT for an unknown or broken handle (nothing sent); PARAM_ERR for
/// a rejected argument (nothing sent); EXCEPTION when a reply member has another JSON type than
/// the one read, or the reply is nested too deeply (outputs untouched, line "Exception: ..." on
/// standard error). A reply that is not JSON (a NaN or a number beyond the range of a double
/// makes it so) or no JSON object gives EXCEPTION too, never SUCCESS.
/// Threads may share a connection: operations that wait for the same reply take turns.
#pragma once

#include <vector>

#include "qor_host/types.h"

/// Arc parameters of one weld configuration. Units are the controller's.
struct ArcParam {
    double weldVoltage = 0;     ///< welding voltage, -1000..1000
    double weldCurrent = 0;     ///< welding current, 0..1000
    double arcOnCurrent = 0;    ///< arc-start current, 0..1000
    double arcOnVoltage = 0;    ///< arc-start voltage, -1000..1000
    double arcOnTime = 0;       ///< arc-start time, 0..5
    bool arcOnRampEnable = false;  ///< arc-start ramp on
    int arcOnRampMode = 0;  ///< kind of the arc-start ramp
    double arcOnRampTime = 0;   ///< 0..100000
    double arcOffCurrent = 0;   ///< arc-end current, 0..1000
    double arcOffVoltage = 0;   ///< arc-end voltage, -1000..1000
    double arcOffTime = 0;      ///< arc-end time, 0..5
    bool arcOffRampEnable = false;  ///< arc-end ramp on
    int arcOffRampMode = 0;  ///< kind of the arc-end ramp
    double arcOffRampTime = 0;  ///< 0..100000
};

/// Weaving (oscillation) parameters of one weave configuration.
struct WaveParam {
    int type = 0;                  ///< weaving type: 0 and 2 plain, 1 and 3 with edge dwell
    double swingFreq = 0;  ///< weaving frequency
    double swingAmplitude = 0;  ///< weaving amplitude
    double radius = 0;             ///< read only: never sent
    double LTypeAngle = 0;         ///< read only: never sent
    bool moveWhenEdgeStay = false; ///< the robot keeps moving while dwelling at an edge
    double leftStayTime = 0;  ///< dwell time at the left edge
    double rightStayTime = 0;  ///< dwell time at the right edge
    int initialDir = 0;  ///< initial weaving direction
    double horizontalDeflection = 0;  ///< horizontal deflection
    double verticalDeflection = 0;  ///< vertical deflection
};

/// Live weld monitor values.
struct WeldState {
    int pistolSwitch = 0;  ///< state of the torch switch
    int arcingSuccess = 0;  ///< the arc was struck
    int handWireFeed = 0;  ///< manual wire feed state
    double weldCurrent = 0;  ///< welding current
    double weldVoltage = 0;  ///< welding voltage
    double weldTime = 0;  ///< "weldRunTime"
    double weldPWM = 0;   ///< "weldRunDutyRatio"
};

/// @brief Reads the arc parameters of weld configuration `num`.
/// @param[out] param all fourteen fields; a key missing from the reply reads 0 or false.
/// @return SUCCESS, RECEIVE_FAILED, DISCONNECT or EXCEPTION.
QOR_API int weld_get_config_robot(SOCKETFD socketFd, int robot, int num, ArcParam& param);
/// Same as weld_get_config_robot(), for robot 1.
QOR_API int weld_get_config(SOCKETFD socketFd, int num, ArcParam& param);

/// @brief Writes `param` as weld configuration `num`.
/// @param[in] param checked first (inclusive ranges): voltages -1000..1000, currents 0..1000,
///            arc-start and arc-end times 0..5, ramp times 0..100000; NaN is out of range.
/// @return SUCCESS; PARAM_ERR when a value is out of range (nothing sent); DISCONNECT.
QOR_API int weld_set_config_robot(SOCKETFD socketFd, int robot, int num, ArcParam& param);
/// Same as weld_set_config_robot(), for robot 1.
QOR_API int weld_set_config(SOCKETFD socketFd, int num, ArcParam& param);

/// @brief Switches welding on (1) or off (0); `value` is passed through unchanged.
/// @return SUCCESS or DISCONNECT.
QOR_API int weld_set_enable_robot(SOCKETFD socketFd, int robot, int value);
/// Same as weld_set_enable_robot(), for robot 1.
QOR_API int weld_set_enable(SOCKETFD socketFd, int value);

/// @brief Manual arc spot on or off; `value` is passed through unchanged.
/// @return SUCCESS or DISCONNECT.
QOR_API int weld_set_hand_spot_robot(SOCKETFD socketFd, int robot, int value);
/// Same as weld_set_hand_spot_robot(), for robot 1.
QOR_API int weld_set_hand_spot(SOCKETFD socketFd, int value);

/// @brief Manual wire feed on or off; `value` is passed through unchanged.
/// @return SUCCESS or DISCONNECT.
QOR_API int weld_set_feed_wire_robot(SOCKETFD socketFd, int robot, int value);
/// Same as weld_set_feed_wire_robot(), for robot 1.
QOR_API int weld_set_feed_wire(SOCKETFD socketFd, int value);

/// @brief Manual wire rewind on or off; `value` is passed through unchanged.
/// @return SUCCESS or DISCONNECT.
QOR_API int weld_set_rewind_wire_robot(SOCKETFD socketFd, int robot, int value);
/// Same as weld_set_rewind_wire_robot(), for robot 1.
QOR_API int weld_set_rewind_wire(SOCKETFD socketFd, int value);

/// @brief Manual gas supply on or off; `value` is passed through unchanged.
/// @return SUCCESS or DISCONNECT.
QOR_API int weld_set_supply_gas_robot(SOCKETFD socketFd, int robot, int value);
/// Same as weld_set_supply_gas_robot(), for robot 1.
QOR_API int weld_set_supply_gas(SOCKETFD socketFd, int value);

/// @brief Reads the state of the manual weld outputs.
/// @param[out] status when the reply is JSON: exactly five values, wire feed, wire rewind,
///             gas, welding enabled, spot welding enabled (a missing key reads 0).
/// @return SUCCESS, RECEIVE_FAILED, DISCONNECT or EXCEPTION.
QOR_API int weld_get_feed_wire_status_robot(SOCKETFD socketFd, int robot, std::vector<int>& status);
/// Same as weld_get_feed_wire_status_robot(), for robot 1.
QOR_API int weld_get_feed_wire_status(SOCKETFD socketFd, std::vector<int>& status);

/// @brief Reads the weaving parameters of weave configuration `num`.
/// @param[out] param every field from the reply's "parameter" object (missing keys read 0).
/// @return SUCCESS, RECEIVE_FAILED, DISCONNECT or EXCEPTION.
QOR_API int weld_get_wave_weld_param_robot(SOCKETFD socketFd, int robot, int num, WaveParam& param);
/// Same as weld_get_wave_weld_param_robot(), for robot 1.
QOR_API int weld_get_wave_weld_param(SOCKETFD socketFd, int num, WaveParam& param);

/// @brief Writes the weaving parameters of weave configuration `num`. Types 0 and 2 send the
/// frequency, amplitude, initial direction and deflections; types 1 and 3 also the edge
/// dwell; any other type sends only the robot number. `radius` and `LTypeAngle` are not sent.
/// @return SUCCESS (for every type) or DISCONNECT.
QOR_API int weld_set_wave_weld_param_robot(SOCKETFD socketFd, int robot, int num, const WaveParam& param);
/// Same as weld_set_wave_weld_param_robot(), for robot 1.
QOR_API int weld_set_wave_weld_param(SOCKETFD socketFd, int num, const WaveParam& param);

/// @brief Reads the live weld monitor values.
/// @param[out] state each field from its reply key when present.
/// @return SUCCESS, RECEIVE_FAILED, DISCONNECT or EXCEPTION.
QOR_API int weld_get_monitor_status_robot(SOCKETFD socketFd, int robot, WeldState& state);
/// Same as weld_get_monitor_status_robot(), for robot 1.
QOR_API int weld_get_monitor_status(SOCKETFD socketFd, WeldState& state);
