/// @file
/// Laser cutting: the equipment (global) parameters, the cutting process parameters of numbered
/// processes, the IO assignment of the cutting head and its fault inputs, and the analog curves
/// that map laser power and gas pressure to output levels.
///
/// Each record travels as a JSON object whose keys are exactly its field names (nested records
/// as nested objects, lists as arrays), written compactly with sorted keys and no line feed.
/// The `_robot` forms accept a robot number and do not send it: both forms behave alike.
/// Writing operations send their request and return without waiting; the controller's
/// acceptance is not reported. Reading operations wait up to 1000 ms for their reply and
/// replace the caller's record only when the reply holds every key of the record with a value
/// of the field's kind (a number for int and double fields, a boolean for bool fields, a text
/// for `note`, arrays of numbers for the curve points); otherwise the record is left as it was.
/// Results: SUCCESS; RECEIVE_FAILED when no reply arrives in time; DISCONNECT for an unknown or
/// broken handle (nothing sent); PARAM_ERR when a record holds a non-finite number or is too
/// large for one request (nothing sent); EXCEPTION when the reply does not parse (a NaN or a
/// number beyond the range of a double makes it so) or does not convert, or for an internal
/// failure (line "Exception: ..." on standard error).
/// Threads may share a connection: operations that wait for the same reply take turns.
#pragma once

#include <string>
#include <vector>

#include "qor_host/types.h"

/// Equipment parameters of the cutting head.
struct LaserCuttingEquipment {
    double RetreatDistance = 0;  ///< retreat distance
    int arrivalOutLightMode = 0;  ///< when the light comes on at arrival
    double collisionDistance = 0;  ///< collision distance
    int delAspiratedMode = 0;  ///< mode of the delayed blowing
    double delAspiratedTime = 0;  ///< time of the delayed blowing
    bool focusCompensation = false;  ///< focus compensation on
    double focusCompensationConstant = 0;  ///< constant of the focus compensation
    double focusCompensationPower = 0;  ///< power of the focus compensation
    double focusCompensationTime = 0;  ///< time of the focus compensation
    int focusFormula = 0;  ///< formula of the focus compensation
    int follow = 0;  ///< height following mode
    double preAspiratedTime = 0;  ///< time of the blowing before cutting
    int rePerforate = 0;  ///< piercing repeated
    double waitFollowTime = 0;  ///< time waited for height following
    double waitLiftUpTime = 0;  ///< time waited for the lift
};

/// The global laser-cutting parameters.
struct LaserCuttingGlobalParam {
    LaserCuttingEquipment equipment;  ///< the equipment settings
};

/// Cutting process parameters.
struct LaserCuttingParam {
    int dutyRatio = 0;  ///< duty ratio
    double focusPosition = 0;  ///< focus position
    double followHeight = 0;  ///< following height
    int freq = 0;  ///< frequency
    int power = 0;  ///< laser power
    double pressure = 0;  ///< gas pressure
    std::string note;  ///< free text
};

/// One numbered cutting process.
struct LaserCuttingCraftParam {
    int num = 0;  ///< the process number
    LaserCuttingParam cut;  ///< the cutting parameters
};

/// Port numbers of the cutting head's signals.
struct IO {
    int AO_laserPower = 0;  ///< analog output of the laser power
    int AO_pressure = 0;  ///< analog output of the gas pressure
    int DI_backMiddleArrival = 0;  ///< digital input: back in the middle
    int DI_capacitance_ = 0;  ///< digital input of the capacitance sensor
    int DI_followArrival = 0;  ///< digital input: following height reached
    int DI_liftUpArrival = 0;  ///< digital input: lifted
    int DI_perforateArrival = 0;  ///< digital input: piercing done
    int DO_aspiration = 0;  ///< digital output of the blowing
    int DO_backMiddle = 0;  ///< digital output: back to the middle
    int DO_capacitance_ = 0;  ///< digital output of the capacitance sensor
    int DO_follow = 0;  ///< digital output of height following
    int DO_highPressgas = 0;  ///< digital output of the high-pressure gas
    int DO_liftUp = 0;  ///< digital output of the lift
    int DO_lightGate = 0;  ///< digital output of the light gate
    int DO_lowPressgas = 0;  ///< digital output of the low-pressure gas
    int DO_redLight = 0;  ///< digital output of the red (pilot) light
    int pwm_port_ = 0;  ///< PWM output port
};

/// A fault signal: the digital input that reports it.
struct Fault {
    int input_port = 0;  ///< the digital input
};

/// IO assignment of the cutting head and its fault inputs.
struct LaserCuttingIOParam {
    IO io;  ///< port numbers of the cutting head
    Fault laser_fault;  ///< laser fault input
    Fault pressure_fault;  ///< pressure fault input
    Fault regulator_fault;  ///< regulator fault input
    Fault water_cooler_fault;  ///< water cooler fault input
};

