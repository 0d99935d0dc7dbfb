"""End to end against a qor-sim that prints a line for every frame: its output is read while the
test runs, so however much it prints, it keeps answering."""

import os

import pytest

import qor_host
from conftest import Simulator

# Two trace lines per query: far more than a pipe holds unread.
QUERIES = 2000


def test_chatty_simulator_keeps_answering():
    executable = os.environ.get("QOR_SIM")
    if not executable:
        pytest.skip("QOR_SIM does not name the qor-sim executable")
    sim = Simulator(executable, "--trace")
    handle = qor_host.connect_robot("127.0.0.1", sim.port)
    try:
        assert handle > 0
        for query in range(QUERIES):
            result = qor_host.get_servo_state(handle, 0)
            assert result[0] == qor_host.SUCCESS, f"query {query} of {QUERIES}: {result}"
    finally:
        qor_host.disconnect_robot(handle)
        status = sim.stop()
    assert status == 0
    assert any(" recv " in line for line in sim.output)
