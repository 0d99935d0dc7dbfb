"""The qor_host.robot layer with Python values: moves from target= and keywords, positions as
lists or numpy arrays, Robot.state() as one snapshot, and lifetimes: a Robot nobody closes
closes its connection when collected or at interpreter exit, and closing releases the
callables registered through it."""

import gc
import json
import socket
import subprocess
import sys
import textwrap
import types
import weakref

import pytest

import qor_host
from conftest import DEADLINE
from qor_host import robot as layer
from qor_host.robot import Robot

MOVE = 0x4501
JOINTS = [10.0, 0.0, 90.0, 0.0, -90.0, 0.0, 0.0]


def record(target, **fields):
    command = qor_host.MoveCmd()
    command.targetPosValue = target
    for name, value in fields.items():
        setattr(command, name, value)
    return command


def test_a_move_takes_target_and_keywords_with_the_records_defaults(fake):
    with Robot("127.0.0.1", fake.port) as r:
        r.movej(record(JOINTS, velocity=33, coord=1))
        r.movej(target=tuple(JOINTS), velocity=33, coord=1)
        r.movel(target=JOINTS)
        r.movel(record(JOINTS))
        assert fake.wait_for_code(MOVE) is not None
        sent = [json.loads(p) for p in fake.received(MOVE)]
        assert len(sent) == 2 and sent[0] == sent[1]
        for wrong in ({"target": JOINTS}, {"velocity": 5}):
            with pytest.raises(TypeError, match="target="):
                r.movej(record(JOINTS), **wrong)
        with pytest.raises(layer.InvalidArgument, match="invalid null reference"):
            r.movej(target=None)
        with pytest.raises(TypeError):
            r.movej(target=JOINTS, speed=5)  # no such field
    assert record(JOINTS) == record(JOINTS) and record(JOINTS) != record(JOINTS, velocity=1)


def test_queue_and_job_insertion_take_target_too(fake):
    with Robot("127.0.0.1", fake.port) as r:
        r.queue_motion_push_back_moveJ(target=JOINTS, velocity=20)
        r.queue_motion_push_back_moveJ(record(JOINTS, velocity=20))
        r.job_insert_moveJ(3, target=JOINTS, velocity=20)
        with pytest.raises(TypeError, match="target="):
            r.queue_motion_push_back_moveJ(record(JOINTS), velocity=21)


def fake_numpy():
    """A stand-in for numpy's array(): enough to see the layer hand positions to it."""
    module = types.ModuleType("numpy")

    class Array(list):
        pass

    def array(values, dtype=None):
        assert dtype is float
        return Array(values)

    module.array, module.Array = array, Array
    return module


def test_positions_come_back_as_lists_or_numpy_arrays(fake, monkeypatch):
    fake.reply(0x2F07, 0x2F08, {"pos": JOINTS})
    with Robot("127.0.0.1", fake.port) as r:
        position = r.get_current_position(0)
        assert type(position) is list and position == JOINTS
    numpy = fake_numpy()
    monkeypatch.setitem(sys.modules, "numpy", numpy)
    with Robot("127.0.0.1", fake.port, numpy=True) as r:
        position = r.get_current_position(0)
        assert type(position) is numpy.Array and position == JOINTS
    monkeypatch.setitem(sys.modules, "numpy", None)  # not installed
    with pytest.raises(ImportError):
        Robot("127.0.0.1", fake.port, numpy=True)
    assert fake.wait_for_connections(2) and not fake.wait_for_connections(3)


def test_positions_as_real_numpy_arrays(fake):
    numpy = pytest.importorskip("numpy")
    fake.reply(0x2F07, 0x2F08, {"pos": JOINTS})
    with Robot("127.0.0.1", fake.port, numpy=True) as r:
        position = r.get_current_position(0)
        assert isinstance(position, numpy.ndarray) and position.tolist() == JOINTS
        r.movej(target=numpy.array(JOINTS))
        r.movej(target=position + 1)


def test_state_reads_each_value_with_one_request(fake):
    answers = {0x2F07: (0x2F08, {"pos": JOINTS}), 0x2002: (0x2003, {"state": 3}), 0x2102: (0x2103, {"mode": 2}),
               0x2602: (0x2603, {"speed": 40}), 0x3D02: (0x3D03, {"status": 1}),
               0x3A04: (0x3A05, {"openedJobName": "WELD"}), 0x3503: (0x3504, {"num": 12})}
    for code, (reply, message) in answers.items():
        fake.reply(code, reply, message)
    with Robot("127.0.0.1", fake.port, robot=2) as r:
        state = r.state()
    assert (state.joints, state.pose, state.servo, state.mode, state.speed, state.running, state.job, state.line) == \
        (JOINTS, JOINTS, 3, 2, 40, 1, "WELD", 12)
    requests = {code: [json.loads(p) for p in fake.received(code)] for code in answers}
    assert requests.pop(0x2F07) == [{"coord": 0, "robot": 2}, {"coord": layer.POSE_COORD, "robot": 2}]
    assert all(sent == [{"robot": 2}] for sent in requests.values()), requests
    with pytest.raises(AttributeError):
        state.speed = 10  # a snapshot


def test_a_robot_nobody_closes_closes_its_connection_when_collected():
    with socket.create_server(("127.0.0.1", 0)) as server:
        server.settimeout(DEADLINE)
        r = Robot("127.0.0.1", server.getsockname()[1])
        peer, _ = server.accept()
        # A callable that refers back to its Robot does not keep it alive.
        r.on_frame(lambda code, text: r.handle)
        handle = r.handle
        del r
        gc.collect()
        peer.settimeout(DEADLINE)
        assert peer.recv(1) == b""  # the controller sees the connection close
        peer.close()
    assert qor_host.get_connection_status(handle) == qor_host.DISCONNECT


def test_a_robot_still_open_at_interpreter_exit_closes_its_connection(fake):
    child = textwrap.dedent("""
        import atexit, sys
        import qor_host
        from qor_host.robot import Robot
        # Registered before the Robot, so it runs after the Robot's own exit handler.
        atexit.register(lambda: print("status at exit", qor_host.get_connection_status(robot.handle)))
        robot = Robot("127.0.0.1", sys.argv[1])
        print("status", robot.get_connection_status())
    """)
    done = subprocess.run([sys.executable, "-c", child, fake.port], capture_output=True, text=True, timeout=60)
    assert (done.returncode, done.stdout, done.stderr) == (0, "status 0\nstatus at exit -2\n", "")


def test_closing_releases_the_callables_registered_through_the_robot(fake):
    class Callable:
        def __call__(self, *args):
            pass

    frames, errors, changes = Callable(), Callable(), Callable()
    gone = [weakref.ref(frames), weakref.ref(errors), weakref.ref(changes)]
    r = Robot("127.0.0.1", fake.port)
    r.on_frame(frames)
    r.on_error(errors)
    r.on_connection_change(changes)
    del frames, errors, changes
    gc.collect()
    assert all(ref() is not None for ref in gone)  # kept while the Robot is open
    r.close()
    gc.collect()
    assert all(ref() is None for ref in gone)
    r.close()  # again: nothing
