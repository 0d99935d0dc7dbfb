"""A connection's life from Python: a lost controller ends the waiting call with NotConnected and
is reported to the callables of set_connection_state_callback_wrapper and
Robot.on_connection_change; Robot.reconnect() and Robot(..., reconnect=True) bring the same
Robot back. qor-sim is killed with SIGKILL and started again on the same ports."""

import gc
import socket
import sys
import threading
import time
import weakref

import pytest

import qor_host
from conftest import DEADLINE, Recorder
from qor_host.robot import ConnectionState, InvalidArgument, NotConnected, Robot

UNKNOWN = 999
# A reply held back this long is never what ends a call of these tests: the loss is.
HELD_BACK_MS = 30000


def drop_connections(controller):
    """Closes every connection of a fake controller as a controller that goes away does; it
    keeps accepting new ones."""
    for connection in list(controller._connections):
        try:
            connection.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass


def states(recorder):
    return [call[0] for call in recorder.calls]


def test_a_killed_controller_ends_the_waiting_call_and_reconnect_brings_the_robot_back(qor_sim_factory):
    sim = qor_sim_factory("--reply-delay-ms", str(HELD_BACK_MS))
    changes = Recorder()
    with Robot(sim.host, sim.port, timeout=2 * HELD_BACK_MS / 1000) as robot:
        robot.on_connection_change(changes)
        threading.Timer(0.2, sim.kill).start()
        started = time.monotonic()
        with pytest.raises(NotConnected):
            robot.get_servo_state()
        # Ended by the loss, not by the reply that was held back nor by the reply time.
        assert time.monotonic() - started < HELD_BACK_MS / 1000
        assert changes.wait_for(1)
        assert changes.calls[0][0] is ConnectionState.LOST and changes.calls[0][1]
        assert robot.connection_state() == qor_host.LOST and not robot.connected
        sim.stop()
        with pytest.raises(NotConnected):
            robot.reconnect()  # nobody listens: the state stays as it was
        assert robot.connection_state() is ConnectionState.LOST

        again = qor_sim_factory(port=int(sim.port), trace=True)
        robot.reconnect()
        assert robot.connection_state() is ConnectionState.CONNECTED
        assert changes.wait_for(2) and changes.calls[1] == (ConnectionState.CONNECTED, "")
        # Nothing of the old link was sent again: the only state query is the new one.
        assert robot.get_servo_state() in range(0, 4)
        assert again.wait_for_output(r"recv 0x2002 ")  # the servo state query
        assert again.text().count("recv 0x2002 ") == 1
    assert changes.wait_for(3) and changes.calls[2] == (ConnectionState.CLOSED, "closed by caller")
    assert robot.connection_state() is ConnectionState.CLOSED


def test_a_robot_with_reconnect_comes_back_by_itself(qor_sim_factory):
    sim = qor_sim_factory()
    changes = Recorder()
    with Robot(sim.host, sim.port, timeout=1.5, reconnect=True) as robot:
        settings = qor_host.Timeouts()
        assert qor_host.get_timeouts(robot.handle, settings) == 0
        assert (settings.reconnect, settings.replyMs) == (True, 1500)  # the other timeouts kept
        robot.on_connection_change(changes)
        sim.kill()
        sim.stop()
        assert changes.wait_for(2)
        assert states(changes)[:2] == [ConnectionState.LOST, ConnectionState.RECONNECTING]
        qor_sim_factory(port=int(sim.port))
        deadline = time.monotonic() + 4 * qor_host.Timeouts().reconnectMaxMs / 1000
        while ConnectionState.CONNECTED not in states(changes) and time.monotonic() < deadline:
            changes.wait_for(len(changes.calls) + 1, timeout=0.5)
        assert states(changes)[-1] is ConnectionState.CONNECTED
        assert robot.connected and robot.get_servo_state() in range(0, 4)


