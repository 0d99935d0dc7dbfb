"""The qor_host.robot layer for asyncio: the same Robot, with every method a coroutine.

    import asyncio
    from qor_host import aio

    async def main():
        async with aio.Robot("127.0.0.1", 9000, timeout=2.0) as robot:
            await robot.set_servo_poweron()
            await robot.movej(target=[10, 0, 90, 0, -90, 0, 0], velocity=30, wait=True)
            async for sample in robot.stream(rate_hz=20):
                print(sample.joints, sample.running)
                if sample.running == 0:
                    break

    asyncio.run(main())

The methods have the parameters, results and exceptions of qor_host.robot.Robot's. The
blocking work (every call into the library) runs on worker threads of the Robot's own, so the
event loop never waits for a controller: other tasks run while a query waits for its reply or
a file travels. A move with wait=True waits on the event loop, looking at the robot between
pauses in which other tasks run.

Cancelling a move stops the robot. When the task that sends a move, or waits for one, is
cancelled (task.cancel(), the timeout of asyncio.wait_for, ...), the Robot switches servo power
off once the move is out, and the call raises CancelledError after that request was answered
(or failed). The controller has no request that stops a single direct move: servo power off is
its way of stopping, and it stops every robot of that controller. Switch the power on again
to go on.

Callables given to on_frame, on_error and on_connection_change run on the event loop (a coroutine function as a
task of its own), not on the connection's thread.
"""

import asyncio
import concurrent.futures
import functools
import logging
import numbers
import os
import weakref
from typing import Any, AsyncIterator, Callable, Optional, Sequence, Tuple

from qor_host import robot as _layer
from qor_host.robot import *  # noqa: F401,F403  records, containers, constants and exceptions
from qor_host.robot import _MOVE, START_TIMEOUT, ConnectionState, InvalidArgument, NotConnected, Positions, RobotState  # noqa: F401

# Highest rate of stream(), in samples per second.
MAX_STREAM_RATE = 1000.0
_LOG = logging.getLogger("qor_host")


