// The common part of the interface: standard-library typemaps, how reference and pointer
// parameters travel and what keeps a referenced record alive, container names, exception
// translation, what stays unpublished, and the public headers by operation family.

%{
#include <stdexcept>

#include "qor_host/qor_host.h"
%}

%include <exception.i>

// Numbers of other kinds than int and float: integers that know their index (numpy's integer
// scalars, the elements of an integer array) are integers, and numbers that convert to float
// (numpy's float32 and the like) are floats; a float is never taken as an integer, and a
// sequence (a numpy array of any shape) never as a number. Applies to every argument, list
// element and record field alike. The runtime's own conversions come first and are tried
// first; from here on every conversion goes through these.
%fragment("qor_numbers", "header", fragment=SWIG_AsVal_frag(long), fragment=SWIG_AsVal_frag(double)) {
SWIGINTERN bool qor_is_number_like(PyObject* obj) {
  return !PyUnicode_Check(obj) && !PyBytes_Check(obj) && !PySequence_Check(obj);
}

SWIGINTERN int qor_AsVal_long(PyObject* obj, long* val) {
  int res = SWIG_AsVal_long(obj, val);
  if (SWIG_IsOK(res) || PyFloat_Check(obj) || !PyIndex_Check(obj) || !qor_is_number_like(obj)) return res;
  PyObject* index = PyNumber_Index(obj);
  if (!index) {
    PyErr_Clear();
    return res;
  }
  res = SWIG_AsVal_long(index, val);
  Py_DECREF(index);
  return res;
}

SWIGINTERN int qor_AsVal_double(PyObject* obj, double* val) {
  int res = SWIG_AsVal_double(obj, val);
  if (SWIG_IsOK(res) || !qor_is_number_like(obj)) return res;
  PyObject* number = 0;
  if (PyIndex_Check(obj)) {
    number = PyNumber_Index(obj);
  } else if (Py_TYPE(obj)->tp_as_number && Py_TYPE(obj)->tp_as_number->nb_float) {
    number = PyNumber_Float(obj);
  }
  if (!number) {
    PyErr_Clear();
    return res;
  }
  res = SWIG_AsVal_double(number, val);
  Py_DECREF(number);
  return res;
}
%#define SWIG_AsVal_long qor_AsVal_long
%#define SWIG_AsVal_double qor_AsVal_double
}
%fragment("qor_numbers");

// Paths: a parameter that names a local file or directory takes a str or any os.PathLike
// (pathlib.Path, ...); a path object giving bytes is decoded as the file system does. The
// parameters it applies to are listed by name in the generated qor_applies.i.
%fragment("qor_path_text", "header", fragment="SWIG_AsPtr_std_string") {
/* The text of `input` as a std::string: a str, or the path of an os.PathLike. */
SWIGINTERN int qor_AsPtr_path(PyObject* input, std::string** text) {
  if (input == Py_None || PyUnicode_Check(input) || !PyObject_HasAttrString(input, "__fspath__")) {
    return SWIG_AsPtr_std_string(input, text);
  }
  PyObject* path = PyOS_FSPath(input);
  if (!path) {
    PyErr_Clear();
    return SWIG_TypeError;
  }
  if (PyBytes_Check(path)) {
    PyObject* decoded = PyUnicode_DecodeFSDefaultAndSize(PyBytes_AS_STRING(path), PyBytes_GET_SIZE(path));
    Py_DECREF(path);
    if (!decoded) {
      PyErr_Clear();
      return SWIG_TypeError;
    }
    path = decoded;
  }
  int res = SWIG_AsPtr_std_string(path, text);
  Py_DECREF(path);
  return res;
}
}
%typemap(in, fragment="qor_path_text") const std::string& QOR_PATH (int res = SWIG_OLDOBJ) {
  std::string* ptr = 0;
  res = qor_AsPtr_path($input, &ptr);
  if (!SWIG_IsOK(res)) { %argument_fail(res, "$type", $symname, $argnum); }
  if (!ptr) { %argument_nullref("$type", $symname, $argnum); }
  $1 = ptr;
}
%typemap(freearg, noblock=1, match="in") const std::string& QOR_PATH { if (SWIG_IsNewObj(res$argnum)) delete $1; }
%typemap(typecheck, precedence=SWIG_TYPECHECK_STRING, fragment="qor_path_text") const std::string& QOR_PATH {
  $1 = SWIG_IsOK(qor_AsPtr_path($input, (std::string**)0));
}

