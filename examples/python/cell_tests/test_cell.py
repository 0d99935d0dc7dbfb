"""Tests of a cell program against qor-sim, with the fixtures of qor_host's pytest plugin
(installed with the package; `pytest -p qor_host.testing` from a build tree):

    python3 -m pytest examples/python/cell_tests

Each test gets a qor-sim of its own on free ports (`qor_sim`) and a Robot connected to it
(`robot`); without a qor-sim the tests are skipped.
"""

import time

import pytest

from qor_host.robot import Robot, Timeout
from qor_host.simulator import QorSim

HOME = [0.0, 0.0, 90.0, 0.0, -90.0, 0.0, 0.0]


def pick(robot: Robot) -> None:
    """The cell program under test: power on, move over the part, come back."""
    robot.set_servo_poweron()
    robot.movej(target=[10, 0, 90, 0, -90, 0, 0], velocity=50, wait=True)
    robot.movej(target=HOME, velocity=50, wait=True)


def test_the_cell_comes_back_home(robot: Robot) -> None:
    pick(robot)
    state = robot.state()
    assert list(state.joints) == pytest.approx(HOME, abs=1e-3)
    assert state.running == 0


@pytest.mark.qor_robot(timeout=0.5)
def test_a_controller_that_stops_answering_is_a_timeout(robot: Robot, qor_sim: QorSim) -> None:
    robot.get_speed()
    # Switched on while the simulator runs (skipped when its qor-sim has no control port).
    with qor_sim.faults({"silent-code": [0x2602]}):
        with pytest.raises(Timeout):
            robot.get_speed()
    # The request left unanswered is owed for a while (as long again as it waited, at least
    # 1 s): a reply coming meanwhile could be that one's, so the library drops it and a query
    # sent now would time out too. Give the owed reply its time first.
    time.sleep(1.1)
    robot.get_speed()
