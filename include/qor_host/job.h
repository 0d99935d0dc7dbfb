/// @file
/// Job programs on the controller: creating, opening and deleting job files, reading and
/// deleting their lines, and running, stepping, pausing, continuing and stopping them.
///
/// Job names are given without the ".JBR" suffix. Every `_robot` form addresses one robot
/// (1-based); the plain form is the same operation for robot 1. The host keeps no job state:
/// the open job, its lines and the current line are always asked of the controller.
/// Operations that only command something send their request(s) and return 0 without
/// waiting; the controller's acceptance is not reported (read it back with the queries).
/// A query waits up to 1000 ms for its reply; a reply that cannot be read (not JSON, a NaN or
/// a number beyond the range of a double included; no JSON object; a member of the wrong JSON
/// type) gives -5 with the line "Exception: ..." on standard error, outputs left as they were. An unknown or broken handle gives -2 and sends nothing.
/// Threads may share a connection: operations that wait for the same reply take turns, and
/// the multi-frame operations (create, step, stop) may see frames of other threads of the same
/// connection come between theirs.
#pragma once

#include <string>
#include <vector>

#include "qor_host/types.h"

/// Creates the job file `jobName` (two requests: the creation, then the job file itself).
/// The name must be ASCII letters and digits only and must not begin with a digit.
/// 0; -2; -3 for a rejected name (checked before the handle, nothing sent).
QOR_API int job_create_robot(SOCKETFD socketFd, int robot, const std::string& jobName);
/// Same as job_create_robot(), for robot 1.
QOR_API int job_create(SOCKETFD socketFd, const std::string& jobName);

/// Deletes the job file `jobName` (the name is not checked). 0; -2.
QOR_API int job_delete_robot(SOCKETFD socketFd, int robot, const std::string& jobName);
/// Same as job_delete_robot(), for robot 1.
QOR_API int job_delete(SOCKETFD socketFd, const std::string& jobName);

/// Opens `jobName`: it becomes the job that line insertions and line queries apply to. 0; -2.
QOR_API int job_open_robot(SOCKETFD socketFd, int robot, const std::string& jobName);
/// Same as job_open_robot(), for robot 1.
QOR_API int job_open(SOCKETFD socketFd, const std::string& jobName);

/// Reads the number of lines of the open job into `totalLines` ("totalLines", 0 when the
/// reply holds none). 0 also when no reply came (then `totalLines` is unchanged); -2; -5.
QOR_API int job_get_command_total_lines_robot(SOCKETFD socketFd, int robot, int& totalLines);
/// Same as job_get_command_total_lines_robot(), for robot 1.
QOR_API int job_get_command_total_lines(SOCKETFD socketFd, int& totalLines);

/// Reads line `line` of the open job: its instruction kind into `type` and its instruction
/// JSON text into `content` (0 and "" when the reply lacks them). 0; -1 no reply; -2; -5.
QOR_API int job_get_command_content_by_line_robot(SOCKETFD socketFd, int robot, int line, int& type,
                                                  std::string& content);
/// Same as job_get_command_content_by_line_robot(), for robot 1.
QOR_API int job_get_command_content_by_line(SOCKETFD socketFd, int line, int& type, std::string& content);

/// Deletes line `line` of the open job. 0; -2.
QOR_API int job_delete_command_by_line_robot(SOCKETFD socketFd, int robot, int line);
/// Same as job_delete_command_by_line_robot(), for robot 1.
QOR_API int job_delete_command_by_line(SOCKETFD socketFd, int line);

/// Runs `jobName` from its first line. 0; -2.
QOR_API int job_run_robot(SOCKETFD socketFd, int robot, const std::string& jobName);
/// Same as job_run_robot(), for robot 1.
QOR_API int job_run(SOCKETFD socketFd, const std::string& jobName);

/// Executes line `line` of `jobName` alone (three requests: select the line, release the
/// pause, run one step). 0; -2.
QOR_API int job_step_robot(SOCKETFD socketFd, int robot, const std::string& jobName, int line);
/// Same as job_step_robot(), for robot 1.
QOR_API int job_step(SOCKETFD socketFd, const std::string& jobName, int line);

/// Pauses the running job. 0; -2.
QOR_API int job_pause_robot(SOCKETFD socketFd, int robot);
/// Same as job_pause_robot(), for robot 1.
QOR_API int job_pause(SOCKETFD socketFd);

/// Stops the job (three requests: stop, pause, reset). 0; -2.
QOR_API int job_stop_robot(SOCKETFD socketFd, int robot);
/// Same as job_stop_robot(), for robot 1.
QOR_API int job_stop(SOCKETFD socketFd);

/// Sets how many times a run repeats the job. 0 once the controller acknowledged it;
/// -1 no acknowledgement; -2.
QOR_API int job_run_times_robot(SOCKETFD socketFd, int robot, int times);
/// Same as job_run_times_robot(), for robot 1.
QOR_API int job_run_times(SOCKETFD socketFd, int times);

/// Continues the paused job. 0; -2.
QOR_API int job_continue_robot(SOCKETFD socketFd, int robot);
/// Same as job_continue_robot(), for robot 1.
QOR_API int job_continue(SOCKETFD socketFd);

/// Runs `jobName` from where it was interrupted. 0; -2.
QOR_API int job_break_point_run_robot(SOCKETFD socketFd, int robot, const std::string& jobName);
/// Same as job_break_point_run_robot(), for robot 1.
QOR_API int job_break_point_run(SOCKETFD socketFd, const std::string& jobName);

/// Reads the name of the open job into `jobName` ("openedJobName", "" when the reply holds
/// none). 0; -1; -2; -5.
QOR_API int job_get_current_file_robot(SOCKETFD socketFd, int robot, std::string& jobName);
/// Same as job_get_current_file_robot(), for robot 1.
QOR_API int job_get_current_file(SOCKETFD socketFd, std::string& jobName);

/// As job_get_current_file, for bindings that take text as bytes: `jobName` is emptied and
/// receives the bytes of the name, without a terminating zero. 0; -1; -2; -5.
QOR_API int job_get_current_file_csharp_robot(SOCKETFD socketFd, int robot, std::vector<char>& jobName);
/// Same as job_get_current_file_csharp_robot(), for robot 1.
QOR_API int job_get_current_file_csharp(SOCKETFD socketFd, std::vector<char>& jobName);

/// Reads the current line of the job into `line` ("num", 0 when the reply holds none).
/// 0; -1; -2; -5.
QOR_API int job_get_current_line_robot(SOCKETFD socketFd, int robot, int& line);
/// Same as job_get_current_line_robot(), for robot 1.
QOR_API int job_get_current_line(SOCKETFD socketFd, int& line);

/// Asks the controller to synchronise its job files (always robot 1). 0; -2.
QOR_API int job_sync_job_file(SOCKETFD socketFd);
