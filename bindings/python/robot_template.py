"""A Pythonic layer over the flat qor_host module: a Robot object per connection, methods
without the handle, outputs returned as values, failures raised as exceptions.

    from qor_host.robot import Robot

    with Robot("127.0.0.1", 6001, timeout=2.0) as robot:
        robot.set_servo_poweron()
        position = robot.get_current_position(coord=0)
        robot.movej(command, wait=True)

The methods are generated from the library's declarations, one per operation that takes a
connection handle, named as the flat function without the handle (a `robot_` prefix may be
left out: robot.movej is robot.robot_movej). Operations that exist per robot address the
Robot's `robot` number.

Every failure raises the exception of its result code (QorError and its subclasses); a
missing reply is always Timeout, also for the operations whose flat function reports it as
success (leaving its outputs as they were) or as DISCONNECT. A move called with wait=True
returns once the robot has moved and stands still, and raises when the controller reports an
error or warning meanwhile or the robot does not start moving.

Values come in as any sequence (a list, a tuple, a numpy array) and go out as plain Python
values: numbers, text, lists, and the module's records; positions as numpy arrays with
Robot(..., numpy=True). A move takes a MoveCmd, or target= and the record's fields as keywords:

    robot.movej(target=[10, 0, 90, 0, -90, 0, 0], velocity=30, wait=True)

A Robot that is collected, or still open when the interpreter exits, closes its connection;
closing releases the callables registered through it.

A lost connection ends every waiting call at once with NotConnected. robot.reconnect() opens it
again under the same Robot (Robot(..., reconnect=True) does so by itself, with backoff), and
robot.on_connection_change(fn) tells fn(state, reason) of every change; nothing that was under
way is sent again.

Importing this module sends the library's diagnostic lines to the
logging module (logger "qor_host"); qor_host.use_logging(False) returns them to the console.
"""

import collections
import dataclasses
import enum
import math
import numbers
import os
import threading
import time
import weakref
from typing import Any, Callable, Dict, Iterable, List, NamedTuple, Optional, Sequence, Tuple, Type

import qor_host as _q
from qor_host import *  # noqa: F401,F403  records, containers and constants of the module

# Robot numbers a Robot may address: a controller drives at most four robots (a connection has
# a motion queue for each, and the remote-control operations take the same range).
ROBOTS = range(1, 5)
# Longest reply time a connection accepts, in seconds.
MAX_TIMEOUT = 3600.0
# How long a waiting move gives the controller to show that the robot moves, in seconds.
START_TIMEOUT = 3.0
# The defaults of a move given by target= and keywords: those of the record itself.
_MOVE = _q.MoveCmd()
# A position the layer returns: a list of floats, or a numpy array with Robot(..., numpy=True).
Positions = Any
# Initial values of the outputs of operations that report success also when no reply came:
# no reply holds them, so an output still holding one was never filled.
_UNSET_INT = -2147483648
_UNSET_FLOAT = -2147483648.0


class QorError(Exception):
    """An operation failed: `operation` is the flat function's name, `code` its result code."""

    code: int = 0

    def __init__(self, operation: str, code: int, message: str = "") -> None:
        self.operation = operation
        self.code = code
        super().__init__(message or "%s failed with result code %d" % (operation, code))


class Timeout(QorError, TimeoutError):
    """No reply of the expected kind in time (RECEIVE_FAILED), or a wait that ran out. A few
    operations report a missing reply as success or as DISCONNECT; the layer raises Timeout
    for them too, with `code` the flat function's own result."""
    code = _q.RECEIVE_FAILED


class MotionNotStarted(Timeout):
    """A waiting move showed no motion within its start bound, and the controller reported
    nothing: it did not take the move (or the robot already stood at the target)."""


class NotConnected(QorError, ConnectionError):
    """Unknown handle or broken connection (DISCONNECT); nothing was sent."""
    code = _q.DISCONNECT


