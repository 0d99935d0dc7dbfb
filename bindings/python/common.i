// The part of the interface that does not depend on Python: standard-library typemaps, how
// reference parameters travel, container names, exception translation, what stays
// unpublished, and the public headers by operation family.

%{
#include <stdexcept>

#include "qor_host/qor_host.h"
%}

%include <exception.i>
%include <std_string.i>
%include <std_vector.i>
%include <typemaps.i>

// The library's operations never throw; anything else that does (an adapter refusing its
// argument, an allocation failure) becomes a Python exception instead of ending the process.
%exception {
  try {
    $action
  } catch (const std::invalid_argument& e) {
    SWIG_exception(SWIG_ValueError, e.what());
  } catch (const std::exception& e) {
    SWIG_exception(SWIG_RuntimeError, e.what());
  }
}

// Reference parameters, by kind (every operation follows these; none is listed by name):
// - int&, double&, bool&, and enumerations by reference (RobotType&): the caller passes an
//   initial value; the value after the call is appended to the result.
// - std::string&: not passed; the text is appended to the result.
// - const std::string&: a plain str input (std_string.i).
// - std::vector<T>&: a container object, filled in place; const std::vector<T>&: the
//   container or any sequence convertible to it (std_vector.i).
// - records by reference: a record object, filled in place (SWIG's default).
// The result is the result code alone, or a list of the result code and the appended values.
%apply int& INOUT { int& };
%apply double& INOUT { double& };
%apply bool& INOUT { bool& };

%typemap(in, fragment=SWIG_AsVal_frag(int)) enum SWIGTYPE& ($*1_ltype temp, int value, int ecode = 0) {
  ecode = SWIG_AsVal_int($input, &value);
  if (!SWIG_IsOK(ecode)) {
    %argument_fail(ecode, "$*1_ltype", $symname, $argnum);
  }
  temp = static_cast< $*1_ltype >(value);
  $1 = &temp;
}
%typemap(typecheck, precedence=SWIG_TYPECHECK_INT32, fragment=SWIG_AsVal_frag(int)) enum SWIGTYPE& {
  $1 = SWIG_IsOK(SWIG_AsVal_int($input, NULL));
}
%typemap(argout, fragment=SWIG_From_frag(int)) enum SWIGTYPE& {
  $result = SWIG_Python_AppendOutput($result, SWIG_From_int(static_cast<int>(*$1)));
}

%typemap(in, numinputs=0) std::string& (std::string temp) "$1 = &temp;"
%typemap(argout, fragment="SWIG_From_std_string") std::string& {
  $result = SWIG_Python_AppendOutput($result, SWIG_From_std_string(*$1));
}

// SWIG falls back from a const reference to the pattern of the plain reference: keep const
// references plain inputs.
%typemap(argout) const int&, const double&, const bool&, const std::string&, const enum SWIGTYPE& "";

// Library functions that are not part of the module: helpers for C++ callers and internal
// checks. One line per name.
%ignore delay;
%ignore check_servo_state;
%ignore judge_movejcmd_limit_exceeded;
%ignore judge_movelcmd_limit_exceeded;
// Forms that write into caller memory through a bare char*: Python has no writable buffer to
// hand them (a str argument would be overrun). The std::string& form returns the text.
%ignore get_controller_id_robot(SOCKETFD, int, char*, std::size_t);
%ignore get_controller_id(SOCKETFD, char*, std::size_t);
%ignore get_controller_id_robot(SOCKETFD, int, char*);
%ignore get_controller_id(SOCKETFD, char*);

// Containers of the library's vectors.
%template(IntVector) std::vector<int>;
%template(DoubleVector) std::vector<double>;
%template(StringVector) std::vector<std::string>;
%template(VectorChar) std::vector<char>;
%template(VectorVectorInt) std::vector<std::vector<int>>;
%template(VectorVectorDouble) std::vector<std::vector<double>>;

// Containers of records. The record is declared here, ahead of its family's header, so that
// every operation taking the container sees it whatever the order of the headers below.
%define QOR_RECORD_VECTOR(NAME, RECORD)
struct RECORD;
%template(NAME) std::vector<RECORD>;
%enddef
// Enabled together with the header that declares the record:
QOR_RECORD_VECTOR(VectorCondition, Condition)
%template(VectorVectorCondition) std::vector<std::vector<Condition>>;
// QOR_RECORD_VECTOR(VectorAlarmdIO, AlarmdIO)
// QOR_RECORD_VECTOR(VectorRemoteProgram, RemoteProgram)
// QOR_RECORD_VECTOR(VectorRemoteProgramSetting, RemoteProgramSetting)

// SWIG does not parse GCC attributes; the export macro means nothing to the wrapper.
#define __attribute__(x)

// Public headers, one per operation family: a family appears in the module by listing its
// header here (and in qor_host/qor_host.h).
%include "qor_host/types.h"
%include "qor_host/robot_types.h"
%include "qor_host/enums.h"
%include "qor_host/connection.h"
%include "qor_host/timeouts.h"
%include "qor_host/servo.h"
%include "qor_host/notifications.h"
%include "qor_host/robot_state.h"
%include "qor_host/motion.h"
%include "qor_host/frames.h"
%include "qor_host/global_data.h"
%include "qor_host/kinematics.h"
%include "qor_host/diagnostics.h"
%include "qor_host/instructions.h"
%include "qor_host/job_insert.h"
%include "qor_host/job.h"
%include "qor_host/queue_motion.h"
%include "qor_host/track_record.h"
