/// @file
/// File transfers over the controller's file service (port 5000 of the command connection's
/// address, or the port set by set_file_service_port): job files up and down, log files down,
/// and a backup of the whole controller.
///
/// Each operation opens a file-service connection of its own and closes it before returning
/// (about half a second of closing pauses, which give the controller time to end its side).
/// All file operations of the process run one after the other: a second caller waits until
/// the running operation has finished, whatever the connection.
///
/// Waits: each reply of the file service, each download chunk and the configuration-file list
/// are awaited at most the handle's reply time (Timeouts::replyMs, 1000 ms by default). The
/// job-file listing on the command connection ends when the controller says so; it fails when
/// no listing message arrives for the reply time, or when it has not ended after 60 s. Every
/// one of these waits ends at once when its connection goes.
///
/// Names that come from the controller (job-file and configuration-file lists) are used only
/// as plain file names inside their local target directory: a name with a path separator,
/// ":", or that is "." or "..", is skipped with the console line "Skipped unsafe file name: "
/// followed by the name.
///
/// Whole files only: a downloaded file is written under a temporary name (".qor-" and random
/// letters, ending in ".part") in its target directory and renamed to its final name once it
/// has arrived whole, so a final name holds either the file it held before or the complete new
/// one. A download is whole when exactly the size the controller announced for it has come:
/// a chunk that carries more than its two leading bytes say, more bytes than announced, a
/// broken connection, or a finish or a silence of the reply time before the announced size
/// fail the file (once the announced size is there, silence ends the file as the finish
/// reply does). Every local write, the close and the rename are checked. A
/// symbolic link under a file's final name is replaced by the file, never written through; a
/// final name held by a directory or by a read-only file fails the file and stays as it is.
///
/// Result codes of the file operations:
/// - SUCCESS: everything asked for was transferred whole.
/// - RECEIVE_FAILED: a file did not get across whole (refused by the controller, not
///   confirmed, broken off, or held to its announced size), or a listing did not come within
///   the reply time. Wins over EXCEPTION when both occurred.
/// - DISCONNECT: the handle is unknown or not connected, the file service cannot be reached,
///   or the command or file-service connection went during the operation (which then ends
///   at once).
/// - PARAM_ERR: a name that is not a job-file name (uploads).
/// - EXCEPTION: a local file or directory could not be read or written, or a listing reply
///   could not be read (not JSON, a NaN, a number beyond a double, or the wrong shape).
///
/// Operations over several files go on after a failed file and fetch what they can; each
/// failed file is named on the console ("Download failed: " or "Upload failed: ", its local
/// path, and why). After a file whose transfer left the connection out of step (a chunk that
/// did not come in time, a broken connection) the next file goes over a fresh file-service
/// connection, so a late reply about one file is never taken for another; the operation ends
/// when the file service stops answering or cannot be reached again.
#pragma once

#include <string>

#include "qor_host/types.h"

/// Uploads one local job file to the controller's job directory of robot 1 ("job/R1/" plus
/// the file name, the part of `path` after its last "/" or "\"). Only a regular file is read;
/// the upload stops at its first failed send (one console line).
/// @param[in] socketFd connection whose controller receives the file
/// @param[in] path local file; its name must end in ".JBR", ".JBP" or ".JBPG"
/// @return SUCCESS when the controller confirmed the stored file; RECEIVE_FAILED when it
///         refused or did not confirm the upload, or the connection broke during it;
///         DISCONNECT when the handle is unknown or the file service cannot be reached;
///         PARAM_ERR when the name is not a job-file name ("Wrong file name suffix.");
///         EXCEPTION when the local file cannot be opened ("Unable to open file: " and the
///         path), is not a regular file ("Not a regular file: " and the path: a FIFO or device
///         is never waited on), is empty ("Invalid file size: " and the path; nothing is sent)
///         or cannot be read.
QOR_API int job_upload_by_file(SOCKETFD socketFd, const std::string& path);

