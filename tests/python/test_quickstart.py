"""The Python quickstart example, run as a program against the fake controller."""

import json
import pathlib
import socket
import subprocess
import sys
import threading

QUICKSTART = pathlib.Path(__file__).resolve().parents[2] / "examples" / "python" / "quickstart.py"


def model_servo_power(fake):
    """Lets the fake answer servo state queries and switch servo power like a controller:
    state 1 when powered off, 3 when powered on."""
    lock = threading.Lock()
    servo = {"state": 1}

    def switch(payload):
        deadman = json.loads(payload)["deadman"]
        with lock:
            servo["state"] = 3 if deadman else 1
        return [(0x2303, {"deadman": deadman})]

    def state(payload):
        with lock:
            return [(0x2003, {"state": servo["state"]})]

    fake.always(0x2301, switch)
    fake.always(0x2002, state)


def run_quickstart(*args):
    return subprocess.run([sys.executable, str(QUICKSTART), *args], capture_output=True, text=True, timeout=90)


def test_quickstart_switches_servo_power_on_and_off(fake):
    model_servo_power(fake)
    done = run_quickstart("127.0.0.1", fake.port)
    assert done.returncode == 0, done.stdout + done.stderr
    lines = done.stdout.splitlines()
    assert lines[:2] == ["qor_host 2.0.4-20250312-c24a7bb", f"connected to 127.0.0.1:{fake.port} as handle 1"]
    results = [line.split() for line in lines[2:] if not line.startswith(" ")]
    assert results == [
        ["get_servo_state", "0", "SUCCESS"],
        ["set_servo_poweron", "0", "SUCCESS"],
        ["get_servo_state", "0", "SUCCESS"],
        ["set_servo_poweroff", "0", "SUCCESS"],
        ["get_connection_status", "0", "SUCCESS"],
        ["disconnect_robot", "0", "SUCCESS"],
    ]
    assert [line.strip() for line in lines if line.startswith(" ")] == ["servo state: 1", "servo state: 3"]
    assert [json.loads(payload) for payload in fake.received(0x2301)] == [{"deadman": 1}, {"deadman": 0}]


def test_quickstart_reports_a_failed_connection():
    with socket.socket() as unused:  # bound but not listening: connections are refused
        unused.bind(("127.0.0.1", 0))
        port = str(unused.getsockname()[1])
        done = run_quickstart("127.0.0.1", port)
    assert done.returncode == 1
    assert done.stdout.splitlines()[-1] == f"could not connect to 127.0.0.1:{port}"
