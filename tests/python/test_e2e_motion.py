"""End to end against qor-sim: servo power, moves watched until they arrive, a tool frame, a
global position and a global variable written and read back, and the quickstart example."""

import pathlib
import subprocess
import sys
import time

import qor_host

HOME = [0.0, 0.0, 90.0, 0.0, -90.0, 0.0, 0.0]
QUICKSTART = pathlib.Path(__file__).resolve().parents[2] / "examples" / "python" / "quickstart.py"


def position(handle):
    values = qor_host.DoubleVector()
    assert qor_host.get_current_position(handle, 0, values) == qor_host.SUCCESS
    return list(values)


def running_state(handle):
    result, state = qor_host.get_robot_running_state(handle, -1)
    assert result == qor_host.SUCCESS
    return state


def move_and_watch(handle, move, command, target):
    """Sends the move; the running state reports it until the robot stands at `target`, and
    every position on the way lies between the start and the target."""
    start = position(handle)
    assert move(handle, command) == qor_host.SUCCESS
    assert running_state(handle) == 1
    deadline = time.monotonic() + 10
    while running_state(handle) != 0:
        assert time.monotonic() < deadline, "the robot did not arrive"
        for value, first, last in zip(position(handle), start, target):
            assert min(first, last) - 1e-6 <= value <= max(first, last) + 1e-6
        time.sleep(0.02)
    assert position(handle) == target


def move_command(target, velocity, coord=0):
    command = qor_host.MoveCmd()
    command.targetPosValue = qor_host.DoubleVector(target)
    command.velocity = velocity
    command.coord = coord
    return command


def test_joint_then_linear_move_arrive(sim_handle):
    assert qor_host.set_servo_poweron(sim_handle) == qor_host.SUCCESS
    assert qor_host.set_speed(sim_handle, 100) == qor_host.SUCCESS
    assert position(sim_handle) == HOME
    joint = [60.0, -15.0, 75.0, 0.0, -60.0, 10.0, 0.0]  # 100 units/s: about 0.6 s
    move_and_watch(sim_handle, qor_host.robot_movej, move_command(joint, 40), joint)
    linear = [20.0, 25.0, 75.0, 0.0, -60.0, 10.0, 0.0]  # 100 units/s: about 0.4 s
    move_and_watch(sim_handle, qor_host.robot_movel, move_command(linear, 100, coord=1), linear)

    assert qor_host.set_servo_poweroff(sim_handle) == qor_host.SUCCESS
    assert qor_host.get_servo_state(sim_handle, -1) == [qor_host.SUCCESS, 1]


def test_tool_frame_global_position_and_variable_read_back(sim_handle):
    tool = qor_host.ToolParam()
    tool.X, tool.Y, tool.Z, tool.A, tool.B, tool.C = 1.5, -2.5, 150.0, 0.1, 0.2, 0.3
    assert qor_host.set_tool_hand_param(sim_handle, 3, tool) == qor_host.SUCCESS
    read = qor_host.ToolParam()
    assert qor_host.get_tool_hand_param(sim_handle, 3, read) == qor_host.SUCCESS
    assert (read.X, read.Y, read.Z, read.A, read.B, read.C) == (1.5, -2.5, 150.0, 0.1, 0.2, 0.3)

    stored = [1, 1, 0, 3, 0, 0, 0, 350.0, -20.0, 410.0, 3.14, 0.0, 1.5, 0.0]
    assert qor_host.set_global_position(sim_handle, "GP0003", qor_host.DoubleVector(stored)) == qor_host.SUCCESS
    values = qor_host.DoubleVector()
    assert qor_host.get_global_position(sim_handle, "GP0003", values) == qor_host.SUCCESS
    assert list(values) == stored

    assert qor_host.set_global_variant(sim_handle, "GD003", 2.5) == qor_host.SUCCESS
    assert qor_host.get_global_variant(sim_handle, "GD003", 0.0) == [qor_host.SUCCESS, 2.5]
    assert qor_host.set_global_variant(sim_handle, "GI003", 7.9) == qor_host.SUCCESS
    assert qor_host.get_global_variant(sim_handle, "GI003", 0.0) == [qor_host.SUCCESS, 7.0]


def test_quickstart_moves_the_robot_and_runs_a_job(simulator):
    done = subprocess.run([sys.executable, str(QUICKSTART), "127.0.0.1", simulator.port],
                          capture_output=True, text=True, timeout=60)
    assert done.returncode == 0, done.stdout + done.stderr
    lines = done.stdout.splitlines()
    assert [line.split()[0] for line in lines[2:] if not line.startswith(" ")] == [
        "get_servo_state", "set_servo_poweron", "get_servo_state", "get_current_position", "robot_movej",
        "get_robot_running_state", "get_current_position",
        "job_create", "job_insert_moveJ", "job_insert_timer_command", "job_get_command_total_lines", "job_run",
        "get_robot_running_state", "job_get_current_line", "get_current_position",
        "set_servo_poweroff", "get_connection_status", "disconnect_robot",
    ]
    details = [line.strip() for line in lines if line.startswith(" ")]
    assert details == [
        "servo state: 1", "servo state: 3",
        "position: 0.000 0.000 90.000 0.000 -90.000 0.000 0.000",
        "running state: 0",
        "position: 10.000 0.000 90.000 0.000 -90.000 0.000 0.000",
        "lines: 2",
        "running state: 0",
        "current line: 2",
        "position: 0.000 0.000 90.000 0.000 -90.000 0.000 0.000",
    ]
