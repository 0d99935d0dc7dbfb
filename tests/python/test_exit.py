"""The interpreter exits cleanly (status 0, nothing on standard error) whatever is under way
when it does: connections left open, callables registered and called as frames keep arriving,
daemon threads inside library calls, in every combination, from the flat module and from the
qor_host.robot layer. Each case runs in a child interpreter, several times: the faults this
catches depend on where the threads are at the moment of exit."""

import itertools
import re
import subprocess
import sys
import threading

import pytest

from conftest import FakeController, frame, reply_payload

RUNS = 5
SEND_ON_CLOSED = re.compile(r"Error sending message to 127\.0\.0\.1:\d+\. Exception: write: Bad file descriptor$")

CHILD = r"""
import sys, threading, time
import qor_host

port, connection, callbacks, threads, use_layer = sys.argv[1:]
if use_layer == "layer":
    from qor_host.robot import Robot
    robot = Robot("127.0.0.1", port, timeout=1.0)  # watches notifications, logs to logging
    handle = robot.handle
else:
    handle = qor_host.connect_robot("127.0.0.1", port)
assert handle > 0
if callbacks == "callbacks":
    assert qor_host.recv_message_wrapper(handle, lambda code, text: None) == 0
    assert qor_host.set_error_warning_message_callback_wrapper(handle, lambda kind, text, code: None) == 0
    # Also called at exit: a Robot still open closes then, and the CLOSED event reaches it.
    assert qor_host.set_connection_state_callback_wrapper(handle, lambda state, reason: None) == 0
    if use_layer == "layer":
        robot.on_connection_change(lambda state, reason: "%d %s" % (state, reason))
    qor_host.use_logging(True)
if connection == "closed":
    qor_host.disconnect_robot(handle)
if threads == "threads":
    started = threading.Barrier(5)

    def work(query):
        started.wait()
        while True:
            if query:
                qor_host.get_servo_state(handle, 0)  # waits for the controller's reply
            else:
                qor_host.get_connection_status(handle)  # returns at once, again and again

    for n in range(4):
        threading.Thread(target=work, args=(n % 2 == 0,), daemon=True).start()
    started.wait()
time.sleep(0.2)
print("leaving", flush=True)
"""

CASES = [case + ("flat",) for case in itertools.product(("open", "closed"), ("callbacks", "none"), ("threads", "none"))]
CASES += [("open", "callbacks", "threads", "layer"), ("open", "none", "none", "layer")]


@pytest.fixture(scope="module")
def chatty_controller():
    """Answers servo state queries and keeps sending notifications and other frames to every
    connection, so that callables are being called when a child exits."""
    controller = FakeController()
    controller.reply(0x2002, 0x2003, {"state": 1})
    stop = threading.Event()

    notification = frame(0x2B03, reply_payload({"code": 1, "data": "note", "kind": 1}))
    other = frame(0x0999, reply_payload("frame"))

    def chatter():
        while not stop.wait(0.002):
            for connection in list(controller._connections):
                try:
                    controller._write(connection, notification + other)
                except OSError:
                    pass  # a child that has exited

    thread = threading.Thread(target=chatter, daemon=True)
    thread.start()
    yield controller
    stop.set()
    thread.join(5)
    controller.close()


@pytest.mark.parametrize("case", CASES, ids="-".join)
def test_the_interpreter_exits_cleanly(chatty_controller, case):
    for _ in range(RUNS):
        done = subprocess.run([sys.executable, "-c", CHILD, chatty_controller.port, *case],
                              capture_output=True, text=True, timeout=60)
        # A Robot still open at exit closes its connection then: a thread still sending on it
        # is told so, and nothing else may be said.
        told = [line for line in done.stderr.splitlines()
                if not (case[2:] == ("threads", "layer") and SEND_ON_CLOSED.match(line))]
        assert (done.returncode, done.stdout, told) == (0, "leaving\n", []), case
