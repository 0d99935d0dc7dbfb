// Docstrings of the module's functions and records where the header's comment does not say
// how a Python caller passes or gets a value. Each begins with its text signature
// ("name($module, ...)" then "--"), as the generated ones do. Included ahead of every
// declaration, since a docstring attaches to the declarations that follow it.

// Callable adapters.
%feature("docstring") recv_message_wrapper
"recv_message_wrapper($module, handle, callable)
--

recv_message_wrapper(handle, callable) -> int

Registers callable(code, text) for handle, replacing the earlier one, and installs the
dispatcher as the connection's raw receive callback. Every frame of that connection is passed
to this callable only, on the connection's callback thread; the callables of other handles never
see it. Returns 0, or -2 for an unknown or broken handle (the callable stays registered).
Raises ValueError when callable is not callable.";

%feature("docstring") set_error_warning_message_callback_wrapper
"set_error_warning_message_callback_wrapper($module, handle, callable)
--

set_error_warning_message_callback_wrapper(handle, callable) -> int

Registers callable(kind, data, code) for handle, replacing the earlier one, and installs the
dispatcher as the connection's error and warning callback. Every notification of that
connection is passed to this callable only, on the connection's callback thread; the callables of
other handles never see it. Returns 0, -2 or -5. Raises ValueError when callable is not
callable.";

%feature("docstring") set_connection_state_callback_wrapper
"set_connection_state_callback_wrapper($module, handle, callable)
--

set_connection_state_callback_wrapper(handle, callable) -> int

Registers callable(state, reason) for handle, replacing the earlier one, and installs the
dispatcher as the connection's state callback: every change of its state (CONNECTED, LOST,
RECONNECTING, CLOSED) with the reason text, on the connection's callback thread. The callable
is released after the CLOSED event; None unregisters it. An exception raised by callable is
reported as unraisable and later events still arrive. Returns 0, or -2 for an unknown handle
(the callable stays registered). Raises ValueError when callable is neither callable nor
None.";

%feature("docstring") set_log_callback_wrapper
"set_log_callback_wrapper($module, callable)
--

set_log_callback_wrapper(callable) -> int

Passes every diagnostic line of the library to callable(level, text) instead of the console,
on the thread that produced it (often a connection's I/O thread): level 30 (LOG_WARNING) or
40 (LOG_ERROR), the text decoded as UTF-8 with invalid bytes replaced. None restores the
console. An exception raised by callable is reported as unraisable and the line is lost.
Returns 0. Raises ValueError when callable is neither callable nor None. use_logging() builds
on it.";

// Waits of the library: how the records and outputs travel from Python.
%feature("docstring") Timeouts
"Timeouts() -> record of the waits of one connection, in milliseconds, with the library's
defaults:
  replyMs         how long a query waits for its reply (1000; 1..3600000)
  connectMs       bound of a connection attempt, 0 for the system's own (0; 0..3600000)
  sendMs          bound of writing one frame; on expiry the connection counts as broken
                  (5000; 1..3600000)
  pollCount       servo state queries made by the servo polling loops (25; 1..100000)
  pollIntervalMs  pause after each polled state that is not the target (20; 0..60000)";

%feature("docstring") set_default_timeouts
"set_default_timeouts($module, timeouts)
--

set_default_timeouts(timeouts) -> int

Sets the waits taken by every connection opened afterwards from the Timeouts record given.
Connections already open keep theirs. Returns 0, or -3 when a value is outside its range
(nothing changes).";

%feature("docstring") get_default_timeouts
"get_default_timeouts($module, timeouts)
--

get_default_timeouts(timeouts) -> int

Fills the Timeouts record passed with the process-wide defaults and returns 0; the values come
back in that record, not in the result:
    t = Timeouts(); get_default_timeouts(t); t.replyMs";

%feature("docstring") set_timeouts
"set_timeouts($module, socketFd, timeouts)
--

set_timeouts(socketFd, timeouts) -> int

Sets the waits of one connection (and of the file-service connections opened for it) from the
Timeouts record given. Returns 0, -2 for an unknown or broken handle, or -3 when a value is
outside its range (nothing changes).";

%feature("docstring") get_timeouts
"get_timeouts($module, socketFd, timeouts)
--

get_timeouts(socketFd, timeouts) -> int

Fills the Timeouts record passed with the waits of one connection and returns 0, or -2 for an
unknown or broken handle; the values come back in that record, not in the result:
    t = Timeouts(); get_timeouts(handle, t); t.replyMs";
