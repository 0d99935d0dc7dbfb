"""The library's C functions through ctypes, against qor-sim: what a caller in another language
sees when it loads the shared library directly."""

import ctypes
import os

import pytest


@pytest.fixture
def library():
    path = os.environ.get("QOR_HOST_LIBRARY")
    if not path:
        pytest.skip("QOR_HOST_LIBRARY does not name the shared library")
    lib = ctypes.CDLL(path)
    lib.connect_robot_c.argtypes = [ctypes.c_char_p, ctypes.c_char_p]
    lib.get_servo_state_c.argtypes = [ctypes.c_int, ctypes.POINTER(ctypes.c_int)]
    lib.get_current_position_c.argtypes = [ctypes.c_int, ctypes.c_int, ctypes.POINTER(ctypes.c_double)]
    return lib


def test_connect_and_read_the_servo_state(library, simulator):
    handle = library.connect_robot_c(b"127.0.0.1", simulator.port.encode())
    assert 1 <= handle <= 1000
    state = ctypes.c_int(-100)
    assert library.get_servo_state_c(handle, ctypes.byref(state)) == 0
    assert state.value == 1  # qor-sim starts ready, servo power off
    position = (ctypes.c_double * 7)()
    assert library.get_current_position_c(handle, 0, position) == 0
    assert list(position) == [0.0, 0.0, 90.0, 0.0, -90.0, 0.0, 0.0]


def test_null_pointers_are_refused(library):
    assert library.connect_robot_c(None, b"6001") == -3
    assert library.get_servo_state_c(999, None) == -3
