"""The qor_host.robot layer: connection lifetime, results as values, exceptions per result
code, per-connection callables and waits for arrival."""

import pytest

import qor_host
from conftest import Recorder
from qor_host import robot as layer
from qor_host.robot import Robot


def test_context_manager_closes_the_connection_on_an_exception(fake):
    with pytest.raises(RuntimeError, match="inside"):
        with Robot("127.0.0.1", fake.port, timeout=0.5) as r:
            handle = r.handle
            assert qor_host.get_connection_status(handle) == 0 and r.connected
            raise RuntimeError("inside")
    assert r.handle == 0 and qor_host.get_connection_status(handle) == qor_host.DISCONNECT
    with pytest.raises(layer.NotConnected):
        r.get_servo_state()
    r.close()  # closing again does nothing


@pytest.mark.parametrize("code, error", [
    (qor_host.RECEIVE_FAILED, layer.Timeout),
    (qor_host.DISCONNECT, layer.NotConnected),
    (qor_host.PARAM_ERR, layer.InvalidArgument),
    (qor_host.OPERATION_NOT_ALLOWED, layer.NotAllowed),
    (qor_host.EXCEPTION, layer.BadReply),
    (-9, layer.QorError),
])
def test_each_result_code_maps_to_its_exception(code, error):
    with pytest.raises(error) as raised:
        layer.raise_for("some_operation", code)
    assert type(raised.value) is error or error is layer.QorError
    assert (raised.value.operation, raised.value.code) == ("some_operation", code)
    assert isinstance(raised.value, layer.QorError)
    layer.raise_for("some_operation", qor_host.SUCCESS)


def test_failures_of_real_calls_raise(fake):
    fake.reply(0x2002, 0x2003, {"state": "not a number"})
    with Robot("127.0.0.1", fake.port, timeout=0.3) as r:
        with pytest.raises(layer.BadReply) as raised:
            r.get_servo_state()
        assert raised.value.operation == "get_servo_state_robot"
        with pytest.raises(layer.Timeout):
            r.get_speed()  # the fake never answers
        with pytest.raises(layer.InvalidArgument):
            command = qor_host.MoveCmd()
            command.targetPosValue = [1.0, 2.0]
            r.movej(command)
        with pytest.raises(TypeError):
            r.set_speed(speed="fast")
    with pytest.raises(layer.NotConnected):
        Robot("127.0.0.1", "1", timeout=0.3)


def test_outputs_come_back_as_values(fake):
    fake.reply(0x2002, 0x2003, {"state": 3})
    with Robot("127.0.0.1", fake.port) as r:
        assert r.get_servo_state() == 3
        assert "Robot('127.0.0.1'" in repr(r)


def test_a_callable_of_one_robot_never_sees_another_robots_events(fake, second_fake):
    with Robot("127.0.0.1", fake.port) as first, Robot("127.0.0.1", second_fake.port) as second:
        assert fake.wait_for_connections(1) and second_fake.wait_for_connections(1)
        frames, errors, other = Recorder(), Recorder(), Recorder()
        first.on_frame(frames)
        first.on_error(errors)
        second.on_frame(other)
        fake.send(0x0999, "first")
        fake.send(0x2B03, {"code": 1, "data": "first", "kind": 2})
        assert frames.wait_for(2) and errors.wait_for(1)
        second_fake.send(0x0999, "second")
        assert other.wait_for(1)
        assert frames.calls[0] == (0x0999, "first") and errors.calls == [(2, "first", 1)]
        assert other.calls == [(0x0999, "second")]
        with pytest.raises(ValueError):
            first.on_frame("not callable")


def test_a_wait_for_arrival_ends_on_arrival_and_on_its_timeout(simulator):
    with Robot("127.0.0.1", simulator.port, timeout=2.0) as r:
        r.set_servo_poweron()
        start = r.get_current_position(coord=0)
        command = qor_host.MoveCmd()
        command.targetPosValue = [start[0] + 5.0] + start[1:]
        command.velocity = 100
        r.movej(command, wait=True, wait_timeout=20.0)
        assert r.get_robot_running_state() == 0
        assert r.get_current_position(coord=0)[0] == pytest.approx(start[0] + 5.0, abs=1e-3)
        command.targetPosValue = [start[0] - 170.0] + start[1:]
        command.velocity = 1
        with pytest.raises(layer.Timeout, match="still moves"):
            r.movej(command, wait=True, wait_timeout=0.2)
        assert r.get_robot_running_state() == 1
