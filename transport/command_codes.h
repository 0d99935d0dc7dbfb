// The command codes of every frame the library sends or reads, each with the name a person
// sees (the Wireshark dissector, the live views). This table is the one place a code is
// written: the operations and the reply stores use the constants made from it below, and the
// build generates the dissector's table from these rows (tools/wireshark/generate.cmake reads
// the file, so each row stays on one line of the form X(..., 0xCODE, "name")).
#pragma once

#include <cstddef>

// Requests: family (the namespace of its constant), constant, code, name.
#define QOR_REQUEST_CODES(X)                                                         \
    X(servo, ServoStateSet, 0x2001, "servo state set or multi-robot mode")                               \
    X(servo, ServoStateGet, 0x2002, "servo state query")                             \
    X(robot_state, ModeSet, 0x2101, "mode set")                                      \
    X(robot_state, ModeGet, 0x2102, "mode query")                                    \
    X(robot_state, TeachTypeSet, 0x2104, "teach type set")                           \
    X(robot_state, TeachTypeGet, 0x2105, "teach type query")                         \
    X(robot_state, CoordSet, 0x2201, "coordinate system set")                        \
    X(robot_state, CoordGet, 0x2202, "coordinate system query")                      \
    X(servo, DeadmanSet, 0x2301, "servo power (deadman) set")                        \
    X(remote_control, HardEnableSet, 0x2304, "hard enable port set")                 \
    X(remote_control, HardEnableGet, 0x2305, "hard enable port query")               \
    X(job, Pause, 0x2401, "job pause")                                               \
    X(job, RunControl, 0x2501, "job run control")                                    \
    X(job, Stop, 0x2503, "job stop")                                                 \
    X(robot_state, SpeedSet, 0x2601, "speed set")                                    \
    X(robot_state, SpeedGet, 0x2602, "speed query")                                  \
    X(motion, JogStart, 0x2901, "jog start")                                         \
    X(motion, JogStop, 0x2902, "jog stop")                                           \
    X(diagnostics, MotorSpeedGet, 0x2A04, "motor speed query")                       \
    X(diagnostics, MotorTorqueGet, 0x2A06, "motor torque query")                     \
    X(diagnostics, MotorPayloadGet, 0x2A0A, "motor payload query")                   \
    X(kinematics, CoordConvert, 0x2A12, "coordinate transformation")                 \
    X(diagnostics, LineSpeedGet, 0x2A22, "line and joint speed query")               \
    X(remote_control, RemoteProgramSet, 0x2C01, "remote program set")                \
    X(remote_control, RemoteProgramGet, 0x2C02, "remote program query")              \
    X(remote_control, RemoteParamSet, 0x2C04, "remote parameter set")                \
    X(remote_control, RemoteParamGet, 0x2C05, "remote parameter query")              \
    X(robot_state, RobotTypeGet, 0x2E02, "robot type query")                         \
    X(remote_control, RemoteFunctionSet, 0x2F01, "remote function set")              \
    X(remote_control, RemoteFunctionGet, 0x2F02, "remote function query")            \
    X(robot_state, CurrentPositionGet, 0x2F07, "current position query")             \
    X(io, ResetTableSet, 0x2F0D, "IO reset function set")                            \
    X(io, ResetTableGet, 0x2F0E, "IO reset function query")                          \
    X(remote_control, StatusTipsSet, 0x2F24, "remote status tips set")               \
    X(remote_control, StatusTipsGet, 0x2F25, "remote status tips query")             \
    X(remote_control, SafeIoSet, 0x2F31, "safe IO set")                              \
    X(remote_control, SafeIoGet, 0x2F32, "safe IO query")                            \
    X(io, InputAlarmsSet, 0x2F41, "digital input messages set")                      \
    X(io, InputAlarmsGet, 0x2F42, "digital input messages query")                    \
    X(io, OutputAlarmsSet, 0x2F44, "digital output messages set")                    \
    X(io, OutputAlarmsGet, 0x2F45, "digital output messages query")                  \
    X(motion, GoHome, 0x3002, "go home")                                             \
    X(motion, GoToReset, 0x3007, "go to reset position")                             \
    X(job, JobDelete, 0x3111, "job delete")                                          \
    X(job, JobCreate, 0x3113, "job create")                                          \
    X(job, JobOpen, 0x3114, "job open")                                              \
    X(job, JobFileCreate, 0x3120, "job file create, second step")                                 \
    X(job_insert, InsertInstruction, 0x3121, "job insert instruction")               \
    X(job, LineDelete, 0x3123, "job line delete")                                    \
    X(job_insert, InsertLocalPosition, 0x3124, "job insert local position")          \
    X(job_insert, SetLocalPosition, 0x3125, "job set local position")                \
    X(servo, ClearError, 0x3201, "clear error")                                      \
    X(kinematics, AxisZeroSet, 0x3301, "axis zero set")                              \
    X(kinematics, ZeroDeviationSet, 0x3307, "zero deviation set")                    \
    X(kinematics, SingleCycleGet, 0x3309, "single cycle query")                      \
    X(job, CurrentLineGet, 0x3503, "current job line query")                         \
    X(io, DigitalOutputSet, 0x3601, "digital output set")                            \
    X(io, DigitalOutputGet, 0x3602, "digital output query")                          \
    X(io, DigitalInputGet, 0x3605, "digital input query")                            \
    X(io, AnalogOutputSet, 0x3607, "analog output set")                              \
    X(io, AnalogOutputGet, 0x3608, "analog output query")                            \
    X(io, AnalogInputGet, 0x360A, "analog input query")                              \
    X(io, ForcedInputSet, 0x360C, "forced digital input set")                        \
    X(io, ForcedInputGet, 0x360D, "forced digital input query")                      \
    X(frames, SevenPointCalculate, 0x3801, "tool seven-point calculate")             \
    X(frames, SevenPointRecord, 0x3802, "tool seven-point record")                   \
    X(frames, ToolParamSet, 0x3805, "tool parameter set")                            \
    X(frames, ToolParamGet, 0x3806, "tool parameter query")                          \
    X(frames, ToolNumberSet, 0x380A, "tool number set")                              \
    X(frames, ToolNumberGet, 0x380B, "tool number query")                            \
    X(frames, SevenPointClear, 0x3817, "tool seven-point clear")                     \
    X(kinematics, DhParamGet, 0x3A02, "DH parameter query")                          \
    X(job, CurrentFileGet, 0x3A04, "current job file query")                         \
    X(kinematics, JointParamGet, 0x3B02, "joint parameter query")                    \
    X(frames, UserCalculate, 0x3C01, "user coordinate calculate")                    \
    X(frames, UserCalibratePoint, 0x3C03, "user coordinate calibration point")       \
    X(frames, UserParamSet, 0x3C07, "user coordinate parameter set")                 \
    X(frames, UserParamGet, 0x3C08, "user coordinate parameter query")               \
    X(frames, UserNumberSet, 0x3C0A, "user coordinate number set")                   \
    X(frames, UserNumberGet, 0x3C0B, "user coordinate number query")                 \
    X(robot_state, RunningStateGet, 0x3D02, "running state query")                   \
    X(vision, RangeSet, 0x3F04, "vision range set")                                  \
    X(vision, RangeGet, 0x3F05, "vision range query")                                \
    X(weld, WeldConfigSet, 0x4007, "weld configuration set")                         \
    X(weld, WeldConfigGet, 0x4008, "weld configuration query")                       \
    X(weld, WaveParamSet, 0x400B, "weave welding parameter set")                     \
    X(weld, WaveParamGet, 0x400C, "weave welding parameter query")                   \
    X(weld, MonitorGet, 0x4015, "weld monitor query")                                \
    X(weld, ManualSwitch, 0x401A, "weld manual switch")                              \
    X(weld, ManualStatusGet, 0x401B, "weld manual status query")                     \
    X(vision, BasicSet, 0x4101, "vision basic parameter set")                        \
    X(vision, BasicGet, 0x4102, "vision basic parameter query")                      \
    X(vision, PositionSet, 0x4104, "vision position parameter set")                  \
    X(vision, PositionGet, 0x4105, "vision position parameter query")                \
    X(vision, CalibrationSet, 0x4117, "vision calibration set")                      \
    X(vision, CalibrationGet, 0x4118, "vision calibration query")                    \
    X(vision, HandEyeCalculate, 0x411E, "vision hand-eye calculate")                 \
    X(laser_cutting, IoSet, 0x4401, "laser IO parameter set")                        \
    X(laser_cutting, IoGet, 0x4402, "laser IO parameter query")                      \
    X(laser_cutting, GlobalSet, 0x4404, "laser global parameter set")                \
    X(laser_cutting, GlobalGet, 0x4405, "laser global parameter query")              \
    X(laser_cutting, AnalogSet, 0x4407, "laser analog parameter set")                \
    X(laser_cutting, AnalogGet, 0x4408, "laser analog parameter query")              \
    X(laser_cutting, CraftSet, 0x440A, "laser craft parameter set")                  \
    X(laser_cutting, CraftGet, 0x440B, "laser craft parameter query")                \
    X(motion, MoveJoint, 0x4501, "move joint")                                       \
    X(motion, MoveLinear, 0x4502, "move linear")                                     \
    X(motion, MoveCurve, 0x4503, "move circular or spline")                          \
    X(motion, ExtraMoveJoint, 0x4507, "extra-axis move joint")                       \
    X(motion, ExtraMoveLinear, 0x4508, "extra-axis move linear")                     \
    X(motion, ExtraMoveCircle, 0x4509, "extra-axis move circular")                   \
    X(conveyor, BasicSet, 0x4801, "conveyor basic parameter set")                    \
    X(conveyor, BasicGet, 0x4802, "conveyor basic parameter query")                  \
    X(conveyor, IdentificationSet, 0x4804, "conveyor identification set")            \
    X(conveyor, IdentificationGet, 0x4805, "conveyor identification query")          \
    X(conveyor, SensorGet, 0x4816, "conveyor sensor query")                          \
    X(conveyor, SensorCalculate, 0x4818, "conveyor sensor calculate")                \
    X(conveyor, SensorCalibrationStart, 0x481A, "conveyor sensor calibration start") \
    X(conveyor, SensorPointRecord, 0x481E, "conveyor sensor point record")           \
    X(conveyor, SensorPositionSet, 0x4823, "conveyor sensor position set")           \
    X(conveyor, TrackRangeSet, 0x4830, "conveyor tracking range set")                \
    X(conveyor, TrackRangeGet, 0x4831, "conveyor tracking range query")              \
    X(conveyor, WaitPointSet, 0x483A, "conveyor wait point set")                     \
    X(conveyor, WaitPointGet, 0x483B, "conveyor wait point query")                   \
    X(job, RunTimesSet, 0x5011, "job run times set")                                 \
    X(diagnostics, ControllerIdGet, 0x5052, "controller id query")                   \
    X(queue_motion, QueueModeSet, 0x50B1, "motion queue mode set")                   \
    X(queue_motion, QueueModeGet, 0x50B2, "motion queue mode query")                 \
    X(queue_motion, QueueBatch, 0x50B4, "motion queue batch")                        \
    X(queue_motion, QueueSuspend, 0x50B7, "motion queue suspend")                    \
    X(queue_motion, QueueRestart, 0x50B8, "motion queue restart")                    \
    X(queue_motion, QueueStop, 0x50B9, "motion queue stop")                          \
    X(queue_motion, QueueStopNotPowerOff, 0x50BA, "motion queue stop, power kept")   \
    X(files, UploadRequest, 0x5501, "file upload request")                           \
    X(files, DownloadRequest, 0x5504, "file download request")                       \
    X(files, ConfigFileListRequest, 0x5507, "backup file list request")              \
    X(files, UploadChunk, 0x5511, "file upload chunk")                               \
    X(files, UploadOver, 0x5512, "file upload end")                                  \
    X(files, DownloadOver, 0x5523, "file download end")                              \
    X(files, DownloadNextChunk, 0x5524, "file download next chunk")                  \
    X(files, JobFileListRequest, 0x5532, "job file list request")                    \
    X(global_data, PositionSet, 0x5604, "global position set")                       \
    X(global_data, PositionGet, 0x5605, "global position query")                     \
    X(global_data, VariantSet, 0x5607, "global variable set")                        \
    X(global_data, VariantGet, 0x560B, "global variable query")                      \
    X(global_data, SyncPositionSet, 0x561A, "global sync position set")              \
    X(global_data, SyncPositionGet, 0x561B, "global sync position query")            \
    X(robot_state, ExtraPositionGet, 0x7012, "extra-axis position query")            \
    X(frames, TwentyPointCalculate, 0x7101, "tool twenty-point calculate")           \
    X(frames, TwentyPointRecord, 0x7102, "tool twenty-point record")                 \
    X(frames, TwentyPointClear, 0x7109, "tool twenty-point clear")                   \
    X(kinematics, FourPointCalculate, 0x7201, "four-point calculate")                \
    X(kinematics, FourPointMark, 0x7202, "four-point mark")                          \
    X(kinematics, DhResultApply, 0x7205, "DH result apply")                          \
    X(kinematics, FourPointGet, 0x7207, "four-point query")                          \
    X(track_record, RecordSwitch, 0x7507, "track record switch")                     \
    X(track_record, RecordStatusGet, 0x7508, "track record status query")            \
    X(track_record, RecordPlayback, 0x750C, "track record playback")                 \
    X(track_record, RecordSave, 0x750D, "track record save or delete")                         \
    X(job, StepLineSelect, 0x9104, "job step line select")                           \
    X(job, StopReset, 0x9107, "job stop reset")                                      \
    X(job, JobFileSync, 0x9303, "job file sync")                                     \
    X(diagnostics, TeachboxGet, 0x9305, "teach box status query")                    \
    X(job, TotalLinesGet, 0x9307, "job total lines query")                           \
    X(job, LineContentGet, 0x9309, "job line content query")                         \
    X(diagnostics, SensorDataGet, 0x930B, "sensor data query")                       \
    X(diagnostics, StaticSearchGet, 0x930D, "static search query")                   \
    X(motion, ServoMove, 0x9521, "servo move (streaming)")