class InvalidArgument(QorError, ValueError):
    """An argument was rejected before anything was sent (PARAM_ERR)."""
    code = _q.PARAM_ERR


class NotAllowed(QorError):
    """The controller's current state forbids the operation (OPERATION_NOT_ALLOWED)."""
    code = _q.OPERATION_NOT_ALLOWED


class MotionRefused(NotAllowed):
    """The controller reported an error or warning while a waiting move was to start or ran:
    `kind` and `controller_code` as the notification gives them, `text` its text."""

    def __init__(self, operation: str, kind: int, text: str, controller_code: int) -> None:
        self.kind = kind
        self.text = text
        self.controller_code = controller_code
        super().__init__(operation, _q.OPERATION_NOT_ALLOWED,
                         "%s: the controller reported code %d (kind %d): %s" % (operation, controller_code, kind, text))


class BadReply(QorError):
    """A reply could not be processed (EXCEPTION)."""
    code = _q.EXCEPTION


ERRORS: Dict[int, Type[QorError]] = {cls.code: cls for cls in (Timeout, NotConnected, InvalidArgument, NotAllowed, BadReply)}


class ConnectionState(enum.IntEnum):
    """The state of a Robot's connection (Robot.connection_state(), and the `state` passed to
    the callable of Robot.on_connection_change); equal to the module's constants of the same
    names."""
    CONNECTED = _q.CONNECTED
    LOST = _q.LOST
    RECONNECTING = _q.RECONNECTING
    CLOSED = _q.CLOSED


def raise_for(operation: str, code: int) -> None:
    """Raises the exception of a negative result code; nothing for the others."""
    if code < 0:
        raise ERRORS.get(code, QorError)(operation, code)


def _plain(container: Iterable[Any]) -> list:
    """The elements of a filled container as a list (inner containers as lists too)."""
    return [_plain(e) if hasattr(e, "push_back") else e for e in container]


class _OwnersCallable:
    """What the library's registry of callables holds for a Robot: it calls the callable the
    Robot keeps under `attribute`, for as long as the Robot lives. The registry never holds the
    Robot itself, nor the callables given to it, so a Robot that is no longer used (even one
    whose callable refers back to it) can be collected and close its connection."""

    def __init__(self, owner: Any, attribute: str) -> None:
        self._owner = weakref.ref(owner)
        self._attribute = attribute

    def __call__(self, *args: Any) -> None:
        owner = self._owner()
        callback = getattr(owner, self._attribute, None) if owner is not None else None
        if callback is not None:
            callback(*args)


class _StateChanges(_OwnersCallable):
    """The state changes of one connection, passed on as ConnectionState values."""

    def __call__(self, state: int, reason: str) -> None:  # type: ignore[override]
        super().__call__(ConnectionState(state), reason)


class _Notifications(_OwnersCallable):
    """The error and warning notifications of one connection as they arrive (on its callback
    thread): the last few are kept for the waits of moves, and each is passed on to the
    callable given to Robot.on_error."""

    KEPT = 64

    def __init__(self, owner: Any = None) -> None:
        super().__init__(owner if owner is not None else self, "_error_callback")
        self._lock = threading.Lock()
        self._kept: "collections.deque[tuple]" = collections.deque(maxlen=self.KEPT)
        self._count = 0

    def __call__(self, kind: int, text: str, code: int) -> None:  # type: ignore[override]
        with self._lock:
            self._count += 1
            self._kept.append((self._count, kind, text, code))
        super().__call__(kind, text, code)

    def count(self) -> int:
        with self._lock:
            return self._count

    def since(self, count: int) -> List[tuple]:
        """(kind, text, code) of the notifications after the first `count`, oldest first."""
        with self._lock:
            return [entry[1:] for entry in self._kept if entry[0] > count]


class _MotionMark(NamedTuple):
    """What a waiting move is compared with, taken before the move is sent."""
    notifications: int
    time: float
    joints: List[float]


