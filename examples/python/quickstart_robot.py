#!/usr/bin/env python3
"""Quickstart with the qor_host.robot layer: the same steps as quickstart.py (servo state, servo
power on, move axis 1 by 10 degrees and wait for the robot to arrive, write a small job program
and run it, servo power off), with a Robot object that raises an exception when an operation
fails and disconnects when the block ends.

    python3 quickstart_robot.py [ip] [port]        defaults: 127.0.0.1 9000

The qor_host package must be importable: in a build tree, first run
    . <build>/python/env.sh
"""

import logging
import sys

import qor_host
from qor_host.robot import QorError, Robot


def main(argv: list[str]) -> int:
    ip = argv[1] if len(argv) > 1 else "127.0.0.1"
    port = argv[2] if len(argv) > 2 else "9000"
    logging.basicConfig(level=logging.WARNING, format="%(name)s %(levelname)s: %(message)s")
    print(f"qor_host {qor_host.__version__}")
    try:
        with Robot(ip, port, timeout=2.0) as robot:
            print(f"connected to {ip}:{port}: servo state {robot.get_servo_state()}")
            robot.set_servo_poweron()
            print(f"servo state {robot.get_servo_state()}")

            position = robot.get_current_position(coord=0)
            robot.movej(target=[position[0] + 10.0] + position[1:], velocity=50, wait=True, wait_timeout=10.0)
            print("arrived at " + " ".join(f"{value:.3f}" for value in robot.state().joints))

            job = "QUICKSTART"
            try:
                robot.job_delete(job)  # the program of an earlier run, if there is one
            except QorError:
                pass
            robot.job_create(job)
            robot.job_insert_moveJ(1, target=position, velocity=50)
            robot.job_insert_timer_command(2, 0.2)
            print(f"job lines: {robot.job_get_command_total_lines()}")
            robot.job_run(job)
            robot.wait_until_still(timeout=10.0)
            print(f"job ended at line {robot.job_get_current_line()}")
            robot.set_servo_poweroff()
    except QorError as error:
        print(f"{error.operation} failed: {type(error).__name__} ({error.code})")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