// Replies read through a reply class that adds nothing: its dynamic type identifies the
// reply. Class, code, name.
#define QOR_PLAIN_REPLY_CODES(X)                                       \
    X(RecvServoStatus, 0x2003, "servo state")                          \
    X(RecvOperationMode, 0x2103, "mode")                               \
    X(RecvTeachType, 0x2106, "teach type")                             \
    X(RecvCoordination, 0x2203, "coordinate system")                   \
    X(RecvDeadmanStatus, 0x2303, "servo power (deadman)")              \
    X(RecvHardDeadmanMode, 0x2306, "hard enable port")                 \
    X(RecvSpeed, 0x2603, "speed")                                      \
    X(RecvMotorSpeed, 0x2A05, "motor speed")                           \
    X(RecvMotorTorque, 0x2A07, "motor torque")                         \
    X(RecvMotorPayload, 0x2A0B, "motor payload")                       \
    X(RecvTransCoordPos, 0x2A13, "coordinate transformation")          \
    X(RecvLineSpeedAndJointSpeed, 0x2A23, "line and joint speed")      \
    X(RecvRemotePara, 0x2C06, "remote parameter")                      \
    X(RecvRobotType, 0x2E03, "robot type")                             \
    X(RecvPosition, 0x2F08, "current position")                        \
    X(RecvResetIO, 0x2F0F, "IO reset function")                        \
    X(RecvSafeIO, 0x2F33, "safe IO")                                   \
    X(RecvDigitalInputMsg, 0x2F43, "digital input messages")           \
    X(RecvDigitalOutputMsg, 0x2F46, "digital output messages")         \
    X(SetZeroSuccess, 0x3303, "axis zero set")                         \
    X(RecvSingleCycle, 0x330A, "single cycle")                         \
    X(RecvJobfileLine, 0x3504, "current job line")                     \
    X(RecvDout, 0x3603, "digital output")                              \
    X(RecvDin, 0x3606, "digital input")                                \
    X(RecvAout, 0x3609, "analog output")                               \
    X(RecvAin, 0x360B, "analog input")                                 \
    X(RecvForceDin, 0x360E, "forced digital input")                    \
    X(RecvToolCoordPara, 0x3807, "tool parameter")                     \
    X(RecvToolCoordNumber, 0x380C, "tool number")                      \
    X(RecvCurJob, 0x3A05, "current job file")                          \
    X(RecvJointPara, 0x3B03, "joint parameter")                        \
    X(RecvUserCoordPara, 0x3C09, "user coordinate parameter")          \
    X(RecvUserCoordNumber, 0x3C0C, "user coordinate number")           \
    X(RecvRobotRunStatus, 0x3D03, "running state")                     \
    X(RecvVisionRange, 0x3F06, "vision range")                         \
    X(RecvWeldConfig, 0x4009, "weld configuration")                    \
    X(ReceivedWaveweldData, 0x400D, "weave welding parameter")         \
    X(ReceiveWeldMonitor, 0x4016, "weld monitor")                      \
    X(RecvCurrentHandleOperate, 0x401C, "weld manual status")          \
    X(RecvConveyorBasicParamter, 0x4803, "conveyor basic parameter")   \
    X(RecvConveyorSensorParams, 0x4817, "conveyor sensor")             \
    X(RecvConveyorTrackRangeParams, 0x4832, "conveyor tracking range") \
    X(RecvConveyorWaitPointParams, 0x483C, "conveyor wait point")      \
    X(RecvCycleIndex, 0x5013, "job run times")                         \
    X(RecvControllerID, 0x5053, "controller id")                       \
    X(RecvQueueMotionStatus, 0x50B3, "motion queue status")            \
    X(RecvUploadRespond, 0x5502, "file upload answer")                 \
    X(RecvDownloadRespond, 0x5505, "file download answer")             \
    X(RecvConfigFileList, 0x5508, "backup file list")                  \
    X(RecvUploadSuccess, 0x5513, "file upload done")                   \
    X(RecvDownloadFileData, 0x5521, "file download data")              \
    X(RecvDownloadFinish, 0x5522, "file download finished")            \
    X(RecvAllJobFileNum, 0x5533, "job file count")                     \
    X(RecvAllJobFileNameFinsh, 0x5535, "job file list end")            \
    X(RecvGlobalPosition, 0x5606, "global position")                   \
    X(RecvGlobalVariant, 0x560C, "global variable")                    \
    X(RecvGlobalExternPosition, 0x561C, "global sync position")        \
    X(ReceiveCurEXPosition, 0x7013, "extra-axis position")             \
    X(RecvCountSuccessedFor, 0x7204, "four-point calculation")         \
    X(RecvResultForDH, 0x7206, "DH result")                            \
    X(Receive4Point, 0x7208, "four-point")                             \
    X(RecvTrackRecordOnOff, 0x7509, "track record status")             \
    X(RecvTeachboxStatus, 0x9306, "teach box status")                  \
    X(RecvTotalLines, 0x9308, "job total lines")                       \
    X(RecvCommandByLines, 0x930A, "job line content")                  \
    X(RecvSensorData, 0x930C, "sensor data")                           \
    X(RecvStaticSearchData, 0x930E, "static search")