def test_a_raising_callable_is_reported_and_later_events_still_arrive(fake, monkeypatch):
    reports = Recorder()
    monkeypatch.setattr(sys, "unraisablehook", lambda report: reports(type(report.exc_value)))

    def fail(state, reason):
        raise RuntimeError("the cell program's own fault")

    changes = Recorder(fail)
    flat = Recorder()
    with Robot("127.0.0.1", fake.port) as robot:
        robot.on_connection_change(changes)
        handle = qor_host.connect_robot("127.0.0.1", fake.port)
        assert qor_host.set_connection_state_callback_wrapper(handle, flat) == 0
        assert fake.wait_for_connections(2)
        drop_connections(fake)
        assert changes.wait_for(1) and flat.wait_for(1) and reports.wait_for(1)
        assert reports.calls[0] == (RuntimeError,)
        robot.reconnect()
        assert changes.wait_for(2) and states(changes) == [ConnectionState.LOST, ConnectionState.CONNECTED]
        assert qor_host.reconnect_robot(handle) == 0
        assert qor_host.disconnect_robot(handle) == 0
        assert flat.wait_for(3) and [call[0] for call in flat.calls] == [qor_host.LOST, qor_host.CONNECTED,
                                                                          qor_host.CLOSED]
        assert flat.calls[2][1] == "closed by caller" and type(flat.calls[0][0]) is int
        fake.reply(0x2002, 0x2003, {"state": 3})
        assert robot.get_servo_state() == 3


def test_none_and_wrong_arguments_of_the_new_entry_points(fake, handle):
    calls = Recorder()
    assert qor_host.set_connection_state_callback(handle, None) == qor_host.PARAM_ERR
    with pytest.raises(ValueError, match="^Provided callback is not callable!$"):
        qor_host.set_connection_state_callback_wrapper(handle, 42)
    assert qor_host.set_connection_state_callback_wrapper(UNKNOWN, None) == qor_host.DISCONNECT
    assert qor_host.set_connection_state_callback_wrapper(handle, calls) == 0
    assert qor_host.set_connection_state_callback_wrapper(handle, None) == 0  # unregisters
    assert qor_host.get_connection_state(UNKNOWN) == qor_host.CLOSED
    assert qor_host.reconnect_robot(UNKNOWN) == qor_host.DISCONNECT
    for call in (lambda: qor_host.get_connection_state(None), lambda: qor_host.reconnect_robot(None),
                 lambda: qor_host.set_connection_state_callback_wrapper(None, calls)):
        with pytest.raises(TypeError):
            call()
    with pytest.raises(InvalidArgument):
        Robot("127.0.0.1", fake.port, reconnect=None)
    robot_changes = Recorder()
    with Robot("127.0.0.1", fake.port) as robot:
        with pytest.raises(ValueError):
            robot.on_connection_change(42)
        robot.on_connection_change(robot_changes)
        robot.on_connection_change(None)  # stops the calls
        assert fake.wait_for_connections(2)
        drop_connections(fake)
        deadline = time.monotonic() + DEADLINE
        while robot.connected and time.monotonic() < deadline:
            time.sleep(0.01)
        assert robot.connection_state() is ConnectionState.LOST
    with pytest.raises(NotConnected):
        robot.on_connection_change(robot_changes)
    with pytest.raises(NotConnected):
        robot.reconnect()
    assert robot.connection_state() is ConnectionState.CLOSED
    assert calls.calls == [] and robot_changes.calls == []


def test_a_flat_callable_is_released_after_its_closed_event(fake):
    changes = Recorder()
    gone = weakref.ref(changes)
    handle = qor_host.connect_robot("127.0.0.1", fake.port)
    assert qor_host.set_connection_state_callback_wrapper(handle, changes) == 0
    qor_host.disconnect_robot(handle)
    assert changes.calls == [(qor_host.CLOSED, "closed by caller")]
    del changes
    deadline = time.monotonic() + DEADLINE
    while gone() is not None and time.monotonic() < deadline:
        gc.collect()
        time.sleep(0.01)
    assert gone() is None


def test_the_asyncio_robot_hears_the_changes_on_its_loop_and_reconnects(fake):
    import asyncio

    from qor_host import aio

    async def main():
        loop_thread = threading.get_ident()
        heard = asyncio.Queue()
        async with aio.Robot("127.0.0.1", fake.port, reconnect=False) as robot:
            await robot.on_connection_change(lambda state, reason: heard.put_nowait(
                (state, reason, threading.get_ident() == loop_thread)))
            assert fake.wait_for_connections(1)
            drop_connections(fake)
            assert (await asyncio.wait_for(heard.get(), DEADLINE))[::2] == (ConnectionState.LOST, True)
            assert await robot.connection_state() is ConnectionState.LOST
            await robot.reconnect()
            assert await asyncio.wait_for(heard.get(), DEADLINE) == (ConnectionState.CONNECTED, "", True)
            await robot.on_connection_change(None)
        assert await robot.connection_state() is ConnectionState.CLOSED

    asyncio.run(main())