// Objects handed out by reference into another object (a list or record field read from a
// record, an element read from a container) keep that object alive: the owner is stored on
// the returned proxy, in its instance dictionary, so records that refuse unknown attributes
// still take it. This definition replaces the runtime's own of the same name (the first
// definition of a fragment is the one used), which sets the attribute through the class and
// so fails on such records.
%fragment("qor_keep_owner", "header") {
/* Stores `owner` on `child` when `child` is a wrapped object that refers to memory it does not
   own. 0 when stored or nothing needs keeping; -1 with a Python error set, when the reference
   cannot hold its owner (a type without a Python class): it is then not handed out at all. */
SWIGINTERN int qor_keep_owner(PyObject* child, PyObject* owner) {
  static PyObject* name = 0;
  SwigPyObject* wrapped = child ? SWIG_Python_GetSwigThis(child) : 0;
  if (!wrapped || !owner || (wrapped->own & SWIG_POINTER_OWN)) return 0;
  if (!name && !(name = PyUnicode_InternFromString("__swig_container"))) return -1;
  if (PyObject_GenericSetAttr(child, name, owner) == 0) return 0;
  PyErr_Format(PyExc_TypeError, "a reference to '%s' cannot keep its owner alive",
               wrapped->ty ? SWIG_TypePrettyName(wrapped->ty) : "?");
  return -1;
}
}
%fragment("reference_container_owner", "header", fragment="qor_keep_owner") {
namespace swig {
  template <typename Category>
  struct container_owner {
    static bool back_reference(PyObject* child, PyObject* owner) {
      if (qor_keep_owner(child, owner) == 0) return true;
      PyErr_Clear();
      return false;
    }
  };
}
}

// Pointer arguments: the object itself of a method or record field ("self"), and the value
// given to a list or record field (the setter takes it by pointer and copies it into the
// record). None and null pointer objects are refused with SWIG's null-reference error instead
// of being dereferenced. A list field also takes a plain Python sequence: it is turned into a
// container by the field's own container class, as function arguments allow.
%fragment("qor_pointer_argument", "header") {
/* SWIG_ConvertPtr, and for a sequence that is not a wrapped object of `type`, a conversion
   through the Python class of `type` (a container class builds itself from a sequence). The
   object so made is returned in `made` (a new reference), to be released after the call. */
SWIGINTERN int qor_convert_pointer(PyObject* input, void** pointer, swig_type_info* type, int flags,
                                   PyObject** made) {
  int res = SWIG_ConvertPtr(input, pointer, type, flags);
  if (SWIG_IsOK(res) || !made || input == Py_None || (flags & SWIG_POINTER_DISOWN)) return res;
  if (!PySequence_Check(input) || PyUnicode_Check(input) || PyBytes_Check(input)) return res;
  SwigPyClientData* data = type ? (SwigPyClientData*)type->clientdata : 0;
  if (!data || !data->klass) return res;
  PyObject* converted = PyObject_CallFunctionObjArgs(data->klass, input, NULL);
  if (!converted) {
    PyErr_Clear();  /* reported as the argument's type error below */
    return res;
  }
  void* converted_pointer = 0;
  if (!SWIG_IsOK(SWIG_ConvertPtr(converted, &converted_pointer, type, flags))) {
    Py_DECREF(converted);
    return res;
  }
  *pointer = converted_pointer;
  *made = converted;
  return SWIG_OK;
}
}
%typemap(in, noblock=1, fragment="qor_pointer_argument") SWIGTYPE *self (void* argp = 0, int res = 0) {
  res = qor_convert_pointer($input, &argp, $descriptor, $disown | %convertptr_flags, 0);
  if (!SWIG_IsOK(res)) { %argument_fail(res, "$type", $symname, $argnum); }
  if (!argp) { %argument_nullref("$type", $symname, $argnum); }
  $1 = %reinterpret_cast(argp, $ltype);
}
%typemap(in, noblock=1, fragment="qor_pointer_argument") SWIGTYPE * (void* argp = 0, int res = 0, PyObject* made = 0) {
  res = qor_convert_pointer($input, &argp, $descriptor, $disown | %convertptr_flags, &made);
  if (!SWIG_IsOK(res)) { %argument_fail(res, "$type", $symname, $argnum); }
  if (!argp) { %argument_nullref("$type", $symname, $argnum); }
  $1 = %reinterpret_cast(argp, $ltype);
}
%typemap(freearg, noblock=1, match="in") SWIGTYPE * { Py_XDECREF(made$argnum); }
%typemap(freearg) SWIGTYPE *self "";

// A list or record field read from a record is returned by reference (it can be changed in
// place) and keeps its record alive; so does any reference a method returns into its object.
// Done after the call through the object's own argument, which every method and field
// accessor has and nothing else has.
%typemap(argout, noblock=1, fragment="qor_keep_owner") SWIGTYPE *self {
  if (qor_keep_owner($result, $input) < 0) {
    Py_CLEAR($result);
    SWIG_fail;
  }
}