// Replies whose reply class decodes them itself. Class, code, name.
#define QOR_DECODING_REPLY_CODES(X)                                          \
    X(RecvRemoteProgram, 0x2C03, "remote program")                           \
    X(RecvIoControl, 0x2F03, "remote function")                              \
    X(RecvIoRemoteTips, 0x2F26, "remote status tips")                        \
    X(RecvDhParaState, 0x3A03, "DH parameter")                               \
    X(RecvVisionParameter, 0x4103, "vision basic parameter")                 \
    X(RecvVisionPositionParam, 0x4106, "vision position parameter")          \
    X(RecvVisioCalibrateData, 0x4119, "vision calibration")                  \
    X(RecvConveyorIdentificationParamter, 0x4806, "conveyor identification") \
    X(RecvAllJobFileName, 0x5534, "job file names")

// Replies kept by stores without a class of their own (read without a class check).
// Constant, code, name.
#define QOR_STORED_REPLY_CODES(X)                         \
    X(LaserIoParam, 0x4403, "laser IO parameter")         \
    X(LaserGlobalParam, 0x4406, "laser global parameter") \
    X(LaserAnalogParam, 0x4409, "laser analog parameter") \
    X(LaserCraftParam, 0x440C, "laser craft parameter")

// Notifications the controller sends unasked; passed to the error and warning callback.
// Constant, code, name.
#define QOR_NOTIFICATION_CODES(X)                     \
    X(WarningMessage, 0x2B03, "warning notification") \
    X(ErrorMessage, 0x2B04, "error notification")

