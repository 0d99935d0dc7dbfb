/// @file
/// Track recording: the controller samples the robot's trajectory at a fixed interval, keeps
/// the recording under a name, plays it back and discards it. The samples stay on the
/// controller. Only the status query waits for a reply; the others return once the request
/// is handed to the connection. Every `_robot` form addresses one robot; the plain form is the
/// same operation for robot 1. Save, playback and delete carry no robot number.
#pragma once

#include <string>

#include "qor_host/types.h"

/// @brief Starts recording: at most `maxSamplingNum` samples, one every `samplingInterval`.
/// @return SUCCESS; DISCONNECT.
QOR_API int track_record_start_robot(SOCKETFD socketFd, int robot, double maxSamplingNum, double samplingInterval);
/// Same as track_record_start_robot(), for robot 1.
QOR_API int track_record_start(SOCKETFD socketFd, double maxSamplingNum, double samplingInterval);

/// @brief Stops recording.
/// @return SUCCESS; DISCONNECT.
QOR_API int track_record_stop_robot(SOCKETFD socketFd, int robot);
/// Same as track_record_stop_robot(), for robot 1.
QOR_API int track_record_stop(SOCKETFD socketFd);

/// @brief Asks whether recording is on.
/// @param[out] recording the reported state; unchanged when the reply holds no state or
/// cannot be read.
/// @return SUCCESS when a readable reply came; RECEIVE_FAILED without a reply within 1000 ms;
/// DISCONNECT; EXCEPTION when the reply is not JSON, no JSON object, or its state is of a JSON
/// type that is no boolean.
QOR_API int get_track_record_status_robot(SOCKETFD socketFd, int robot, bool& recording);
/// Same as get_track_record_status_robot(), for robot 1.
QOR_API int get_track_record_status(SOCKETFD socketFd, bool& recording);

/// @brief Saves the recording under `name` (`robot` is not sent).
/// @return SUCCESS; DISCONNECT.
QOR_API int track_record_save_robot(SOCKETFD socketFd, int robot, std::string name);
/// Same as track_record_save_robot(), for robot 1.
QOR_API int track_record_save(SOCKETFD socketFd, std::string name);

/// @brief Plays the recording back at speed `vel` (`robot` is not sent).
/// @return SUCCESS; DISCONNECT.
QOR_API int track_record_playback_robot(SOCKETFD socketFd, int robot, int vel);
/// Same as track_record_playback_robot(), for robot 1.
QOR_API int track_record_playback(SOCKETFD socketFd, int vel);

/// @brief Deletes the recording (`robot` is not sent).
/// @return SUCCESS; DISCONNECT.
QOR_API int track_record_delete_robot(SOCKETFD socketFd, int robot);
/// Same as track_record_delete_robot(), for robot 1.
QOR_API int track_record_delete(SOCKETFD socketFd);