// The iterator's overloaded subtraction answers a call with the wrong number of arguments with
// NotImplemented and a pending error, which the interpreter turns into SystemError: it raises
// the TypeError of its overloads instead.
%feature("python:maybecall", "0") *::operator-;
%feature("python:maybecall", "0") __sub__;

// The runtime's iterator builds Python objects inside its methods (the element of value(),
// next(), previous()): they run with the interpreter lock held, unlike the library's operations.
%nothread swig::SwigPyIterator::value;
%nothread swig::SwigPyIterator::next;
%nothread swig::SwigPyIterator::__next__;
%nothread swig::SwigPyIterator::previous;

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

// Container methods that the standard library leaves undefined on an empty vector raise
// IndexError instead (pop() and indexing already check).
%define QOR_NOT_ON_EMPTY(NAME)
%exception NAME {
  if (arg1->empty()) {
    SWIG_exception(SWIG_IndexError, "NAME of an empty container");
  }
  $action
}
%enddef
QOR_NOT_ON_EMPTY(front)
QOR_NOT_ON_EMPTY(back)
QOR_NOT_ON_EMPTY(pop_back)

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
// None (or a null pointer object) for any of them is refused, as for SWIG's own references.
%typemap(check, noblock=1) int&, double&, bool& {
  if (!$1) { %argument_nullref("$type", $symname, $argnum); }
}

%typemap(in, fragment=SWIG_AsVal_frag(int)) enum SWIGTYPE& ($*1_ltype temp, int value, int ecode = 0) {
  if ($input == Py_None) {
    %argument_nullref("$type", $symname, $argnum);
  }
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

// Values read into int&, double&, bool& or an enumeration that come after every other
// parameter may be left out: the call then starts from 0 (False, the enumeration's 0) and
// appends the value read as usual, so get_servo_state(handle) is get_servo_state(handle, 0).
// Only trailing ones: an argument left out before one that is passed is not possible in a
// call, and one left out before a container would leave that container unset. The parameters
// are listed by name in the generated qor_applies.i (a name is listed only when it is trailing
// in every operation that has it). The locals are those of the `in` typemaps above.
%typemap(default, noblock=1) int& QOR_OPTIONAL_OUTPUT, double& QOR_OPTIONAL_OUTPUT, bool& QOR_OPTIONAL_OUTPUT {
  temp$argnum = 0;
  $1 = &temp$argnum;
  res$argnum = SWIG_TMPOBJ;
}
%typemap(default, noblock=1) enum SWIGTYPE& QOR_OPTIONAL_OUTPUT {
  temp$argnum = static_cast< $*1_ltype >(0);
  $1 = &temp$argnum;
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
QOR_RECORD_VECTOR(VectorAlarmdIO, AlarmdIO)
QOR_RECORD_VECTOR(VectorRemoteProgram, RemoteProgram)
QOR_RECORD_VECTOR(VectorRemoteProgramSetting, RemoteProgramSetting)

// Records refuse attributes they do not have, so a misspelled field is an AttributeError and
// not a silent default. Applies to every class declared from here on, that is to the records of
// the headers below; the containers above keep the runtime's usual behaviour.
%pythonnondynamic;
// The runtime remakes such a class under its metaclass from a copy of the class's namespace,
// copying the old class's __dict__ and __weakref__ descriptors along, which then refuse the
// instances of the new class (dir() and vars() of a record raised TypeError). Remade without
// them, the new class makes its own.
%pythoncode %{
def _swig_add_metaclass(metaclass):
    """Class decorator that remakes a class under `metaclass`."""
    def wrapper(cls):
        namespace = cls.__dict__.copy()
        namespace.pop("__dict__", None)
        namespace.pop("__weakref__", None)
        return metaclass(cls.__name__, cls.__bases__, namespace)
    return wrapper
%}
// QOR_RECORD_VECTOR(VectorAlarmdIO, AlarmdIO)
// QOR_RECORD_VECTOR(VectorRemoteProgram, RemoteProgram)
// QOR_RECORD_VECTOR(VectorRemoteProgramSetting, RemoteProgramSetting)
QOR_RECORD_VECTOR(VectorCalibrationPoint, CalibrationPoint)

// SWIG does not parse GCC attributes; the export macro means nothing to the wrapper.
#define __attribute__(x)

// Which parameters are paths and which outputs may be left out, by name, as the generator
// finds them in the headers below (gen_python.py).
%include "qor_applies.i"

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
%include "qor_host/io.h"
%include "qor_host/remote_control.h"
%include "qor_host/file_transfer.h"
%include "qor_host/weld.h"
%include "qor_host/conveyor.h"
%include "qor_host/vision.h"
%include "qor_host/laser_cutting.h"
%include "qor_host/queue_motion.h"
%include "qor_host/track_record.h"
%include "qor_host/log.h"
