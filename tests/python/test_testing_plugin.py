"""The pytest plugin qor_host.testing as a user meets it: a test project of its own, in a
directory outside the source tree, run by pytest with the plugin, using the qor_sim and robot
fixtures, their markers, a fault switched on in the middle of a test, and the simulator's
output in the report of a failed test. Also qor_host.simulator on its own: the fault switches
by name, a command run with a simulator (what qor_add_sim_test runs), and None refused."""

import os
import re
import subprocess
import sys
import textwrap

import pytest

from qor_host import simulator
from qor_host.simulator import SimulatorError

USER_TESTS = '''
import time

import pytest
from qor_host.robot import RobotState, Timeout


def test_the_robot_is_connected_to_the_simulator(robot, qor_sim):
    assert robot.get_servo_state() == 1
    assert (robot.host, str(robot.port)) == (qor_sim.host, qor_sim.port)
    assert isinstance(robot.state(), RobotState)


@pytest.mark.qor_sim("--robots", "2")
@pytest.mark.qor_robot(robot=2, timeout=0.5)
def test_markers_reach_the_fixtures(robot, qor_sim):
    assert robot.robot == 2 and "--robots" in qor_sim.command
    robot.get_servo_state()


@pytest.mark.qor_robot(timeout=0.5)
def test_a_fault_switched_on_mid_test(robot, qor_sim):
    robot.get_speed()
    with qor_sim.faults({"silent-code": [0x2602]}):
        assert qor_sim.get()["silent-code"] == [0x2602]
        with pytest.raises(Timeout):
            robot.get_speed()
    assert qor_sim.get()["silent-code"] == []
    time.sleep(1.1)  # the unanswered request's reply is owed for 1 s after it gave up
    robot.get_speed()


def test_a_failure_shows_what_the_simulator_printed(qor_sim):
    assert False, "failed on purpose"
'''


def run_user_project(tmp_path, *options):
    project = tmp_path / "cell_tests"
    project.mkdir(parents=True)
    (project / "test_cell.py").write_text(USER_TESTS)
    environment = dict(os.environ)
    done = subprocess.run([sys.executable, "-m", "pytest", "-p", "no:cacheprovider", "-p", "qor_host.testing",
                           "-rA", *options, str(project)],
                          cwd=str(tmp_path), capture_output=True, text=True, env=environment, timeout=240)
    return done.stdout + done.stderr


def outcome(output, name):
    """PASSED, FAILED or ERROR from the short summary (a skip names no test there: None)."""
    found = re.search(r"^(PASSED|FAILED|ERROR) \S*%s\b" % name, output, re.M)
    return found.group(1) if found else None


def test_a_users_test_project_runs_with_the_fixtures(tmp_path):
    if simulator.find_executable() is None:
        pytest.skip("no qor-sim")
    output = run_user_project(tmp_path)
    assert outcome(output, "test_the_robot_is_connected_to_the_simulator") == "PASSED", output
    assert outcome(output, "test_markers_reach_the_fixtures") == "PASSED", output
    assert outcome(output, "test_a_failure_shows_what_the_simulator_printed") == "FAILED", output
    assert re.search(r"qor-sim \(127\.0\.0\.1:\d+, call\)", output) and "qor-sim listening on" in output, output
    fault = outcome(output, "test_a_fault_switched_on_mid_test")
    if simulator.has_control_port(simulator.find_executable()):
        assert fault == "PASSED", output
    else:
        assert fault is None and "announced no control port" in output, output


def test_without_a_simulator_the_fixtures_skip_and_a_missing_one_named_is_an_error(tmp_path, monkeypatch):
    monkeypatch.delenv("QOR_SIM", raising=False)
    monkeypatch.setenv("PATH", os.path.dirname(sys.executable))
    if simulator.find_executable() is not None:
        pytest.skip("a qor-sim is installed beside the interpreter")
    output = run_user_project(tmp_path)
    assert "4 skipped" in output and "no qor-sim" in output, output
    missing = tmp_path / "no-such-qor-sim"
    output = run_user_project(tmp_path / "again", "--qor-sim", str(missing))
    assert "4 error" in output and "cannot run %s" % missing in output, output


@pytest.fixture
def control_sim(qor_sim):
    if qor_sim.control_port is None:
        pytest.skip("this qor-sim has no --control: its fault switches cannot change while it runs")
    return qor_sim


def test_fault_switches_by_name_and_back(control_sim):
    before = control_sim.get()
    with control_sim.faults(reply_delay_ms=300, mute=True, refuse_code=[0x2002, 0x2003]):
        now = control_sim.get()
        assert (now["reply-delay-ms"], now["mute"], now["refuse-code"]) == (300, True, [0x2002, 0x2003])
    assert control_sim.get() == before
    with pytest.raises(SimulatorError, match="refused 'set reply-delay-ms -5'"):
        control_sim.set("reply-delay-ms", -5)


def test_none_and_malformed_names_are_refused_before_anything_is_sent(qor_sim):
    for name, value in ((None, 1), ("reply delay", 1), ("reply-delay-ms", None), ("", 3)):
        with pytest.raises(ValueError):
            qor_sim.set(name, value)
    for line in (None, "get\nreset"):
        with pytest.raises(ValueError):
            qor_sim.control(line)


def test_a_command_runs_with_a_simulator_and_its_address_in_the_environment(tmp_path):
    if simulator.find_executable() is None:
        pytest.skip("no qor-sim")
    script = tmp_path / "client.py"
    script.write_text(textwrap.dedent('''
        import os, sys
        import qor_host
        handle = qor_host.connect_robot(os.environ["QOR_SIM_HOST"], os.environ["QOR_SIM_PORT"])
        sys.exit(0 if qor_host.get_servo_state(handle) == [0, 1] else 3)
    '''))
    run = [sys.executable, simulator.__file__]
    assert subprocess.run(run + ["--", sys.executable, str(script)], timeout=60).returncode == 0
    failed = subprocess.run(run + ["--", sys.executable, "-c", "import sys; sys.exit(4)"],
                            capture_output=True, text=True, timeout=60)
    assert failed.returncode == 4 and "qor-sim listening on" in failed.stderr
    assert subprocess.run(run, capture_output=True, timeout=60).returncode == 2  # no command
    missing = run[:1] + [run[1], "--qor-sim", str(tmp_path / "none")] + ["--", sys.executable, "-c", ""]
    assert subprocess.run(missing, capture_output=True, timeout=60).returncode == 2


@pytest.mark.parametrize("answer", ["not json", "[1, 2]", "error unknown command", "[" * 100000 + "]" * 100000],
                         ids=["text", "list", "refusal", "nested"])
def test_a_malformed_or_deeply_nested_switch_list_is_an_error(qor_sim, monkeypatch, answer):
    monkeypatch.setattr(qor_sim, "control", lambda line: answer)
    with pytest.raises(SimulatorError, match="answered 'get'"):
        qor_sim.get()
