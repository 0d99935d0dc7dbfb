#!/usr/bin/env python3
"""A tour of the whole library against one controller (or qor-sim): connection, callbacks and
timeouts, robot state, direct motion, a few seconds of servo targets streamed over the 7000
service, digital and analog IO, a job program, the host motion queue, a process package
setting written and read back, job files uploaded and downloaded, logs, and a full backup.

Every call is printed with its result code by name; a table at the end gives per family the
number of operations, the result and the time taken. The exit status is 1 when any step
failed, so that a script (or CI) running the tour notices.

    python3 tour.py [ip] [port]        defaults: 127.0.0.1 9000

The controller needs all three services on `ip`: commands on `port`, servo streaming on 7000
and files on 5000, e.g.

    qor-sim --listen 127.0.0.1:9000 --servo-port 7000 --file-port 5000

The tour moves the robot: run it against a simulator, or a real robot with nobody near it.
The qor_host module must be importable (in a build tree: . <build>/python/env.sh).
"""

import math
import os
import pathlib
import sys
import tempfile
import threading
import time

import qor_host

RESULT_NAMES = {
    getattr(qor_host, name): name
    for name in ("SUCCESS", "RECEIVE_FAILED", "DISCONNECT", "PARAM_ERR", "OPERATION_NOT_ALLOWED", "EXCEPTION")
}
HOME = [0.0, 0.0, 90.0, 0.0, -90.0, 0.0, 0.0]  # where go-home leaves the simulated robot
WAIT_SECONDS = 15  # longest wait for the robot to stand still


class StepFailed(Exception):
    """A call returned another result than expected, or a value read back was wrong."""


class Family:
    """One row of the summary: the operations called for a family, and how it went."""

    def __init__(self, name):
        self.name = name
        self.operations = 0
        self.failure = None
        self.seconds = 0.0


