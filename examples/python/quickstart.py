#!/usr/bin/env python3
"""Quickstart: connect to a controller (or qor-sim), read the servo state, switch servo power on,
move axis 1 by 10 degrees and wait for the robot to arrive, write a small job program on the
controller and run it, switch servo power off, and disconnect, printing every result code by
name.

    python3 quickstart.py [ip] [port]        defaults: 127.0.0.1 9000

The qor_host module must be importable: in a build tree, first run
    . <build>/python/env.sh
"""

import sys
import time

import qor_host

RESULT_NAMES = {
    getattr(qor_host, name): name
    for name in ("SUCCESS", "RECEIVE_FAILED", "DISCONNECT", "PARAM_ERR", "OPERATION_NOT_ALLOWED", "EXCEPTION")
}


def show(what, result):
    print(f"{what:<28} {result:3d} {RESULT_NAMES.get(result, 'OTHER')}")


def show_servo_state(handle, state):
    """Reads and prints the servo state; returns it (unchanged when the read failed)."""
    result, state = qor_host.get_servo_state(handle, state)
    show("get_servo_state", result)
    print(f"  servo state: {state}")
    return state


def show_position(handle):
    position = qor_host.DoubleVector()
    result = qor_host.get_current_position(handle, 0, position)
    show("get_current_position", result)
    print("  position: " + " ".join(f"{value:.3f}" for value in position))
    return result, position


def wait_until_still(handle):
    """Polls the running state until the robot stands still (0), for at most 10 seconds."""
    deadline = time.monotonic() + 10
    while True:
        result, state = qor_host.get_robot_running_state(handle, -1)
        if result != qor_host.SUCCESS or state == 0 or time.monotonic() > deadline:
            break
        time.sleep(0.05)
    show("get_robot_running_state", result)
    print(f"  running state: {state}")
    return result == qor_host.SUCCESS and state == 0


def move_and_wait(handle):
    """Moves axis 1 by 10 degrees from where it stands and waits until the robot arrived."""
    result, position = show_position(handle)
    if result != qor_host.SUCCESS:
        return False
    command = qor_host.MoveCmd()
    target = list(position)
    target[0] += 10.0
    command.targetPosValue = target  # any sequence of numbers
    command.velocity = 50  # percent of the joint speed
    result = qor_host.robot_movej(handle, command)
    show("robot_movej", result)
    if result != qor_host.SUCCESS or not wait_until_still(handle):
        return False
    return show_position(handle)[0] == qor_host.SUCCESS


def run_job(handle):
    """Writes a job program of two lines (a joint move of axis 1 back by 10 degrees, a timer of
    0.2 s) on the controller, reads back how many lines it has, runs it and waits for its end."""
    job = "QUICKSTART"
    qor_host.job_delete(handle, job)  # the program of an earlier run, if there is one
    show("job_create", qor_host.job_create(handle, job))
    position = qor_host.DoubleVector()
    if qor_host.get_current_position(handle, 0, position) != qor_host.SUCCESS:
        return False
    command = qor_host.MoveCmd()
    target = list(position)
    target[0] -= 10.0
    command.targetPosValue = target  # any sequence of numbers
    command.velocity = 50
    show("job_insert_moveJ", qor_host.job_insert_moveJ(handle, 1, command))
    show("job_insert_timer_command", qor_host.job_insert_timer_command(handle, 2, 0.2))
    result, lines = qor_host.job_get_command_total_lines(handle, 0)
    show("job_get_command_total_lines", result)
    print(f"  lines: {lines}")
    result = qor_host.job_run(handle, job)
    show("job_run", result)
    if result != qor_host.SUCCESS or not wait_until_still(handle):
        return False
    result, line = qor_host.job_get_current_line(handle, 0)
    show("job_get_current_line", result)
    print(f"  current line: {line}")
    return lines == 2 and show_position(handle)[0] == qor_host.SUCCESS


def main(argv):
    ip = argv[1] if len(argv) > 1 else "127.0.0.1"
    port = argv[2] if len(argv) > 2 else "9000"

    print(f"qor_host {qor_host.get_library_version()}")
    handle = qor_host.connect_robot(ip, port)
    if handle < 0:
        print(f"could not connect to {ip}:{port}")
        return 1
    print(f"connected to {ip}:{port} as handle {handle}")

    state = show_servo_state(handle, -1)
    power_on = qor_host.set_servo_poweron(handle)
    show("set_servo_poweron", power_on)
    show_servo_state(handle, state)
    arrived = power_on == qor_host.SUCCESS and move_and_wait(handle) and run_job(handle)
    power_off = qor_host.set_servo_poweroff(handle)
    show("set_servo_poweroff", power_off)
    show("get_connection_status", qor_host.get_connection_status(handle))
    show("disconnect_robot", qor_host.disconnect_robot(handle))
    return 0 if arrived and power_off == qor_host.SUCCESS else 1


if __name__ == "__main__":
    sys.exit(main(sys.argv))
