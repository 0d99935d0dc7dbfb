"""The pytest plugin of qor_host: qor-sim as a fixture for the tests of your own cell programs.

Installed with pip, the package registers it with pytest (entry point pytest11), and its
fixtures are there in every test. From a build or install tree without pip, load it with
`pytest -p qor_host.testing` or `pytest_plugins = ["qor_host.testing"]` in a top conftest.py.

    from qor_host.robot import Timeout

    def test_the_cell_goes_home(robot):
        robot.set_servo_poweron()
        robot.movej(target=[10, 0, 90, 0, -90, 0, 0], wait=True)
        assert robot.state().joints[0] == 10

    def test_a_slow_controller_is_a_timeout(robot, qor_sim):
        with qor_sim.faults({"reply-delay-ms": 1500}):    # switched on while it runs
            with pytest.raises(Timeout):
                robot.get_speed()

Fixtures:
  qor_sim          a qor-sim started for the test (qor_host.simulator.QorSim): services on
                   ports of the system's choice (host, port, servo_port, file_port,
                   control_port), its own job and file directories, stopped after the test;
                   set(), get() and faults() change its fault switches while it runs
  qor_sim_factory  starts further simulators: qor_sim_factory("--robots", "2", trace=True)
                   with the options of QorSim.start; each is stopped after the test
  robot            a qor_host.robot.Robot connected to qor_sim, closed after the test
  qor_sim_executable  the path of the qor-sim that is run

Markers:
  @pytest.mark.qor_sim(*arguments, **options)  command-line arguments and QorSim.start
                                               options of the qor_sim fixture
  @pytest.mark.qor_robot(**options)            Robot options of the robot fixture (timeout,
                                               default 2.0 s; robot; numpy)

qor-sim is the one given with --qor-sim PATH, else the environment variable QOR_SIM, else the
one installed with the package, else qor-sim on PATH; without one, tests that use these
fixtures are skipped. A test that changes a fault switch is skipped when the simulator has no
control port. When a test fails, what the simulator printed is shown in its report (section
"qor-sim"), and a simulator that ends with an error fails the test that used it.
"""

from typing import Any, Callable, Dict, Iterator, List, NoReturn

import pytest

from qor_host import simulator as _simulator
from qor_host.simulator import QorSim, SimulatorError  # noqa: F401  for the users of the fixtures

_SIMULATORS = pytest.StashKey[List[QorSim]]() if hasattr(pytest, "StashKey") else None
# Shown with a failed test's report: this many of the last lines.
REPORTED_LINES = 400


class _FixtureSim(QorSim):
    """A QorSim of a fixture: a test that needs its control port is skipped without one."""

    def _no_control(self) -> "NoReturn":
        pytest.skip("this qor-sim announced no control port (%s): the test changes fault switches "
                    "while it runs" % self.command[0])


def pytest_addoption(parser: Any) -> None:
    group = parser.getgroup("qor_host", "qor_host: the qor-sim fixtures")
    group.addoption("--qor-sim", dest="qor_sim", default=None, metavar="PATH",
                    help="the qor-sim executable of the qor_sim fixtures (default: QOR_SIM, the "
                         "package's own, qor-sim on PATH)")


def pytest_configure(config: Any) -> None:
    config.addinivalue_line("markers", "qor_sim(*arguments, **options): qor-sim command-line arguments "
                                       "and QorSim.start options of the qor_sim fixture")
    config.addinivalue_line("markers", "qor_robot(**options): Robot options of the robot fixture")


def _simulators(item: Any) -> List[QorSim]:
    if _SIMULATORS is not None:
        return item.stash.setdefault(_SIMULATORS, [])
    if not hasattr(item, "_qor_simulators"):
        item._qor_simulators = []
    return item._qor_simulators


@pytest.hookimpl(hookwrapper=True)
def pytest_runtest_makereport(item: Any, call: Any) -> Iterator[None]:
    outcome = yield
    report = outcome.get_result()
    if report.failed:
        for number, sim in enumerate(_simulators(item), 1):
            lines = list(sim.output)[-REPORTED_LINES:]
            title = "qor-sim" if number == 1 else "qor-sim %d" % number
            report.sections.append(("%s (%s, %s)" % (title, sim.address, report.when),
                                    "".join(lines) or "(no output)\n"))


@pytest.fixture(scope="session")
def qor_sim_executable(request: Any) -> str:
    """The qor-sim the fixtures run; the tests that need it are skipped without one."""
    found = _simulator.find_executable(request.config.getoption("qor_sim"))
    if not found:
        pytest.skip("no qor-sim: pass --qor-sim PATH, set QOR_SIM, or put qor-sim on PATH")
    return found


@pytest.fixture
def qor_sim_factory(request: Any, qor_sim_executable: str) -> Iterator[Callable[..., QorSim]]:
    """Starts simulators for the test, with QorSim.start's arguments; stops them after it."""
    started = _simulators(request.node)

    def start(*arguments: Any, **options: Any) -> QorSim:
        options.setdefault("executable", qor_sim_executable)
        sim = _FixtureSim.start(*arguments, **options)
        started.append(sim)
        return sim

    yield start
    failures = []
    for sim in started:
        try:
            status = sim.stop()
        except SimulatorError as error:
            failures.append(str(error))
            continue
        if not sim.killed and _simulator.CLEAN_STOP_SHOWS and status != 0:
            failures.append("qor-sim at %s ended with status %s" % (sim.address, status))
    if failures:
        pytest.fail("; ".join(failures) + "\n" + "".join(list(started[-1].output)[-REPORTED_LINES:]), pytrace=False)


@pytest.fixture
def qor_sim(request: Any, qor_sim_factory: Callable[..., QorSim]) -> QorSim:
    """A qor-sim for this test, on ports of the system's choice."""
    marker = request.node.get_closest_marker("qor_sim")
    arguments, options = (marker.args, dict(marker.kwargs)) if marker else ((), {})
    return qor_sim_factory(*arguments, **options)


@pytest.fixture
def robot(request: Any, qor_sim: QorSim) -> Iterator[Any]:
    """A qor_host.robot.Robot connected to qor_sim; closed after the test."""
    from qor_host.robot import Robot

    marker = request.node.get_closest_marker("qor_robot")
    options: Dict[str, Any] = {"timeout": 2.0}
    options.update(marker.kwargs if marker else {})
    with Robot(qor_sim.host, qor_sim.port, **options) as connected:
        yield connected
