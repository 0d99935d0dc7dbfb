"""The qor_host.robot layer: connection lifetime, results as values, exceptions per result
code, per-connection callables and waits for arrival."""

import inspect
import pathlib
import re
import sys
import threading
import time
import typing

import pytest

import qor_host
from conftest import Recorder
from qor_host import robot as layer
from qor_host.robot import Robot

SOURCE = pathlib.Path(__file__).resolve().parents[2]
sys.path.insert(0, str(SOURCE / "bindings" / "python"))
import gen_python  # noqa: E402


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


# The layer's methods, once each (robot.movej is robot.robot_movej).
METHODS = {name: member for name, member in vars(Robot).items()
           if inspect.isfunction(member) and not name.startswith("_")}


def flat_parameters(name):
    """Parameter names of a flat function, or None when it has no signature."""
    try:
        return list(inspect.signature(getattr(qor_host, name)).parameters)
    except (AttributeError, TypeError, ValueError):
        return None


def robot_form(plain):
    """The flat per-robot form of `plain`: the function under `plain` plus a suffix that takes
    the handle, `robot`, then exactly the parameters of `plain`."""
    parameters = flat_parameters(plain)
    if parameters is None:
        return None
    for name in dir(qor_host):
        if name.startswith(plain + "_") and flat_parameters(name) == parameters[:1] + ["robot"] + parameters[1:]:
            return name
    return None


class FlatCalls:
    """Stands in for the flat module inside the layer: records each call of a module function
    and answers it with success; everything else (records, containers, constants) is the
    module's own."""

    def __init__(self):
        self.calls = []

    def __getattr__(self, name):
        value = getattr(qor_host, name)
        if not inspect.isbuiltin(value):
            return value

        def record(*args):
            self.calls.append((name, args))
            return [qor_host.SUCCESS] + [0] * 20

        return record


def test_every_method_of_a_per_robot_operation_addresses_the_robots_number(monkeypatch):
    flat = FlatCalls()
    monkeypatch.setattr(layer, "_q", flat)
    robot = object.__new__(Robot)
    robot.robot, robot._notifications, robot._finalizer, robot._numpy = 3, layer._Notifications(), None, None
    checked = set()
    for name, method in METHODS.items():
        robot.handle = 7  # again after close()
        parameters = list(inspect.signature(method).parameters.values())[1:]
        # A move's record is optional (target= may stand for it); the flat form still gets one.
        required = [p for p in parameters if p.default is inspect.Parameter.empty
                    or (p.default is None and "MoveCmd" in str(p.annotation))]
        flat.calls.clear()
        try:
            method(robot, *[object() for _ in required])
        except (layer.QorError, TypeError, ValueError):
            continue  # methods of the template that check their arguments
        for called, args in flat.calls:
            names = flat_parameters(called) or []
            if names[1:2] == ["robot"] and "robot" not in [p.name for p in parameters]:
                assert args[1] == 3, "%s calls %s for robot %r" % (name, called, args[1])
            form = robot_form(called)
            assert form is None, "%s calls %s, not its per-robot form %s" % (name, called, form)
            checked.add(name)
    # The operations whose per-robot form is spelled "_rbobt" are among those checked.
    assert {"job_insert_imove", "job_insert_moveComm", "queue_motion_push_back_imove"} <= checked


# Arguments for calls that only need to get as far as the controller.
PLACEHOLDERS = {int: 1, float: 1.0, bool: False, str: "GI001"}


def placeholder(annotation):
    """A value of the annotated type: records and containers made fresh, plain values from
    PLACEHOLDERS."""
    kind = typing.get_args(annotation)[0] if typing.get_args(annotation) else annotation
    if kind in PLACEHOLDERS:
        return PLACEHOLDERS[kind]
    return kind()


def queries():
    """Methods that return what a reply held; those of the file service (a connection of its
    own) and those that read the library's own settings are left out."""
    for name, method in sorted(METHODS.items()):
        signature = inspect.signature(method)
        if signature.return_annotation in (None, "None", inspect.Signature.empty):
            continue
        target = re.search(r"self\._call\('(\w+)'", inspect.getsource(method))
        header = HEADERS.get(target.group(1)) if target else None
        if header and header not in ("qor_host/file_transfer.h", "qor_host/log.h", "qor_host/timeouts.h",
                                     "qor_host/connection.h"):
            yield name


HEADERS = {f.name: f.header for f in gen_python.Model(
    str(SOURCE / "include"), str(SOURCE / "bindings" / "python" / "common.i")).functions}


def test_a_missing_reply_raises_timeout_whatever_the_flat_function_reports(fake):
    """The controller never answers: every query raises Timeout (or refuses its placeholder
    arguments before sending), also those whose flat function then reports success or
    DISCONNECT. Once the connection is gone, NotConnected."""
    names = list(queries())
    assert {"job_get_command_total_lines", "queue_motion_get_status", "get_remote_param"} <= set(names)
    with Robot("127.0.0.1", fake.port, timeout=0.05) as r:
        settings = qor_host.Timeouts()
        qor_host.get_timeouts(r.handle, settings)
        settings.pollCount = 1
        assert qor_host.set_timeouts(r.handle, settings) == qor_host.SUCCESS
        answered = {}
        for name in names:
            method = getattr(r, name)
            parameters = list(inspect.signature(method).parameters.values())
            try:
                answered[name] = method(*[placeholder(p.annotation) for p in parameters
                                          if p.default is inspect.Parameter.empty])
            except (layer.Timeout, layer.InvalidArgument):
                pass
            except layer.QorError as error:
                answered[name] = error
        assert answered == {}
        fake.close()
        deadline = time.monotonic() + 5
        while r.connected and time.monotonic() < deadline:
            time.sleep(0.01)
        for name in ("job_get_command_total_lines", "queue_motion_get_status", "get_remote_param"):
            with pytest.raises(layer.NotConnected):
                getattr(r, name)(*([1] if name == "get_remote_param" else []))


