// The Python extension module qor_host, generated from the library's public headers.
// Build with -threads (every library call runs with the interpreter lock released) and
// -fastproxy (module functions are the extension's own, with its argument checks).
%module qor_host

%include "docstrings.i"
%include "common.i"
%include "python.i"