/// A mapping curve through the points (x[i], y[i]); the lengths are not checked.
struct Curve {
    int level = 0;  ///< curve level
    std::vector<double> x;  ///< x values of the points
    std::vector<double> y;  ///< y values of the points
};

/// The curves of laser power and gas pressure.
struct LaserCuttingAnalogMatch {
    Curve laserPower;  ///< laser power curve
    Curve pressure;  ///< gas pressure curve
};

/// The analog parameters of laser cutting.
struct LaserCuttingAnalogParam {
    LaserCuttingAnalogMatch analogMatch;  ///< the mapping curves
};

/// @brief Writes the global parameters ({"equipment": ...}).
/// @return SUCCESS, DISCONNECT or PARAM_ERR.
QOR_API int laser_cutting_set_global_parameter_robot(SOCKETFD socketFd, int robot, LaserCuttingGlobalParam param);
/// Same as laser_cutting_set_global_parameter_robot(), for robot 1.
QOR_API int laser_cutting_set_global_parameter(SOCKETFD socketFd, LaserCuttingGlobalParam param);

/// @brief Reads the global parameters (the request carries the JSON text null).
/// @param[out] param replaced as a whole when the reply converts.
/// @return SUCCESS, RECEIVE_FAILED, DISCONNECT or EXCEPTION.
QOR_API int laser_cutting_get_global_parameter_robot(SOCKETFD socketFd, int robot, LaserCuttingGlobalParam& param);
/// Same as laser_cutting_get_global_parameter_robot(), for robot 1.
QOR_API int laser_cutting_get_global_parameter(SOCKETFD socketFd, LaserCuttingGlobalParam& param);

/// @brief Writes cutting process `param.num` ({"cut": ..., "num": ...}).
/// @return SUCCESS, DISCONNECT or PARAM_ERR.
QOR_API int laser_cutting_set_craft_parameter_robot(SOCKETFD socketFd, int robot, LaserCuttingCraftParam param);
/// Same as laser_cutting_set_craft_parameter_robot(), for robot 1.
QOR_API int laser_cutting_set_craft_parameter(SOCKETFD socketFd, LaserCuttingCraftParam param);

/// @brief Reads cutting process `param.num` (set it before the call; the request is {"num": n}).
/// @param[out] param `num` and `cut`, replaced together when the reply converts.
/// @return SUCCESS, RECEIVE_FAILED, DISCONNECT or EXCEPTION.
QOR_API int laser_cutting_get_craft_parameter_robot(SOCKETFD socketFd, int robot, LaserCuttingCraftParam& param);
/// Same as laser_cutting_get_craft_parameter_robot(), for robot 1.
QOR_API int laser_cutting_get_craft_parameter(SOCKETFD socketFd, LaserCuttingCraftParam& param);

/// @brief Writes the IO assignment and the fault inputs.
/// @return SUCCESS, DISCONNECT or PARAM_ERR.
QOR_API int laser_cutting_set_io_parameter_robot(SOCKETFD socketFd, int robot, LaserCuttingIOParam param);
/// Same as laser_cutting_set_io_parameter_robot(), for robot 1.
QOR_API int laser_cutting_set_io_parameter(SOCKETFD socketFd, LaserCuttingIOParam param);

/// @brief Reads the IO assignment and the fault inputs (the request carries the JSON text null).
/// @param[out] param replaced as a whole when the reply converts.
/// @return SUCCESS, RECEIVE_FAILED, DISCONNECT or EXCEPTION.
QOR_API int laser_cutting_get_io_parameter_robot(SOCKETFD socketFd, int robot, LaserCuttingIOParam& param);
/// Same as laser_cutting_get_io_parameter_robot(), for robot 1.
QOR_API int laser_cutting_get_io_parameter(SOCKETFD socketFd, LaserCuttingIOParam& param);

/// @brief Writes the laser-power and pressure curves ({"analogMatch": ...}); the curves are
/// sent as they are, unequal lengths included.
/// @return SUCCESS, DISCONNECT or PARAM_ERR.
QOR_API int laser_cutting_set_analog_parameter_robot(SOCKETFD socketFd, int robot, LaserCuttingAnalogParam param);
/// Same as laser_cutting_set_analog_parameter_robot(), for robot 1.
QOR_API int laser_cutting_set_analog_parameter(SOCKETFD socketFd, LaserCuttingAnalogParam param);

/// @brief Reads the laser-power and pressure curves (the request carries the JSON text null).
/// @param[out] param replaced as a whole when the reply converts.
/// @return SUCCESS, RECEIVE_FAILED, DISCONNECT or EXCEPTION.
QOR_API int laser_cutting_get_analog_parameter_robot(SOCKETFD socketFd, int robot, LaserCuttingAnalogParam& param);
/// Same as laser_cutting_get_analog_parameter_robot(), for robot 1.
QOR_API int laser_cutting_get_analog_parameter(SOCKETFD socketFd, LaserCuttingAnalogParam& param);