@pytest.mark.parametrize("arguments", [
    {"robot": "1"}, {"robot": 0}, {"robot": 5}, {"robot": 7}, {"robot": True}, {"robot": 2.0}, {"robot": None},
    {"timeout": 0}, {"timeout": -1}, {"timeout": float("nan")}, {"timeout": float("inf")}, {"timeout": 3601},
    {"timeout": "1"}, {"timeout": False},
], ids=repr)
def test_a_robot_number_or_timeout_out_of_range_is_refused_before_connecting(fake, arguments):
    with pytest.raises(layer.InvalidArgument, match=list(arguments)[0]):
        Robot("127.0.0.1", fake.port, **arguments)


def test_connection_status_and_repr_answer_in_every_state(fake):
    with Robot("127.0.0.1", fake.port, timeout=0.001, robot=4) as r:
        assert r.get_connection_status() == qor_host.SUCCESS and r.connected
        assert repr(r) == "Robot('127.0.0.1', %r, robot=4, handle=%d)" % (fake.port, r.handle)
        settings = qor_host.Timeouts()
        qor_host.get_timeouts(r.handle, settings)
        assert settings.replyMs == 1
    assert r.get_connection_status() == qor_host.DISCONNECT and not r.connected
    assert repr(r).endswith("handle=0)")


def command(target, velocity=50, coord=0):
    move = qor_host.MoveCmd()
    move.targetPosValue, move.velocity, move.coord = target, velocity, coord
    return move


# Waiting moves, each from where the robot stands to 6 units further on its first axis.
WAITING_MOVES = {
    "movej": lambda r, start, velocity=50, coord=0, **wait: r.movej(
        command([start[0] + 6] + start[1:], velocity, coord), wait=True, **wait),
    "movel": lambda r, start, velocity=200, coord=1, **wait: r.movel(
        command([start[0] + 6] + start[1:], velocity, coord), wait=True, **wait),
    "moves": lambda r, start, velocity=50, coord=0, **wait: r.moves(
        [[start[0] + step] + start[1:] for step in (2, 4, 6)], velocity, coord, 50, 50, wait=True, **wait),
}
# What the controller refuses, and the text it says so with.
REFUSALS = [
    ("servo power off", {}, "servo power is off"),
    ("velocity 1e6", {"velocity": 1000000}, "velocity 1e\\+06 is outside"),
    ("coordinate 9", {"coord": 9}, "coordinate system 9 is outside"),
]


@pytest.mark.parametrize("move", sorted(WAITING_MOVES))
@pytest.mark.parametrize("refusal, spoil, text", REFUSALS, ids=[r[0] for r in REFUSALS])
def test_a_waiting_move_the_controller_refuses_raises_with_its_text(simulator, move, refusal, spoil, text):
    with Robot("127.0.0.1", simulator.port, timeout=2.0) as r:
        if spoil:
            r.set_servo_poweron()
        start = r.get_current_position(coord=0)
        with pytest.raises(layer.MotionRefused, match=text) as raised:
            WAITING_MOVES[move](r, start, **spoil)
        assert raised.value.operation.startswith("robot_" + move) and raised.value.text
        assert r.get_current_position(coord=0) == start
        if spoil:  # a move within range still runs and is waited for
            WAITING_MOVES[move](r, start)
            assert r.get_current_position(coord=0)[0] == pytest.approx(start[0] + 6, abs=1e-3)


def test_a_waiting_move_no_motion_follows_raises_at_its_start_bound(fake):
    """A controller that takes the move without a word and never moves."""
    fake.reply(0x2F07, 0x2F08, {"pos": [0, 0, 90, 0, -90, 0, 0]})
    fake.reply(0x3D02, 0x3D03, {"status": 0})
    with Robot("127.0.0.1", fake.port, timeout=0.5) as r:
        with pytest.raises(layer.MotionNotStarted, match="did not start moving within 0.3 s"):
            r.movej(command([5.0, 0, 90, 0, -90, 0, 0]), wait=True, start_timeout=0.3)
        assert fake.received(0x4501)


def test_a_waiting_move_ends_when_the_connection_goes(fake):
    """The robot moves on and on; the controller dies: the wait ends with NotConnected at
    once, not after its wait_timeout."""
    fake.reply(0x2F07, 0x2F08, {"pos": [0, 0, 90, 0, -90, 0, 0]})
    fake.reply(0x3D02, 0x3D03, {"status": 1})
    with Robot("127.0.0.1", fake.port, timeout=0.5) as r:
        threading.Timer(0.3, fake.close).start()
        with pytest.raises(layer.NotConnected):
            r.movej(command([5.0, 0, 90, 0, -90, 0, 0]), wait=True, wait_timeout=600)


def test_none_for_the_layers_own_arguments_is_refused_before_anything_is_sent(fake):
    for arguments in ((None, fake.port), ("127.0.0.1", None)):
        with pytest.raises(layer.InvalidArgument, match="must be"):
            Robot(*arguments)
    with Robot("127.0.0.1", fake.port, timeout=None) as r:
        for bounds in ({"wait_timeout": None}, {"start_timeout": None}):
            with pytest.raises(layer.InvalidArgument, match=list(bounds)[0]):
                r.movej(qor_host.MoveCmd(), wait=True, **bounds)
        with pytest.raises(ValueError, match="invalid null reference"):
            r.movej(None)
        for register in (r.on_error, r.on_frame):
            with pytest.raises(ValueError, match="not callable"):
                register(None)
        assert fake.received(0x4501) == [] and r.get_connection_status() == qor_host.SUCCESS
