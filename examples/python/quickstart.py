#!/usr/bin/env python3
"""Quickstart: connect to a controller (or qor-sim), read the servo state, switch servo power on
and off, and disconnect, printing every result code by name.

    python3 quickstart.py [ip] [port]        defaults: 127.0.0.1 9000

The qor_host module must be importable: in a build tree, first run
    . <build>/python/env.sh
"""

import sys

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
    power_off = qor_host.set_servo_poweroff(handle)
    show("set_servo_poweroff", power_off)
    show("get_connection_status", qor_host.get_connection_status(handle))
    show("disconnect_robot", qor_host.disconnect_robot(handle))
    return 0 if power_on == qor_host.SUCCESS and power_off == qor_host.SUCCESS else 1


if __name__ == "__main__":
    sys.exit(main(sys.argv))