class Tour:
    def __init__(self, ip, port):
        self.ip = ip
        self.port = port
        self.handle = -1
        self.stream = -1
        self.families = []
        self.family = None
        self.notes = []  # (kind, data, code) of the controller's notifications
        self.frames = 0  # frames seen by the raw receive callback
        self.lock = threading.Lock()  # the callbacks run on the connection's I/O thread

    # --- calling and checking -------------------------------------------------------------

    def call(self, name, *args, expect=qor_host.SUCCESS, quiet=False):
        """Calls qor_host.<name>(*args), prints the result code (unless `quiet` and as
        expected) and returns the outputs (the values after the code when the function fills
        output parameters, else None). Raises StepFailed when the code is not `expect`."""
        result = getattr(qor_host, name)(*args)
        rc, outputs = (result[0], result[1:]) if isinstance(result, list) else (result, None)
        if outputs is not None and len(outputs) == 1:
            outputs = outputs[0]
        self.family.operations += 1
        if not quiet or rc != expect:
            self.show(name, rc, expect)
        if rc != expect:
            raise StepFailed(f"{name} returned {rc}, expected {expect}")
        return outputs

    def call_each(self, name, arg_lists):
        """Calls qor_host.<name> once per argument list, expecting SUCCESS; prints one line."""
        for args in arg_lists:
            self.call(name, *args, quiet=True)
        self.show(f"{name} x{len(arg_lists)}", qor_host.SUCCESS, qor_host.SUCCESS)

    @staticmethod
    def show(what, rc, expect):
        mark = "ok" if rc == expect else "FAILED"
        print(f"    {what:<46} {rc:3d} {RESULT_NAMES.get(rc, 'OTHER'):<22} {mark}")

    @staticmethod
    def check(condition, what):
        if not condition:
            raise StepFailed(what)
        print(f"    check: {what}")

    def position(self, quiet=False):
        values = qor_host.DoubleVector()
        self.call("get_current_position", self.handle, 0, values, quiet=quiet)
        return list(values)

    def wait_until_still(self):
        """Polls the running state (0 idle, 1 moving) until the robot stands still."""
        deadline = time.monotonic() + WAIT_SECONDS
        while True:
            rc, state = qor_host.get_robot_running_state(self.handle, -1)
            if rc != qor_host.SUCCESS:
                raise StepFailed(f"get_robot_running_state returned {rc}")
            if state == 0:
                break
            if time.monotonic() > deadline:
                raise StepFailed(f"the robot still moves after {WAIT_SECONDS} s")
            time.sleep(0.05)
        self.family.operations += 1
        self.show("get_robot_running_state (polled until 0)", qor_host.SUCCESS, qor_host.SUCCESS)

    @staticmethod
    def move(target, velocity=50):
        command = qor_host.MoveCmd()
        command.targetPosValue = target  # any sequence of numbers
        command.velocity = velocity  # percent of the joint speed for joint moves
        return command

    # --- the families ---------------------------------------------------------------------

    def connection(self):
        print(f"    library version {qor_host.get_library_version()}")
        defaults = qor_host.Timeouts()
        self.call("get_default_timeouts", defaults)
        print(f"    default waits: reply {defaults.replyMs} ms, send {defaults.sendMs} ms")
        self.handle = qor_host.connect_robot(self.ip, self.port)
        self.family.operations += 1
        print(f"    connect_robot({self.ip!r}, {self.port!r}) -> handle {self.handle}")
        self.check(self.handle > 0, "a handle from 1 to 1000")
        self.call("get_connection_status", self.handle)
        # A connection's own waits: replies within 2 s instead of the default 1 s.
        timeouts = qor_host.Timeouts()
        self.call("get_timeouts", self.handle, timeouts)
        timeouts.replyMs = 2000
        self.call("set_timeouts", self.handle, timeouts)
        # Python callables as callbacks: they run on the connection's I/O thread.
        self.call("set_error_warning_message_callback_wrapper", self.handle, self.on_notification)
        self.call("recv_message_wrapper", self.handle, self.on_frame)

    def on_notification(self, kind, data, code):
        with self.lock:
            self.notes.append((kind, data, code))

    def on_frame(self, code, text):
        with self.lock:
            self.frames += 1

    def state(self):
        self.call("clear_error", self.handle)  # a left-over error would keep servo power off
        servo = self.call("get_servo_state", self.handle, -1)
        print(f"    servo state {servo} (0 stopped, 1 ready, 2 error, 3 running)")
        self.call("set_servo_poweron", self.handle)
        self.check(self.call("get_servo_state", self.handle, -1) == 3, "servo state 3 with power on")
        self.call("set_speed", self.handle, 100)
        self.check(self.call("get_speed", self.handle, 0) == 100, "speed 100 read back")
        print(f"    mode {self.call('get_current_mode', self.handle, -1)}, "
              f"coordinate system {self.call('get_current_coord', self.handle, -1)}, "
              f"robot type {self.call('get_robot_type', self.handle, -1)}")
        print("    position " + " ".join(f"{v:.2f}" for v in self.position()))

    def motion(self):
        self.call("robot_go_home", self.handle)
        self.wait_until_still()
        self.check(self.position() == HOME, "the robot is home")
        target = list(HOME)
        target[0] = 30.0
        self.call("robot_movej", self.handle, self.move(target))
        self.wait_until_still()
        self.check(self.position() == target, "axis 1 arrived at 30 degrees")
        target[1] = 15.0
        self.call("robot_movel", self.handle, self.move(target, velocity=200))
        self.wait_until_still()
        self.check(self.position() == target, "axis 2 arrived at 15 (linear move)")

    def streaming(self):
        """Three seconds of servo targets on the 7000 service: axis 1 swings along a sine,
        sent in three batches of ten targets, each before the robot needs it."""
        self.stream = qor_host.connect_robot(self.ip, "7000")
        self.family.operations += 1
        print(f"    connect_robot({self.ip!r}, '7000') -> handle {self.stream}")
        self.check(self.stream > 0, "a streaming connection")
        start = self.position()
        times = [0.1 * (i + 1) for i in range(30)]
        rows = [[start[0] + 20.0 * math.sin(math.pi * t / 1.5)] + start[1:] for t in times]
        began = time.monotonic()
        for batch in range(3):
            para = qor_host.ServoMovePara()
            para.clearBuffer = batch == 0  # the first batch starts the stream from where the robot stands
            para.pos = rows[batch * 10:(batch + 1) * 10]
            para.timeStamp = times[batch * 10:(batch + 1) * 10]
            self.call("servo_move", self.stream, para)
            # Watch the robot follow until the next batch is due, half a second before it is needed.
            while time.monotonic() - began < batch + 0.5:
                print(f"      t={time.monotonic() - began:4.2f} s  axis 1 at {self.position(quiet=True)[0]:7.2f}")
                time.sleep(0.25)
        self.wait_until_still()
        end = self.position()
        self.check(abs(end[0] - rows[-1][0]) < 1e-6, f"axis 1 ended on the last target ({rows[-1][0]:.2f})")
        self.call("disconnect_robot", self.stream)
        self.stream = -1

    def io(self):
        self.call("set_digital_output", self.handle, 3, 1)
        outputs = qor_host.IntVector()
        self.call("get_digital_output", self.handle, outputs)
        self.check(outputs[2] == 1, "digital output 3 reads 1")
        self.call("set_digital_output", self.handle, 3, 0)
        self.call("set_analog_output", self.handle, 2, 4.5)
        analog = qor_host.DoubleVector()
        self.call("get_analog_output", self.handle, analog)
        self.check(analog[1] == 4.5, "analog output 2 reads 4.5")
        self.call("set_force_digital_input", self.handle, 6, 1, 1)
        inputs = qor_host.IntVector()
        self.call("get_digital_input", self.handle, inputs)
        self.check(inputs[5] == 1, "forced digital input 6 reads 1")
        self.call("set_force_digital_input", self.handle, 6, 0, 0)

    def job(self):
        """A job of four lines written on the controller, run, and watched to its end."""
        name = "TOUR"
        qor_host.job_delete(self.handle, name)  # the job of an earlier run, if there is one
        self.call("job_create", self.handle, name)
        out = list(HOME)
        out[0] = -20.0
        self.call("job_insert_moveJ", self.handle, 1, self.move(out))
        self.call("job_insert_timer_command", self.handle, 2, 0.3)
        self.call("job_insert_moveJ", self.handle, 3, self.move(HOME))
        self.call("job_insert_timer_command", self.handle, 4, 0.1)
        lines = self.call("job_get_command_total_lines", self.handle, 0)
        self.check(lines == 4, "the job has 4 lines")
        self.call("job_run", self.handle, name)
        self.wait_until_still()
        self.check(self.position() == HOME, "the job brought the robot home")
        print(f"    current line {self.call('job_get_current_line', self.handle, 0)}")

    def queue(self):
        """Forty moves assembled on the host, sent to the controller in two batches while its
        queue mode is on; a timer and an output between them."""
        self.call("queue_motion_set_status", self.handle, True)
        self.check(self.call("queue_motion_get_status", self.handle, False) is True, "queue mode on")
        out = [(self.handle, self.move([step * 1.0] + HOME[1:], 100)) for step in range(1, 21)]
        back = [(self.handle, self.move([step * 1.0] + HOME[1:], 100)) for step in range(19, -1, -1)]
        self.call_each("queue_motion_push_back_moveJ", out)
        self.call("queue_motion_push_back_timer", self.handle, 0.2)
        self.call("queue_motion_push_back_dout", self.handle, 8, True)
        self.call_each("queue_motion_push_back_moveJ", back)
        # A move over the joint speed limit is refused by the host and never queued.
        self.call("queue_motion_push_back_moveJ", self.handle, self.move(HOME, 150), expect=qor_host.PARAM_ERR)
        self.call("queue_motion_send_to_controller", self.handle, 21)
        self.call("queue_motion_send_to_controller", self.handle, 21)
        self.call("queue_motion_send_to_controller", self.handle, 1, expect=qor_host.PARAM_ERR)  # all sent
        deadline = time.monotonic() + WAIT_SECONDS
        while self.position(quiet=True) != HOME or qor_host.get_robot_running_state(self.handle, -1)[1] != 0:
            if time.monotonic() > deadline:
                raise StepFailed("the queued moves did not bring the robot home")
            time.sleep(0.1)
        self.check(True, "the queued moves went out to 20 degrees and back home")
        outputs = qor_host.IntVector()
        self.call("get_digital_output", self.handle, outputs)
        self.check(outputs[7] == 1, "the queued output 8 was set")
        self.call("queue_motion_set_status", self.handle, False)

    def process(self):
        arc = qor_host.ArcParam()
        arc.weldCurrent = 180.0
        arc.weldVoltage = 22.5
        arc.arcOnTime = 0.5
        self.call("weld_set_config", self.handle, 2, arc)
        back = qor_host.ArcParam()
        self.call("weld_get_config", self.handle, 2, back)
        self.check((back.weldCurrent, back.weldVoltage, back.arcOnTime) == (180.0, 22.5, 0.5),
                   "weld configuration 2 read back: 180 A, 22.5 V, arc start 0.5 s")
        arc.arcOnTime = 9.0  # over the 0..5 s range: refused before anything is sent
        self.call("weld_set_config", self.handle, 2, arc, expect=qor_host.PARAM_ERR)

    def files(self, work):
        """A job file uploaded and downloaded again over the file service (port 5000)."""
        jobs = work / "jobs"
        jobs.mkdir()
        upload = jobs / "TOURFILE.JBR"
        upload.write_text('{"lines": [{"type": 7, "paraTime": {"data": 0.1}}]}')
        self.call("job_upload_by_file", self.handle, str(upload))
        self.call("job_open", self.handle, "TOURFILE")
        self.check(self.call("job_get_command_total_lines", self.handle, 0) == 1, "the uploaded job opens: 1 line")
        down = work / "download"
        down.mkdir()
        self.call("job_download_by_directory", self.handle, str(down), False)
        names = sorted(p.name for p in down.iterdir())
        print(f"    downloaded: {' '.join(names)}")
        self.check((down / "TOURFILE.JBR").read_bytes() == upload.read_bytes(), "TOURFILE.JBR came back identical")
        logs = work / "logs"
        logs.mkdir()
        self.call("log_download_by_quantity", self.handle, 2, str(logs))
        self.check(sorted(p.name for p in logs.iterdir()) == ["logInfo.0", "logInfo.1"], "two log files")

    def backup(self, work):
        """A full backup goes to ./SystemBackUp: run it from a directory of its own."""
        target = work / "backup"
        target.mkdir()
        here = os.getcwd()
        os.chdir(target)
        try:
            self.call("backup_system", self.handle)
        finally:
            os.chdir(here)
        files = [p for p in (target / "SystemBackUp").rglob("*") if p.is_file()]
        print(f"    {len(files)} files in SystemBackUp, e.g. "
              + " ".join(str(p.relative_to(target)) for p in sorted(files)[:3]))
        self.check(any(p.name == "TOURFILE.JBR" for p in files), "the backup holds the uploaded job")

    def goodbye(self):
        self.call("set_servo_poweroff", self.handle)
        with self.lock:
            notes, frames = list(self.notes), self.frames
        print(f"    raw receive callback saw {frames} frames; {len(notes)} notifications")
        for kind, data, code in notes[:5]:
            print(f"      notification kind {kind} code {code}: {data}")
        closed, self.handle = self.handle, -1
        self.call("disconnect_robot", closed)
        # The handle is released: it now names no connection.
        self.call("get_connection_status", closed, expect=qor_host.DISCONNECT)

    # --- running --------------------------------------------------------------------------

    def step(self, name, action, *args):
        """Runs one family; a failure is recorded and printed, and the tour goes on only when
        the connection is still usable."""
        family = Family(name)
        self.families.append(family)
        self.family = family
        print(f"\n=== {name}")
        began = time.monotonic()
        try:
            action(*args)
        except StepFailed as failure:
            family.failure = str(failure)
            print(f"    FAILED: {failure}")
        except Exception as failure:  # the module itself raised: report it as the step's failure
            family.failure = f"{type(failure).__name__}: {failure}"
            print(f"    FAILED: {family.failure}")
        family.seconds = time.monotonic() - began
        return family.failure is None

    def run(self):
        with tempfile.TemporaryDirectory(prefix="qor-tour-") as work:
            work = pathlib.Path(work)
            if self.step("connection", self.connection):
                for name, action, *args in (
                        ("state", self.state), ("motion", self.motion), ("streaming (7000)", self.streaming),
                        ("io", self.io), ("job program", self.job), ("motion queue", self.queue),
                        ("process (weld)", self.process), ("file transfer", self.files, work),
                        ("backup", self.backup, work), ("disconnect", self.goodbye)):
                    self.step(name, action, *args)
            for handle in (self.stream, self.handle):  # after a failure, close what is open
                if handle > 0:
                    qor_host.disconnect_robot(handle)
        return self.summary()

    def summary(self):
        print("\n" + "=" * 72)
        print(f"{'family':<20} {'operations':>10}  {'result':<8} {'time':>8}")
        print("-" * 72)
        for f in self.families:
            print(f"{f.name:<20} {f.operations:>10}  {'ok' if f.failure is None else 'FAILED':<8} {f.seconds:7.2f}s")
        print("-" * 72)
        total = sum(f.seconds for f in self.families)
        calls = sum(f.operations for f in self.families)
        failed = [f for f in self.families if f.failure is not None]
        print(f"{'total':<20} {calls:>10}  {'ok' if not failed else 'FAILED':<8} {total:7.2f}s")
        for f in failed:
            print(f"FAILED {f.name}: {f.failure}")
        return 1 if failed else 0


def main(argv):
    ip = argv[1] if len(argv) > 1 else "127.0.0.1"
    port = argv[2] if len(argv) > 2 else "9000"
    print(f"qor_host tour against {ip}:{port} (streaming on 7000, files on 5000)")
    return Tour(ip, port).run()


if __name__ == "__main__":
    sys.exit(main(sys.argv))
