// The Python-only part: adapters that register Python callables as connection callbacks.
// They are published as module functions too, so a Python program can pass a plain callable.

%{
#include "callback_adapters.h"
%}

// The adapters need the interpreter lock for the callable's references and release it
// themselves around the library call.
%nothread recv_message_wrapper;
%nothread set_error_warning_message_callback_wrapper;

%include "callback_adapters.h"