// Every reply code, whatever keeps it.
#define QOR_REPLY_CODES(X) \
    QOR_PLAIN_REPLY_CODES(X) QOR_DECODING_REPLY_CODES(X) QOR_STORED_REPLY_CODES(X) QOR_NOTIFICATION_CODES(X)

/// Request codes, one namespace per family: qor::code::servo::kServoStateGet.
namespace qor::code {
// Each request row becomes a constant inside a namespace named by its family, nested in qor::code,
// and a family used by many rows just reopens its namespace. Because the family qualifies the
// constant, one constant name may appear in two families: vision and conveyor both have BasicSet,
// giving qor::code::vision::kBasicSet (0x4101) and qor::code::conveyor::kBasicSet (0x4801). The
// same name twice within one family would be a redefinition and fail to compile. A repeated code
// passes here and is caught only by the static_assert in command_codes.cpp.
#define QOR_REQUEST_CONSTANT(family, name, code, text) \
    namespace family {                                 \
    constexpr unsigned k##name = code;                 \
    }
// Expanding the request list here turns, for example, the row X(servo, ServoStateGet, 0x2002, ...)
// into namespace servo { constexpr unsigned kServoStateGet = 0x2002; }, and the name text is
// ignored. Being constexpr, each constant can serve as a case label or a template argument. The
// macro is undefined right after the expansion, so its name stays free for other uses of the same
// lists.
QOR_REQUEST_CODES(QOR_REQUEST_CONSTANT)
#undef QOR_REQUEST_CONSTANT
}  // namespace qor::code

