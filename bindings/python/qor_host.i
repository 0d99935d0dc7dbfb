// The Python extension module qor_host, generated from the library's public headers.
// Build with -threads (every library call runs with the interpreter lock released) and
// -fastproxy (module functions are the extension's own, with its argument checks).
%module(docstring="Client library of the robot controller: connections, robot state and motion, job programs,
IO, process packages and file transfers, as flat functions that return result codes.

Every operation returns its int result code (SUCCESS 0, RECEIVE_FAILED -1, DISCONNECT -2,
PARAM_ERR -3, OPERATION_NOT_ALLOWED -4, EXCEPTION -5), or a list of the result code and the
values the operation reads. help(name) shows an operation's parameters and results.
The module qor_host.robot offers the same operations on a Robot object, raising exceptions.") qor_host

%include "docstrings.i"
%include "qor_docstrings.i"
%include "common.i"
%include "python.i"
