// Adapters that register Python callables as connection callbacks.
//
// The library's callbacks are plain C function pointers without a context argument, so each
// adapter keeps a process-wide registry of callables keyed by handle and installs one
// dispatcher. The dispatcher asks the library which connection's I/O thread is running it
// (get_callback_handle) and calls only the callable registered for that handle: each
// connection's events reach its own callable. Registering again for the same handle replaces
// the earlier callable; release_python_callbacks removes the entries of a handle.
//
// Both adapters are called with the interpreter lock held. Callables run on the connection's
// I/O thread, which takes the interpreter lock for each call; a Python exception raised by a
// callable is reported through sys.unraisablehook and does not stop later calls.
#pragma once

#ifndef SWIG
#define PY_SSIZE_T_CLEAN
#include <Python.h>
#endif

#if defined(_WIN32)
#  define QOR_PYTHON_API __declspec(dllexport)
#else
#  define QOR_PYTHON_API __attribute__((visibility("default")))
#endif

/// Registers `callable(code, text)` for `handle` and installs the dispatcher as the raw
/// receive callback of that connection. The entry stays registered even when installing
/// fails. 0; -2 unknown or broken handle. Throws std::invalid_argument when `callable` is not
/// callable.
QOR_PYTHON_API int recv_message_wrapper(int handle, PyObject* callable);

/// Registers `callable(kind, data, code)` for `handle` and installs the dispatcher as the
/// error and warning callback of that connection. The entry stays registered even when
/// installing fails. 0; -2; -5. Throws std::invalid_argument when `callable` is not callable.
QOR_PYTHON_API int set_error_warning_message_callback_wrapper(int handle, PyObject* callable);

/// Registers `callable(state, reason)` for `handle` and installs the dispatcher as the state
/// callback of that connection: every change of its ConnectionState, with the reason text
/// (decoded as UTF-8 with invalid bytes replaced), on its callback thread. The callable is
/// released after the CLOSED event, or by release_python_callbacks; None unregisters it.
/// The entry stays registered even when installing fails. 0; -2 unknown handle. Throws
/// std::invalid_argument when `callable` is neither callable nor None.
QOR_PYTHON_API int set_connection_state_callback_wrapper(int handle, PyObject* callable);

/// Passes every diagnostic line of the library to `callable(level, text)` (level 30 for
/// warnings, 40 for errors, text decoded as UTF-8 with invalid bytes replaced) instead of the
/// console; None restores the console. 0. Throws std::invalid_argument when `callable` is
/// neither callable nor None.
QOR_PYTHON_API int set_log_callback_wrapper(PyObject* callable);

/// Releases the callables registered for `handle` through recv_message_wrapper,
/// set_error_warning_message_callback_wrapper and set_connection_state_callback_wrapper; a call under way keeps its callable until it
/// returns. Frames and notifications that still arrive for `handle` then reach no callable.
/// The layer runs it when a Robot closes, so that nothing it registered outlives it.
QOR_PYTHON_API void release_python_callbacks(int handle);

/// Stops every adapter from calling Python from now on and waits, with the interpreter lock
/// released, for the calls under way (at most 5 s). The module runs it at interpreter exit;
/// callables registered afterwards are never called.
QOR_PYTHON_API void close_python_callbacks();