/// Reply codes, named after their reply class or store: qor::reply::kRecvServoStatus.
namespace qor::reply {
// Reply and notification constants take only the class or store name, with no family, so all of
// them share qor::reply. For example, X(RecvServoStatus, 0x2003, ...) becomes
// qor::reply::kRecvServoStatus = 0x2003. Unlike requests, two rows with the same name anywhere in
// the four lists this covers would collide and fail to compile.
#define QOR_REPLY_CONSTANT(name, code, text) constexpr unsigned k##name = code;
QOR_REPLY_CODES(QOR_REPLY_CONSTANT)
#undef QOR_REPLY_CONSTANT
}  // namespace qor::reply

namespace qor::code {

// The kind a row is filed under, set by the list it came from. Plain, decoding and stored replies
// all become Reply, so this value cannot tell those three lists apart. Only the two notification
// rows are Notification. kindName turns each value into the word shown to a person.
enum class Kind { Request, Reply, Notification };

/// One row of the table.
struct CodeInfo {
    // The frame's command code. In every row it is at most 0xFFFF and differs from every other
    // row's code, across requests, replies and notifications alike, and the static_assert in
    // command_codes.cpp enforces both when the table compiles. That is why find can return at most
    // one row for a code.
    unsigned code;
    Kind kind;
    // Points at the string literal written in the row, so it lives for the whole program and the
    // caller never frees it or copies it to keep it.
    const char* name;        ///< what a person reads: "servo state query"
    // Made by stringizing the row's name argument, so it has neither the k prefix nor the
    // request's family. Both vision::kBasicSet and conveyor::kBasicSet give "BasicSet", so the
    // code, not this text, is what tells rows apart. For replies and notifications it is the class
    // or store name, such as "RecvServoStatus" or "LaserIoParam".
    const char* identifier;  ///< the constant's name without its k: "ServoStateGet"
};

/// The row of `code`; null for a code the library does not know.
const CodeInfo* find(unsigned code);
/// The name of `code`; "" for a code the library does not know.
const char* name(unsigned code);
/// "request", "reply" or "notification".
const char* kindName(Kind kind);
/// Every row, ascending by code.
const CodeInfo* begin();
// begin and end bound one contiguous array, with end one past the last row, and its length is the
// number of rows in all five lists together. The first call to either of them, or to find or name,
// builds and sorts the table. Later calls return pointers into that same array, so the pointers
// stay valid for the whole program.
const CodeInfo* end();

}  // namespace qor::code
