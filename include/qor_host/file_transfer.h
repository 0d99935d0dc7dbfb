/// @file
/// File transfers over the controller's file service (port 5000 of the command connection's
/// address): job files up and down, log files down, and a backup of the whole controller.
///
/// Each operation opens a file-service connection of its own and closes it before returning
/// (about half a second of closing pauses, which give the controller time to end its side).
/// All file operations of the process run one after the other: a second caller waits until
/// the running operation has finished, whatever the connection.
///
/// Waits: each reply of the file service, each download chunk and the configuration-file list
/// are awaited at most the handle's reply time (Timeouts::replyMs, 1000 ms by default). The
/// job-file listing on the command connection ends when the controller says so; it fails when
/// no listing message arrives for the reply time, or when it has not ended after 60 s.
///
/// Names that come from the controller (job-file and configuration-file lists) are used only
/// as plain file names inside their local target directory: a name with a path separator,
/// ":", or that is "." or "..", is skipped with the console line "Skipped unsafe file name: "
/// followed by the name.
#pragma once

#include <string>

#include "qor_host/types.h"

/// Uploads one local job file to the controller's job directory of robot 1 ("job/R1/" plus
/// the file name, the part of `path` after its last "/" or "\").
/// @param[in] socketFd connection whose controller receives the file
/// @param[in] path local file; its name must end in ".JBR", ".JBP" or ".JBPG"
/// @return SUCCESS when the controller confirmed the stored file; RECEIVE_FAILED when it
///         refused or did not confirm the upload; DISCONNECT when the handle is unknown or the
///         file service cannot be reached; PARAM_ERR when the name is not a job-file name
///         ("Wrong file name suffix."); EXCEPTION when the local file cannot be opened or
///         read, or is empty ("Invalid file size: " and the path; nothing is sent).
QOR_API int job_upload_by_file(SOCKETFD socketFd, const std::string& path);

/// Uploads every job file (".JBR", ".JBP", ".JBPG") found directly in `directory` to the job
/// directory of robot 1. Subdirectories and other files are skipped; a single upload that
/// fails does not stop the others and is not reported in the result.
/// @param[in] socketFd connection whose controller receives the files
/// @param[in] directory local directory
/// @return SUCCESS once the directory was walked to its end; EXCEPTION when the handle is
///         unknown, the file service cannot be reached ("Failed to connect to file server"),
///         the directory cannot be read ("Invalid file handle. Error is " and the system's
///         error number) or its listing fails part-way ("FindNextFile error. Error is " and
///         the number).
QOR_API int job_upload_by_directory(SOCKETFD socketFd, const std::string& directory);

/// Downloads the job files of all robots (1 to 4) into `directory` as `directory`/name. The
/// directory is not created; files of different robots with the same name overwrite each
/// other. A file the controller refuses is skipped.
/// @param[in] socketFd connection whose controller holds the files
/// @param[in] directory existing local directory
/// @param[in] reserved accepted and ignored
/// @return SUCCESS; RECEIVE_FAILED when the job-file listing did not end in time (the files
///         listed until then are downloaded all the same) or the file service stopped
///         answering (the files downloaded until then stay); DISCONNECT when the handle is
///         unknown or the file service cannot be reached.
QOR_API int job_download_by_directory(SOCKETFD socketFd, const std::string& directory, bool reserved);

/// Downloads the controller's log files "./log/logInfo.0" to "./log/logInfo.\<count-1\>" into
/// `directory` as `directory`/logInfo.\<i\>. A file the controller refuses is skipped.
/// @param[in] socketFd connection whose controller holds the logs
/// @param[in] count number of log files; nothing is downloaded when it is 0 or less
/// @param[in] directory existing local directory
/// @return SUCCESS; RECEIVE_FAILED when the file service stopped answering (a download request
///         without reply ends the operation; the files downloaded until then stay); DISCONNECT
///         when the handle is unknown or the file service cannot be reached.
QOR_API int log_download_by_quantity(SOCKETFD socketFd, int count, const std::string& directory);

/// Backs the controller up into "./SystemBackUp" below the current directory: the directories
/// "./SystemBackUp", "robotJob", "robotJob/R1" to "robotJob/R4" and "configFile" are created
/// when missing; the controller program goes to "./SystemBackUp/qor2.out", the job files of
/// robot n to "./SystemBackUp/robotJob/Rn/", the configuration files to
/// "./SystemBackUp/configFile/". The program and job files are written also when the
/// controller refuses them (then empty).
/// @param[in] socketFd connection of the controller to back up
/// @return SUCCESS; RECEIVE_FAILED when the job-file listing did not end in time or the
///         configuration-file list did not come (everything else is backed up all the same),
///         or when the file service stopped answering (the backup ends there); DISCONNECT
///         when the handle is unknown or the file service cannot be reached.
QOR_API int backup_system(SOCKETFD socketFd);
