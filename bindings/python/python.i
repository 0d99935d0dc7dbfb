// The Python-only part: adapters that register Python callables as connection callbacks.
// They are published as module functions too, so a Python program can pass a plain callable.

%{
#include "callback_adapters.h"
%}

// The adapters need the interpreter lock for the callable's references and release it
// themselves around the library call.
%nothread recv_message_wrapper;
%nothread set_error_warning_message_callback_wrapper;

%feature("docstring") recv_message_wrapper
"recv_message_wrapper(handle, callable) -> int

Registers callable(code, text) for handle, replacing the earlier one, and installs the
dispatcher as the connection's raw receive callback. The callables of all handles are called,
in ascending handle order, for every frame of each connection that has the dispatcher
installed. Returns 0, or -2 for an unknown or broken handle (the callable stays registered).
Raises ValueError when callable is not callable.";

%feature("docstring") set_error_warning_message_callback_wrapper
"set_error_warning_message_callback_wrapper(handle, callable) -> int

Registers callable(kind, data, code) for handle, replacing the earlier one, and installs the
dispatcher as the connection's error and warning callback. The callables of all handles are
called, in ascending handle order, for every notification of each connection that has the
dispatcher installed. Returns 0, -2 or -5. Raises ValueError when callable is not callable.";

%include "callback_adapters.h"