# A joint moved when its position changed by more than this (degrees or millimetres): a robot
# standing still reads the same position, give or take the last digits.
_MOVED = 1e-3
# The coordinate system of RobotState.pose: the robot's base (0 is its joints).
POSE_COORD = 1


@dataclasses.dataclass(frozen=True)
class RobotState:
    """What Robot.state() read: one value per request, in the order of the fields.

    joints   position of the axes (coordinate system 0)
    pose     position in the base coordinate system (POSE_COORD)
    servo    servo state (3 running, 1 ready, ...)
    mode     operating mode
    speed    speed override
    running  running state (0 standing still)
    job      name of the current job ("" when none)
    line     current line of that job
    time     time.monotonic() when the reading began
    """
    joints: Positions
    pose: Positions
    servo: int
    mode: int
    speed: int
    running: int
    job: str
    line: int
    time: float


def _close_connection(handle: int) -> None:
    """Closes the connection of `handle` and releases the callables registered for it. Run by
    Robot.close() and, for a Robot nobody closed, when it is collected or the interpreter
    exits; it holds nothing of the Robot itself."""
    try:
        _q.disconnect_robot(handle)
    finally:
        _q._release_python_callbacks(handle)


class Robot:
    """One connection to a controller; a context manager that disconnects on leaving.

    Robot(host, port, timeout=2.0, robot=1, numpy=False, reconnect=False): connects at once
    (NotConnected when that fails). `timeout` (seconds, above 0 and at most 3600) bounds each reply the connection
    waits for; `robot` (1 to 4) is the robot number the per-robot operations address. Both are
    checked before connecting (InvalidArgument). With numpy=True positions come back as numpy
    arrays (ImportError when numpy is not installed); by default they are lists. With
    reconnect=True the library opens a lost connection again by itself (Timeouts.reconnect of
    the handle; its other timeouts stay as they are).

    A Robot that is collected without close(), or still open when the interpreter exits,
    closes its connection then.
    """

    def __init__(self, host: str, port: "int | str", timeout: Optional[float] = None, robot: int = 1,
                 *, numpy: bool = False, reconnect: bool = False) -> None:
        self.handle = 0
        self.host = host
        self.port = port
        self.robot = robot
        self._finalizer: Optional[weakref.finalize] = None
        self._error_callback: Optional[Callable[[int, str, int], Any]] = None
        self._frame_callback: Optional[Callable[[int, str], Any]] = None
        self._state_callback: Optional[Callable[[int, str], Any]] = None
        self._notifications = _Notifications(self)
        self._numpy: Any = None
        if numpy:
            import numpy as numpy_module  # ImportError when it is not installed, before connecting
            self._numpy = numpy_module
        if not isinstance(host, str):
            raise InvalidArgument("Robot", _q.PARAM_ERR, "host must be a str, not %r" % (host,))
        if not isinstance(port, (str, numbers.Integral)) or isinstance(port, bool):
            raise InvalidArgument("Robot", _q.PARAM_ERR, "port must be an int or a str, not %r" % (port,))
        self.port = str(port)
        if isinstance(robot, bool) or not isinstance(robot, numbers.Integral) or robot not in ROBOTS:
            raise InvalidArgument("Robot", _q.PARAM_ERR, "robot must be an int from %d to %d, not %r"
                                  % (ROBOTS[0], ROBOTS[-1], robot))
        self.robot = int(robot)
        reply_ms = None
        if timeout is not None:
            if isinstance(timeout, bool) or not isinstance(timeout, numbers.Real) or not 0 < timeout <= MAX_TIMEOUT:
                raise InvalidArgument("Robot", _q.PARAM_ERR, "timeout must be a number of seconds above 0 and at "
                                      "most %g, not %r" % (MAX_TIMEOUT, timeout))
            reply_ms = max(1, math.ceil(timeout * 1000))
        if not isinstance(reconnect, bool):
            raise InvalidArgument("Robot", _q.PARAM_ERR, "reconnect must be a bool, not %r" % (reconnect,))
        handle = _q.connect_robot(host, self.port)
        if handle <= 0:
            raise NotConnected("connect_robot", handle if handle < 0 else _q.DISCONNECT,
                               "cannot connect to %s:%s" % (host, self.port))
        self.handle = handle
        self._finalizer = weakref.finalize(self, _close_connection, handle)
        try:
            if reply_ms is not None or reconnect:
                settings = _q.Timeouts()
                _q.get_timeouts(handle, settings)
                if reply_ms is not None:
                    settings.replyMs = reply_ms
                settings.reconnect = reconnect
                self._call("set_timeouts", _q.set_timeouts, settings)
            # The waits of moves watch the controller's notifications; without them a refused
            # move still ends the wait, at its start bound.
            _q.set_error_warning_message_callback_wrapper(handle, self._notifications)
        except BaseException:
            self.close()
            raise

    def __enter__(self) -> "Robot":
        return self

    def __exit__(self, *exc_info: Any) -> None:
        self.close()

    def __repr__(self) -> str:
        return "Robot(%r, %r, robot=%r, handle=%r)" % (self.host, self.port, self.robot, self.handle)

    def close(self) -> None:
        """Disconnects and releases the callables registered through this Robot; closing again
        does nothing."""
        self.handle = 0
        self._error_callback = self._frame_callback = None
        if self._finalizer is not None:
            self._finalizer()  # the callable of on_connection_change still hears CLOSED
        self._state_callback = None

    def disconnect_robot(self) -> None:
        """The same as close()."""
        self.close()

    def get_connection_status(self) -> int:
        """0 (SUCCESS) while the connection is usable; -2 (DISCONNECT) once it broke or was
        closed. Never raises."""
        return _q.get_connection_status(self.handle) if self.handle > 0 else _q.DISCONNECT

    @property
    def connected(self) -> bool:
        return self.get_connection_status() == _q.SUCCESS

    def connection_state(self) -> ConnectionState:
        """The state of the connection: CONNECTED, LOST, RECONNECTING, or CLOSED (also once the
        Robot is closed). Never raises and never waits for the controller."""
        if self.handle <= 0:
            return ConnectionState.CLOSED
        return ConnectionState(_q.get_connection_state(self.handle))

    def reconnect(self) -> None:
        """Opens the connection again: the same address and port, under the same handle, with
        the callables, timeouts and motion queues kept. Nothing that was under way is sent
        again. NotConnected when it could not connect (the state stays as it was) or the Robot
        is closed."""
        self._call("reconnect_robot", _q.reconnect_robot)

    def on_connection_change(self, callback: Optional[Callable[[int, str], Any]]) -> None:
        """Calls callback(state, reason) for every change of this connection's state (on its
        callback thread), replacing the earlier callback of this Robot: LOST with the reason,
        RECONNECTING and CONNECTED with "", CLOSED with "closed by caller" when the Robot
        closes. `state` is a ConnectionState value (an int). None stops the calls. The Robot
        keeps the callable until it closes."""
        if callback is not None and not callable(callback):
            raise ValueError("Provided callback is not callable!")
        if self.handle <= 0:
            raise NotConnected("set_connection_state_callback_wrapper", _q.DISCONNECT,
                               "set_connection_state_callback_wrapper: the Robot is closed")
        self._state_callback = callback
        raise_for("set_connection_state_callback_wrapper",
                  _q.set_connection_state_callback_wrapper(
                      self.handle, None if callback is None else _StateChanges(self, "_state_callback")))

    def _call(self, operation: str, function: Callable[..., Any], *args: Any,
              unanswered: Optional[tuple] = None, no_reply_is_disconnect: bool = False) -> Any:
        """Runs `function(handle, *args)` and raises the exception of a failure. `unanswered`:
        the initial values of the outputs of an operation that reports success also when no
        reply came (the outputs are then left as they were); `no_reply_is_disconnect`: the
        operation reports a missing reply as DISCONNECT."""
        if self.handle <= 0:
            raise NotConnected(operation, _q.DISCONNECT, "%s: the Robot is closed" % operation)
        started = time.monotonic()
        result = function(self.handle, *args)
        code, values = (result[0], result[1:]) if isinstance(result, list) else (result, result)
        if code == _q.DISCONNECT and no_reply_is_disconnect and self.connected:
            # While the connection is still up, that DISCONNECT was a missing reply.
            raise Timeout(operation, code, "%s: no reply in time (the connection is up)" % operation)
        raise_for(operation, code)
        if unanswered is not None and tuple(values) == tuple(unanswered):
            # The outputs are as they were passed. Without a reply the call waited the whole
            # reply time (a reply that came within its last hundredth counts as missing too);
            # a quicker call got a reply. A number that no reply gives then means the reply
            # held none; a boolean may simply have been reported as it was passed.
            if time.monotonic() - started >= 0.99 * self._reply_seconds():
                raise Timeout(operation, _q.RECEIVE_FAILED, "%s: no reply in time" % operation)
            if any(type(value) is not bool for value in unanswered):
                raise BadReply(operation, _q.EXCEPTION, "%s: the reply held no value" % operation)
        return values

    def _reply_seconds(self) -> float:
        settings = _q.Timeouts()
        _q.get_timeouts(self.handle, settings)
        return settings.replyMs / 1000.0

    def on_frame(self, callback: Callable[[int, str], Any]) -> None:
        """Calls callback(code, text) for every frame this connection receives (on its I/O
        thread), replacing the earlier callback of this Robot; other connections' frames never
        reach it. The Robot keeps the callable until it closes."""
        if not callable(callback):
            raise ValueError("Provided callback is not callable!")
        self._frame_callback = callback
        raise_for("recv_message_wrapper",
                  _q.recv_message_wrapper(self.handle, _OwnersCallable(self, "_frame_callback")))

    def on_error(self, callback: Callable[[int, str, int], Any]) -> None:
        """Calls callback(kind, data, code) for every error or warning notification of this
        connection (on its callback thread), replacing the earlier callback of this Robot.
        The Robot watches these notifications itself (the waits of moves): registering a
        callable for its handle through the flat module stops that. The Robot keeps the
        callable until it closes."""
        if not callable(callback):
            raise ValueError("Provided callback is not callable!")
        self._error_callback = callback
        raise_for("set_error_warning_message_callback_wrapper",
                  _q.set_error_warning_message_callback_wrapper(self.handle, self._notifications))

    def _position(self, container: Iterable[float]) -> Positions:
        """A position read into a container: a list, or a numpy array with numpy=True."""
        if self._numpy is not None:
            return self._numpy.array(container, dtype=float)
        return list(container)

    def _move_command(self, operation: str, cmd: Any, target: Optional[Sequence[float]],
                      fields: Dict[str, Any]) -> Any:
        """The motion record of a move: `cmd` as given, or a new one from `target` and the
        keyword fields. Keywords that differ from the record's defaults go with target=, not
        with a record (they would be lost)."""
        if cmd is not None:
            if target is not None:
                raise TypeError("%s: pass a %s or target=, not both" % (operation, type(cmd).__name__))
            changed = sorted(name for name, value in fields.items() if value != getattr(_MOVE, name))
            if changed:
                raise TypeError("%s: %s go with target=, not with a record" % (operation, ", ".join(changed)))
            return cmd
        if target is None:
            raise InvalidArgument(operation, _q.PARAM_ERR, "%s: no target: pass a MoveCmd or target= (None is an "
                                  "invalid null reference for the record)" % operation)
        command = _q.MoveCmd()
        command.targetPosValue = target
        for name, value in fields.items():
            setattr(command, name, value)
        return command

    def state(self) -> RobotState:
        """Reads the robot's state: joints, pose, servo state, mode, speed, running state, and
        the current job and line, one request each (no request reads more than one of them).
        Raises as each read does."""
        started = time.monotonic()
        return RobotState(joints=self.get_current_position(0), pose=self.get_current_position(POSE_COORD),
                          servo=self.get_servo_state(), mode=self.get_current_mode(), speed=self.get_speed(),
                          running=self.get_robot_running_state(), job=self.job_get_current_file(),
                          line=self.job_get_current_line(), time=started)

    def _running_state(self) -> int:
        return self._call("get_robot_running_state_robot", _q.get_robot_running_state_robot, self.robot, 0)[0]

    def _joints(self) -> List[float]:
        position = _q.DoubleVector()
        self._call("get_current_position_robot", _q.get_current_position_robot, self.robot, 0, position)
        return list(position)

    def wait_until_still(self, timeout: float = 60.0, interval: float = 0.02) -> None:
        """Returns once the robot's running state is 0 (standing still); Timeout after
        `timeout` seconds."""
        deadline = time.monotonic() + timeout
        while True:
            if self._running_state() == 0:
                return
            if time.monotonic() >= deadline:
                raise Timeout("wait_until_still", _q.RECEIVE_FAILED,
                              "the robot still moves after %.3g s" % timeout)
            time.sleep(interval)

    def _motion_mark(self, operation: str, wait_timeout: float, start_timeout: float) -> _MotionMark:
        """Checks the bounds of a wait before the move is sent, then takes the mark."""
        for name, value in (("wait_timeout", wait_timeout), ("start_timeout", start_timeout)):
            if isinstance(value, bool) or not isinstance(value, numbers.Real) or not value >= 0:
                raise InvalidArgument(operation, _q.PARAM_ERR,
                                      "%s must be a number of seconds, at least 0, not %r" % (name, value))
        return _MotionMark(self._notifications.count(), time.monotonic(), self._joints())

    def _raise_reported(self, operation: str, mark: _MotionMark) -> None:
        reported = self._notifications.since(mark.notifications)
        if reported:
            raise MotionRefused(operation, *reported[0])

    def _await_motion(self, operation: str, mark: _MotionMark, wait_timeout: float, start_timeout: float,
                      interval: float = 0.02) -> None:
        """Waits until the move sent after `mark` has run: the running state reported a
        motion, or the robot stands elsewhere than at the mark, and it now stands still.
        Every query of the wait raises at once when the connection goes."""
        started = False
        while True:
            done, started = self._motion_step(operation, mark, started, wait_timeout, start_timeout)
            if done:
                return
            time.sleep(interval)

    def _motion_step(self, operation: str, mark: _MotionMark, started: bool, wait_timeout: float,
                     start_timeout: float) -> Tuple[bool, bool]:
        """One look at a move sent after `mark`: (whether it has run and the robot stands
        still, whether it has started). Raises as _await_motion does."""
        self._raise_reported(operation, mark)
        if self._running_state() != 0:
            started = True
        elif started or any(abs(a - b) > _MOVED for a, b in zip(self._joints(), mark.joints)):
            self._raise_reported(operation, mark)
            return True, started
        now = time.monotonic()
        if not started and now >= mark.time + min(start_timeout, wait_timeout):
            self._raise_reported(operation, mark)
            raise MotionNotStarted(operation, _q.RECEIVE_FAILED,
                                   "%s: the robot did not start moving within %.3g s" % (operation, start_timeout))
        if now >= mark.time + wait_timeout:
            raise Timeout(operation, _q.RECEIVE_FAILED, "the robot still moves after %.3g s" % wait_timeout)
        return False, started

    # @GENERATED_METHODS@


_q.use_logging(True)
