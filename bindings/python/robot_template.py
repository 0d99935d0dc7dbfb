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
Robot's `robot` number. Importing this module sends the library's diagnostic lines to the
logging module (logger "qor_host"); qor_host.use_logging(False) returns them to the console.
"""

import time
from typing import Any, Callable, Dict, Iterable, Optional, Sequence, Type

import qor_host as _q
from qor_host import *  # noqa: F401,F403  records, containers and constants of the module


class QorError(Exception):
    """An operation failed: `operation` is the flat function's name, `code` its result code."""

    code: int = 0

    def __init__(self, operation: str, code: int, message: str = "") -> None:
        self.operation = operation
        self.code = code
        super().__init__(message or "%s failed with result code %d" % (operation, code))


class Timeout(QorError, TimeoutError):
    """No reply of the expected kind in time (RECEIVE_FAILED), or a wait that ran out."""
    code = _q.RECEIVE_FAILED


class NotConnected(QorError, ConnectionError):
    """Unknown handle or broken connection (DISCONNECT); nothing was sent."""
    code = _q.DISCONNECT


class InvalidArgument(QorError, ValueError):
    """An argument was rejected before anything was sent (PARAM_ERR)."""
    code = _q.PARAM_ERR


class NotAllowed(QorError):
    """The controller's current state forbids the operation (OPERATION_NOT_ALLOWED)."""
    code = _q.OPERATION_NOT_ALLOWED


class BadReply(QorError):
    """A reply could not be processed (EXCEPTION)."""
    code = _q.EXCEPTION


ERRORS: Dict[int, Type[QorError]] = {cls.code: cls for cls in (Timeout, NotConnected, InvalidArgument, NotAllowed, BadReply)}


def raise_for(operation: str, code: int) -> None:
    """Raises the exception of a negative result code; nothing for the others."""
    if code < 0:
        raise ERRORS.get(code, QorError)(operation, code)


def _plain(container: Iterable[Any]) -> list:
    """The elements of a filled container as a list (inner containers as lists too)."""
    return [_plain(e) if hasattr(e, "push_back") else e for e in container]


class Robot:
    """One connection to a controller; a context manager that disconnects on leaving.

    Robot(host, port, timeout=2.0, robot=1): connects at once (NotConnected when that fails).
    `timeout` (seconds) bounds each reply the connection waits for; `robot` is the robot number
    the per-robot operations address.
    """

    def __init__(self, host: str, port: "int | str", timeout: Optional[float] = None, robot: int = 1) -> None:
        self.host = host
        self.port = str(port)
        self.robot = robot
        self.handle = 0
        handle = _q.connect_robot(host, self.port)
        if handle <= 0:
            raise NotConnected("connect_robot", handle if handle < 0 else _q.DISCONNECT,
                               "cannot connect to %s:%s" % (host, self.port))
        self.handle = handle
        if timeout is not None:
            settings = _q.Timeouts()
            _q.get_timeouts(handle, settings)
            settings.replyMs = max(1, int(timeout * 1000))
            try:
                self._call("set_timeouts", _q.set_timeouts, settings)
            except QorError:
                self.close()
                raise

    def __enter__(self) -> "Robot":
        return self

    def __exit__(self, *exc_info: Any) -> None:
        self.close()

    def __repr__(self) -> str:
        return "Robot(%r, %r, robot=%d, handle=%d)" % (self.host, self.port, self.robot, self.handle)

    def close(self) -> None:
        """Disconnects; closing again does nothing."""
        handle, self.handle = self.handle, 0
        if handle > 0:
            _q.disconnect_robot(handle)

    def disconnect_robot(self) -> None:
        """The same as close()."""
        self.close()

    @property
    def connected(self) -> bool:
        return self.handle > 0 and _q.get_connection_status(self.handle) == 0

    def _call(self, operation: str, function: Callable[..., Any], *args: Any) -> Any:
        if self.handle <= 0:
            raise NotConnected(operation, _q.DISCONNECT, "%s: the Robot is closed" % operation)
        result = function(self.handle, *args)
        raise_for(operation, result[0] if isinstance(result, list) else result)
        return result[1:] if isinstance(result, list) else result

    def on_frame(self, callback: Callable[[int, str], Any]) -> None:
        """Calls callback(code, text) for every frame this connection receives (on its I/O
        thread), replacing the earlier callback of this Robot; other connections' frames never
        reach it."""
        raise_for("recv_message_wrapper", _q.recv_message_wrapper(self.handle, callback))

    def on_error(self, callback: Callable[[int, str, int], Any]) -> None:
        """Calls callback(kind, data, code) for every error or warning notification of this
        connection (on its callback thread), replacing the earlier callback of this Robot."""
        raise_for("set_error_warning_message_callback_wrapper",
                  _q.set_error_warning_message_callback_wrapper(self.handle, callback))

    def wait_until_still(self, timeout: float = 60.0, interval: float = 0.02) -> None:
        """Returns once the robot's running state is 0 (standing still); Timeout after
        `timeout` seconds."""
        deadline = time.monotonic() + timeout
        while True:
            state = self._call("get_robot_running_state_robot", _q.get_robot_running_state_robot, self.robot, 0)[0]
            if state == 0:
                return
            if time.monotonic() >= deadline:
                raise Timeout("wait_until_still", _q.RECEIVE_FAILED,
                              "the robot still moves after %.3g s" % timeout)
            time.sleep(interval)

    # @GENERATED_METHODS@


_q.use_logging(True)