class Robot:
    """One connection to a controller, for asyncio.

        async with aio.Robot(host, port, timeout=2.0, robot=1, numpy=False) as robot: ...
        robot = await aio.connect(host, port, ...)   # then: await robot.close()

    The arguments are those of qor_host.robot.Robot (checked before connecting). `workers`
    threads carry the blocking calls; calls beyond that many wait their turn. A Robot that is
    collected without close(), or still open when the interpreter exits, closes its
    connection then.
    """

    def __init__(self, host: str, port: "int | str", timeout: Optional[float] = None, robot: int = 1,
                 *, numpy: bool = False, reconnect: bool = False, workers: int = 4) -> None:
        if isinstance(workers, bool) or not isinstance(workers, numbers.Integral) or not 1 <= workers <= 64:
            raise InvalidArgument("Robot", PARAM_ERR, "workers must be an int from 1 to 64, not %r" % (workers,))
        self._arguments: Tuple[Any, ...] = (host, port, timeout, robot)
        self._numpy = numpy
        self._reconnect = reconnect
        self._robot: Optional[_layer.Robot] = None
        self._closed = False
        self._executor = concurrent.futures.ThreadPoolExecutor(int(workers), thread_name_prefix="qor-aio")
        weakref.finalize(self, self._executor.shutdown, wait=False)

    async def connect(self) -> "Robot":
        """Connects, unless connected already; returns the Robot."""
        if self._robot is None:
            host, port, timeout, robot = self._arguments
            self._robot = await self._in_worker(_layer.Robot, host, port, timeout, robot, numpy=self._numpy,
                                            reconnect=self._reconnect)
        return self

    async def __aenter__(self) -> "Robot":
        return await self.connect()

    async def __aexit__(self, *exc_info: Any) -> None:
        await self.close()

    def __repr__(self) -> str:
        host, port, _, robot = self._arguments
        return "aio.Robot(%r, %r, robot=%r, handle=%r)" % (host, str(port), robot, self.handle)

    @property
    def sync(self) -> _layer.Robot:
        """The blocking Robot underneath (NotConnected before connect())."""
        if self._robot is None:
            raise NotConnected("connect", DISCONNECT, "the Robot is not connected yet: await connect() first")
        return self._robot

    @property
    def handle(self) -> int:
        return self._robot.handle if self._robot is not None else 0

    @property
    def robot(self) -> int:
        return self._robot.robot if self._robot is not None else self._arguments[3]

    @property
    def connected(self) -> bool:
        """Whether the connection is usable (a lookup that never waits for the controller)."""
        return self._robot is not None and self._robot.connected

    async def close(self) -> None:
        """Disconnects and releases the callables registered through this Robot; closing again
        does nothing."""
        if self._closed:
            return
        if self._robot is not None:
            await self._in_worker(self._robot.close)
        self._closed = True
        self._executor.shutdown(wait=False)

    async def disconnect_robot(self) -> None:
        """The same as close()."""
        await self.close()

    async def get_connection_status(self) -> int:
        """0 (SUCCESS) while the connection is usable; -2 (DISCONNECT) once it broke or was
        closed. Never raises."""
        if self._robot is None or self._closed:
            return DISCONNECT
        return await self._in_worker(self._robot.get_connection_status)

    async def connection_state(self) -> ConnectionState:
        """The state of the connection, as qor_host.robot.Robot.connection_state() gives it
        (CLOSED before connect() and once closed). Never raises."""
        if self._robot is None or self._closed:
            return ConnectionState.CLOSED
        return self._robot.connection_state()

    async def reconnect(self) -> None:
        """Opens the connection again, as qor_host.robot.Robot.reconnect() does."""
        await self._run(self.sync.reconnect)

    # Running blocking work -----------------------------------------------------------------

    def _submit(self, function: Callable[..., Any], *args: Any, **kwargs: Any) -> "concurrent.futures.Future[Any]":
        if self._closed:
            raise NotConnected(getattr(function, "__name__", "call"), DISCONNECT, "the Robot is closed")
        return self._executor.submit(functools.partial(function, *args, **kwargs))

    async def _in_worker(self, function: Callable[..., Any], *args: Any, **kwargs: Any) -> Any:
        return await asyncio.wrap_future(self._submit(function, *args, **kwargs))

    async def _run(self, method: Callable[..., Any], *args: Any, **kwargs: Any) -> Any:
        """Runs a method of the blocking Robot (self.sync) on a worker thread."""
        return await self._in_worker(method, *args, **kwargs)

    async def _transfer(self, method: Callable[..., Any], *args: Any, **kwargs: Any) -> Any:
        """Runs a file transfer of the blocking Robot. Transfers come through here so that
        their progress, once the library reports it, reaches the caller on the event loop."""
        return await self._run(method, *args, **kwargs)

    async def _move(self, operation: str, wait: bool, wait_timeout: float, start_timeout: float,
                    method: Callable[..., Any], **arguments: Any) -> None:
        """Sends a move and, with `wait`, waits on the event loop until it has run. Cancelled
        once the move may be out, it stops the robot before raising CancelledError."""
        sync = self.sync
        mark = await self._in_worker(sync._motion_mark, operation, wait_timeout, start_timeout) if wait else None
        sending: "Optional[concurrent.futures.Future[Any]]" = None
        try:
            sending = self._submit(method, **arguments)
            await asyncio.wrap_future(sending)
            if mark is not None:
                started = False
                while True:
                    done, started = await self._in_worker(sync._motion_step, operation, mark, started,
                                                          wait_timeout, start_timeout)
                    if done:
                        return
                    await asyncio.sleep(0.02)
        except asyncio.CancelledError:
            if sending is not None:
                await self._stop_after_cancel(operation, sending)
            raise

    async def _stop_after_cancel(self, operation: str, sending: "concurrent.futures.Future[Any]") -> None:
        """Switches servo power off once the move's request is out (or failed), and waits for
        that; cancelled again meanwhile, it lets the power-off go on in its thread."""
        sync = self.sync

        def stop() -> None:
            concurrent.futures.wait([sending])
            sync.set_servo_poweroff()

        stopping = self._submit(stop)
        try:
            await asyncio.shield(asyncio.wrap_future(stopping))
        except asyncio.CancelledError:
            pass
        except Exception as error:  # the cancellation goes on; say why the robot may not have stopped
            _LOG.error("%s was cancelled, and switching servo power off failed: %s", operation, error)

    # The blocking Robot's own methods --------------------------------------------------------

    async def on_frame(self, callback: Callable[[int, str], Any]) -> None:
        """Calls callback(code, text) on the event loop for every frame this connection
        receives, replacing the earlier callback of this Robot."""
        await self._run(self.sync.on_frame, self._on_loop(callback))

    async def on_error(self, callback: Callable[[int, str, int], Any]) -> None:
        """Calls callback(kind, data, code) on the event loop for every error or warning
        notification of this connection, replacing the earlier callback of this Robot."""
        await self._run(self.sync.on_error, self._on_loop(callback))

    async def on_connection_change(self, callback: Optional[Callable[[int, str], Any]]) -> None:
        """Calls callback(state, reason) on the event loop for every change of this
        connection's state, replacing the earlier callback of this Robot; None stops the
        calls."""
        await self._run(self.sync.on_connection_change, None if callback is None else self._on_loop(callback))

    @staticmethod
    def _on_loop(callback: Callable[..., Any]) -> Callable[..., None]:
        """A callable for the connection's thread that hands its call to the running loop."""
        if not callable(callback):
            raise ValueError("Provided callback is not callable!")
        loop = asyncio.get_running_loop()

        def run(*args: Any) -> None:
            result = callback(*args)
            if asyncio.iscoroutine(result):
                loop.create_task(result)

        def relay(*args: Any) -> None:
            try:
                loop.call_soon_threadsafe(run, *args)
            except RuntimeError:
                pass  # the loop is closed: nobody is left to tell

        return relay

    async def wait_until_still(self, timeout: float = 60.0, interval: float = 0.02) -> None:
        """Returns once the robot's running state is 0 (standing still); Timeout after
        `timeout` seconds. Waits on the event loop between the reads."""
        loop = asyncio.get_running_loop()
        deadline = loop.time() + timeout
        while True:
            if await self._run(self.sync._running_state) == 0:
                return
            if loop.time() >= deadline:
                raise Timeout("wait_until_still", RECEIVE_FAILED, "the robot still moves after %.3g s" % timeout)
            await asyncio.sleep(interval)

    async def state(self) -> RobotState:
        """Reads the robot's state, as qor_host.robot.Robot.state() does."""
        return await self._run(self.sync.state)

    def stream(self, rate_hz: float = 10.0) -> AsyncIterator[RobotState]:
        """The robot's state again and again, at most `rate_hz` times a second (above 0, at
        most MAX_STREAM_RATE):

            async for sample in robot.stream(rate_hz=20): ...

        A reading starts a period after the one before, or at once when reading and the loop's
        body took longer: the rate is a bound, and readings are never made up for. Ends when
        the loop is left; a failed reading raises there."""
        if isinstance(rate_hz, bool) or not isinstance(rate_hz, numbers.Real) or not 0 < rate_hz <= MAX_STREAM_RATE:
            raise InvalidArgument("stream", PARAM_ERR, "rate_hz must be a number above 0 and at most %g, not %r"
                                  % (MAX_STREAM_RATE, rate_hz))
        return self._stream(1.0 / float(rate_hz))

    async def _stream(self, period: float) -> AsyncIterator[RobotState]:
        loop = asyncio.get_running_loop()
        next_time = loop.time()
        while True:
            yield await self.state()
            next_time = max(next_time + period, loop.time())
            await asyncio.sleep(next_time - loop.time())

    # @GENERATED_METHODS@


async def connect(host: str, port: "int | str", timeout: Optional[float] = None, robot: int = 1,
                  *, numpy: bool = False, reconnect: bool = False, workers: int = 4) -> Robot:
    """A connected Robot: `await aio.connect(...)` is `await aio.Robot(...).connect()`."""
    return await Robot(host, port, timeout, robot, numpy=numpy, reconnect=reconnect, workers=workers).connect()
