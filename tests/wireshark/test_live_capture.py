"""A live capture: tcpdump on loopback records the library talking to qor-sim, and the
dissector decodes the capture as it decodes the project's own files. Skipped where tcpdump
is absent or may not capture (capturing needs root or the capture capabilities)."""

import os
import shutil
import signal
import subprocess
import threading
import time

import pytest

from conftest import frames, tshark_executable


DEADLINE = 20.0


class Tcpdump:
    """tcpdump writing the packets of one TCP port on loopback to a file, packet by packet."""

    def __init__(self, executable, port, path):
        self.path = path
        # As root tcpdump would hand its file over to a user of its own, who may not write
        # into the test's directory: it stays root.
        user = ["-Z", "root"] if os.geteuid() == 0 else []
        self._process = subprocess.Popen(
            [executable, "-i", "lo", "--immediate-mode", "-U", "-n", "-s", "0", *user, "-w", path, f"tcp port {port}"],
            stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True, errors="replace")
        self._lines = []
        self._listening = False
        self._ready = threading.Event()
        self._reader = threading.Thread(target=self._read, daemon=True)
        self._reader.start()
        # tcpdump says "listening on lo" once it captures; anything else first is a refusal.
        # (Its stderr may end before the process can be reaped: the line decides, not poll.)
        if not self._ready.wait(DEADLINE) or not self._listening or self._process.poll() is not None:
            self.stop()
            pytest.skip("tcpdump cannot capture here: " + " ".join(self._lines)[-300:])

    def _read(self):
        for line in self._process.stderr:
            self._lines.append(line.strip())
            if "listening on" in line:
                self._listening = True
                self._ready.set()
        self._ready.set()

    def settle(self):
        """Waits until the file has stopped growing for a moment (tcpdump writes each packet
        as it comes), at most DEADLINE."""
        end = time.monotonic() + DEADLINE
        size, since = -1, time.monotonic()
        while time.monotonic() < end:
            now = os.path.getsize(self.path) if os.path.exists(self.path) else 0
            if now != size:
                size, since = now, time.monotonic()
            elif size > 0 and time.monotonic() - since > 0.3:
                return
            time.sleep(0.05)

    def stop(self):
        if self._process.poll() is None:
            self._process.send_signal(signal.SIGINT)  # writes what it holds, then ends
            try:
                self._process.wait(timeout=DEADLINE)
            except subprocess.TimeoutExpired:
                self._process.kill()
                self._process.wait()
        self._reader.join(DEADLINE)
        self._process.stderr.close()


def test_a_live_exchange_with_qor_sim_decodes(tmp_path):
    tshark_executable()
    executable = shutil.which("tcpdump")
    if not executable:
        pytest.skip("tcpdump is not installed")
    simulator = os.environ.get("QOR_SIM")
    if not simulator:
        pytest.skip("QOR_SIM does not name the qor-sim executable")
    try:
        import qor_host
        from qor_host.simulator import QorSim
    except ImportError as e:
        pytest.skip(f"the Python module is not built: {e}")

    sim = QorSim.start(executable=simulator)
    try:
        dump = Tcpdump(executable, sim.port, str(tmp_path / "live.pcap"))
        try:
            h = qor_host.connect_robot("127.0.0.1", sim.port)
            assert h > 0
            assert qor_host.get_servo_state(h, 0) == [qor_host.SUCCESS, 1]
            assert qor_host.set_digital_output(h, 3, 1) == qor_host.SUCCESS
            assert qor_host.get_digital_output(h, qor_host.IntVector()) == qor_host.SUCCESS
            assert qor_host.send_message(h, 0x7ABC, "{}") == qor_host.SUCCESS  # answered by a warning
            qor_host.get_servo_state(h, 0)  # after the warning on the same connection
            assert qor_host.disconnect_robot(h) == qor_host.SUCCESS
            dump.settle()
        finally:
            dump.stop()
    finally:
        assert sim.stop() == 0

    rows = frames(dump.path, "-o", f"qor.command_port:{sim.port}")
    decoded = [(r["direction"], r["code"], r["name"], r["crc.status"]) for r in rows]
    to, back = "host to controller", "controller to host"
    # Each direction in its order; the warning answers a send-only request, so the next
    # request may go out before it arrives.
    assert [d for d in decoded if d[0] == to] == [
        (to, "0x2002", "servo state query", "good"),
        (to, "0x3601", "digital output set", "good"),
        (to, "0x3602", "digital output query", "good"),
        (to, "0x7abc", "unknown code", "good"),
        (to, "0x2002", "servo state query", "good"),
    ], decoded
    assert [d for d in decoded if d[0] == back] == [
        (back, "0x2003", "servo state", "good"),
        (back, "0x3603", "digital output", "good"),
        (back, "0x2b03", "warning notification", "good"),
        (back, "0x2003", "servo state", "good"),
    ], decoded
    # The request's length is its JSON text and the line feed the library adds.
    assert rows[0]["length"] == str(len('{"robot":1}\n'))
    assert all(r["service"] == "command" for r in rows)