/// Uploads every job file (".JBR", ".JBP", ".JBPG") found directly in `directory` to the job
/// directory of robot 1. Subdirectories and other files are skipped; so are files named like
/// jobs that are not regular files (a FIFO, a device), with the console line "Skipped
/// non-regular file: " and the path. A single upload that fails does not stop the others; it
/// is named on the console and fails the operation.
/// @param[in] socketFd connection whose controller receives the files
/// @param[in] directory local directory
/// @return SUCCESS when every job file was uploaded and confirmed; RECEIVE_FAILED when any
///         upload was refused, not confirmed or broken off (the walk ends when the file
///         service stops answering or cannot be reached again); EXCEPTION when a local file
///         could not be read or is empty, the handle is unknown, the file service cannot be
///         reached ("Failed to connect to file server"), the directory cannot be read
///         ("Invalid file handle. Error is " and the system's error number) or its listing
///         fails part-way ("FindNextFile error. Error is " and the number).
QOR_API int job_upload_by_directory(SOCKETFD socketFd, const std::string& directory);

/// Downloads the job files of all robots (1 to 4) into `directory` as `directory`/name. The
/// directory is not created; files of different robots with the same name overwrite each
/// other. A file the controller lists but then refuses is not written; it is named on the
/// console and fails the operation.
/// @param[in] socketFd connection whose controller holds the files
/// @param[in] directory existing local directory
/// @param[in] reserved accepted and ignored
/// @return SUCCESS when every listed file arrived whole; RECEIVE_FAILED when a file was
///         refused or did not arrive whole, the job-file listing did not end in time, or the
///         file service stopped answering (the files downloaded until then stay);
///         DISCONNECT when the handle is unknown or the file service cannot be reached;
///         EXCEPTION when `directory` is not a directory ("Error opening file: " and the
///         directory on standard output; nothing is asked of the controller), a file could not
///         be written, or a message of the job-file listing could not be read (the names that
///         could be read are downloaded all the same).
QOR_API int job_download_by_directory(SOCKETFD socketFd, const std::string& directory, bool reserved);

/// Downloads the controller's log files "./log/logInfo.0" to "./log/logInfo.\<count-1\>" into
/// `directory` as `directory`/logInfo.\<i\>. A log the controller refuses is one it does not
/// have: it is skipped, and is not a failure (a caller cannot know how many logs there are).
/// @param[in] socketFd connection whose controller holds the logs
/// @param[in] count number of log files; nothing is downloaded when it is 0 or less
/// @param[in] directory existing local directory
/// @return SUCCESS when every log the controller has among them arrived whole;
///         RECEIVE_FAILED when a log did not arrive whole, or the file service stopped
///         answering (a download request without reply ends the operation; the files
///         downloaded until then stay); DISCONNECT when the handle is unknown or the file
///         service cannot be reached; EXCEPTION when `directory` is not a directory ("Error
///         opening file: " and the directory on standard output; nothing is asked of the
///         controller) or a file could not be written.
QOR_API int log_download_by_quantity(SOCKETFD socketFd, int count, const std::string& directory);

/// Backs the controller up into "./SystemBackUp" below the current directory: the directories
/// "./SystemBackUp", "robotJob", "robotJob/R1" to "robotJob/R4" and "configFile" are created
/// when missing; the controller program goes to "./SystemBackUp/qor2.out", the job files of
/// robot n to "./SystemBackUp/robotJob/Rn/", the configuration files to
/// "./SystemBackUp/configFile/". Every file the backup asks for is one the controller has (its
/// program, or a file it listed): a refused file is not written (an earlier backup's copy
/// stays), it is named on the console and fails the backup, which goes on with the others.
/// @param[in] socketFd connection of the controller to back up
/// @return SUCCESS when everything arrived whole; RECEIVE_FAILED when a file was refused or
///         did not arrive whole, the job-file listing did not end in time, the
///         configuration-file list did not come (everything else is backed up all the same),
///         or the file service stopped answering (the backup ends there); DISCONNECT when the
///         handle is unknown or the file service cannot be reached; EXCEPTION when a directory
///         of the backup tree is missing and cannot be created ("Error opening file: " and the
///         directory on standard output), a file could not be written, or a listing could not
///         be read.
QOR_API int backup_system(SOCKETFD socketFd);
