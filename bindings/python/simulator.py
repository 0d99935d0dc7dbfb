"""qor-sim, the virtual controller, as a child process for tests: started on ports the system
chooses, its output kept, stopped cleanly, and its fault switches changed while it runs.

    from qor_host.simulator import QorSim

    with QorSim.start() as sim:                  # qor-sim from QOR_SIM, the package or PATH
        robot = Robot(sim.host, sim.port)
        with sim.faults({"reply-delay-ms": 1500}):
            ...                                  # every reply now comes 1.5 s late
        print(sim.text())                        # what it printed so far

Run as a script, it starts qor-sim, runs a command with the simulator's address in its
environment (QOR_SIM_HOST, QOR_SIM_PORT, QOR_SIM_SERVO_PORT, QOR_SIM_FILE_PORT and, when it
has one, QOR_SIM_CONTROL_PORT), stops the simulator and exits with the command's status,
showing the simulator's output when the command failed. The CMake package's qor_add_sim_test
runs it so:

    python3 simulator.py [--qor-sim PATH] [--sim-arg ARG]... -- COMMAND [ARGUMENT...]

The file needs the standard library alone (the CMake package carries a copy of it).
"""

import argparse
import collections
import contextlib
import json
import os
import re
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import threading
from typing import Any, Deque, Dict, Iterator, List, Mapping, NoReturn, Optional, Sequence

# How long qor-sim may take to announce its ports, to stop, and to answer on its control port.
START_TIMEOUT = 10.0
STOP_TIMEOUT = 10.0
CONTROL_TIMEOUT = 5.0
# Lines of output kept (the last ones), and the longest control answer read.
KEPT_LINES = 5000
MAX_ANSWER_BYTES = 1 << 20
SWITCH_NAME = re.compile(r"^[a-z][a-z0-9-]*$")
STARTUP = re.compile(r"^qor-sim listening on (\S+)((?: \w+=\S+)+)\s*$")
_EXECUTABLE_NAME = "qor-sim" + (".exe" if os.name == "nt" else "")
# Whether a stop's exit status tells a clean stop: Windows has no SIGTERM (a stop there ends
# the process as SIGKILL does, with a status of its own).
CLEAN_STOP_SHOWS = os.name != "nt"
_control_support: Dict[str, bool] = {}
# Where a simulator with a fixed service port (7000, 5000) may listen, tried in turn.
LOOPBACK_HOSTS = ["127.0.0.%d" % n for n in range(2, 255)]


class SimulatorError(RuntimeError):
    """qor-sim did not start, stopped with an error, or refused a control command."""


class ControlUnavailable(SimulatorError):
    """This qor-sim announced no control port: its fault switches cannot change while it runs."""


def find_executable(explicit: Optional[str] = None) -> Optional[str]:
    """The qor-sim to run: `explicit`, else the environment variable QOR_SIM, else the one
    installed with this package (qor_host/bin), else qor-sim on PATH; None when there is none."""
    for candidate in (explicit, os.environ.get("QOR_SIM")):
        if candidate:
            return candidate
    bundled = os.path.join(os.path.dirname(os.path.abspath(__file__)), "bin", _EXECUTABLE_NAME)
    if os.path.isfile(bundled) and os.access(bundled, os.X_OK):
        return bundled
    return shutil.which("qor-sim")


def has_control_port(executable: str) -> bool:
    """Whether `executable` offers --control (asked once per executable, from its --help)."""
    if executable not in _control_support:
        try:
            done = subprocess.run([executable, "--help"], stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                                  text=True, errors="replace", timeout=START_TIMEOUT)
            _control_support[executable] = "--control" in done.stdout
        except (OSError, subprocess.SubprocessError):
            _control_support[executable] = False
    return _control_support[executable]


def _listen_address(host: str, port: int) -> str:
    return "[%s]:%d" % (host, port) if ":" in host else "%s:%d" % (host, port)


def _switch_value(value: Any) -> str:
    """A switch's value as the control protocol takes it: numbers and text as written, a
    sequence (the codes of a code switch) separated by commas ("none" when empty), a bool as
    on or off (the mute switch)."""
    if isinstance(value, bool):
        return "on" if value else "off"
    if isinstance(value, (list, tuple, set, frozenset)):
        return ",".join(_switch_value(v) for v in value) if value else "none"
    text = str(value)
    if "\n" in text or "\r" in text:
        raise ValueError("a switch value is one line: %r" % (value,))
    return text


class QorSim:
    """One running qor-sim. Start it with QorSim.start(); stop it with stop() (or use it as a
    context manager). `host`, `port` (the command service, a str as connect_robot takes it),
    `servo_port`, `file_port` and `control_port` (ints, None for a service that is off) say
    where it listens; `output` holds the last lines it printed (standard output and error)."""

    def __init__(self, command: Sequence[str], temporary_dirs: Sequence[str] = ()) -> None:
        self.command = list(command)
        self.output: Deque[str] = collections.deque(maxlen=KEPT_LINES)
        self.returncode: Optional[int] = None
        self.killed = False
        self._temporary_dirs = list(temporary_dirs)
        self._changed = threading.Condition()
        self._startup: Optional[str] = None
        self._ended = False
        try:
            self._process = subprocess.Popen(self.command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                                             stdin=subprocess.DEVNULL, text=True, errors="replace")
        except OSError as error:
            raise SimulatorError("cannot run %s: %s" % (self.command[0], error)) from None
        # Everything it prints is read on a thread of its own, so that a chatty simulator never
        # blocks on a full pipe; the first line announces the ports.
        self._reader = threading.Thread(target=self._read, name="qor-sim output", daemon=True)
        self._reader.start()
        with self._changed:
            self._changed.wait_for(lambda: self._startup is not None or self._ended, START_TIMEOUT)
            line = self._startup
        match = STARTUP.match(line or "")
        if not match:
            self.stop()
            raise SimulatorError("qor-sim did not start (%s): %s" % (
                " ".join(self.command), (line or "no output").strip() or self.text().strip()))
        self.host = match.group(1)
        if self.host.startswith("[") and self.host.endswith("]"):
            self.host = self.host[1:-1]
        self.ports: Dict[str, Optional[int]] = {
            name: int(value) if value.isdigit() else None
            for name, value in re.findall(r"(\w+)=(\S+)", match.group(2))}
        if self.ports.get("command") is None:
            self.stop()
            raise SimulatorError("qor-sim announced no command port: %s" % line)
        self.port = str(self.ports["command"])
        self.servo_port = self.ports.get("servo")
        self.file_port = self.ports.get("file")
        self.control_port = self.ports.get("control")

    @classmethod
    def start(cls, *arguments: str, executable: Optional[str] = None, host: Optional[str] = None, port: int = 0,
              servo_port: Optional[int] = None, file_port: Optional[int] = None,
              job_dir: "Optional[str | os.PathLike[str]]" = None, file_dir: "Optional[str | os.PathLike[str]]" = None,
              control: bool = True, trace: bool = False) -> "QorSim":
        """Starts qor-sim with its command service on `port` of `host` (0: a port of the
        system's choice), the servo-streaming and file services on `servo_port` and
        `file_port` (None: off; the library reaches them on 7000 and 5000 only), job and other
        files in directories of its own (removed when it stops) unless given, its control port
        on when it has one, --trace with `trace`, and `arguments` added to its command line
        (--robots 2, --reply-delay-ms 100, ...).

        Without `host`, it listens on 127.0.0.1; when a service has a fixed port, on the first
        loopback address 127.0.0.2 to 127.0.0.254 where qor-sim starts, so that tests running
        side by side each get their own 7000 and 5000. SimulatorError when no qor-sim is found
        or it does not start."""
        found = find_executable(executable)
        if not found:
            raise SimulatorError("no qor-sim found: pass its path, set QOR_SIM, or put qor-sim on PATH")
        fixed = servo_port is not None or file_port is not None
        hosts = [host] if host is not None else (LOOPBACK_HOSTS if fixed else ["127.0.0.1"])
        error: Optional[SimulatorError] = None
        for address in hosts:
            try:
                return cls._start_on(found, address, port, servo_port, file_port, job_dir, file_dir, control, trace,
                                     arguments)
            except SimulatorError as refused:
                error = refused
                if "in use" not in str(refused):
                    break  # not a port taken at this address: another address would not help
        assert error is not None
        raise error

    @classmethod
    def _start_on(cls, found: str, host: str, port: int, servo_port: Optional[int], file_port: Optional[int],
                  job_dir: "Optional[str | os.PathLike[str]]", file_dir: "Optional[str | os.PathLike[str]]",
                  control: bool, trace: bool, arguments: Sequence[str]) -> "QorSim":
        temporary = []
        if job_dir is None:
            job_dir = tempfile.mkdtemp(prefix="qor-sim-jobs-")
            temporary.append(job_dir)
        if file_dir is None:
            file_dir = tempfile.mkdtemp(prefix="qor-sim-files-")
            temporary.append(file_dir)
        # qor-sim switches a service off with port 0.
        command = [found, "--listen", _listen_address(host, port),
                   "--servo-port", str(servo_port or 0), "--file-port", str(file_port or 0),
                   "--job-dir", os.fspath(job_dir), "--file-dir", os.fspath(file_dir)]
        if control and has_control_port(found):
            command += ["--control", _listen_address(host, 0)]
        if trace:
            command.append("--trace")
        command += [str(a) for a in arguments]
        try:
            return cls(command, temporary)
        except BaseException:
            for directory in temporary:
                shutil.rmtree(directory, ignore_errors=True)
            raise

    def __enter__(self) -> "QorSim":
        return self

    def __exit__(self, *exc_info: Any) -> None:
        self.stop()

    def __repr__(self) -> str:
        return "QorSim(%s, ports=%r, running=%r)" % (self.address, self.ports, self.running)

    @property
    def address(self) -> str:
        """host:port of the command service."""
        return _listen_address(self.host, int(self.port))

    @property
    def running(self) -> bool:
        return self._process.poll() is None

    def environment(self) -> Dict[str, str]:
        """The simulator's address as environment variables."""
        values = {"QOR_SIM_HOST": self.host, "QOR_SIM_PORT": self.port}
        for name, port in (("SERVO", self.servo_port), ("FILE", self.file_port), ("CONTROL", self.control_port)):
            if port is not None:
                values["QOR_SIM_%s_PORT" % name] = str(port)
        return values

    # Output ---------------------------------------------------------------------------------

    def _read(self) -> None:
        assert self._process.stdout is not None
        for line in self._process.stdout:
            with self._changed:
                if self._startup is None:
                    self._startup = line
                self.output.append(line)
                self._changed.notify_all()
        with self._changed:
            self._ended = True
            self._changed.notify_all()

    def text(self) -> str:
        """The output kept so far, as one text."""
        with self._changed:
            return "".join(self.output)

    def wait_for_output(self, pattern: str, timeout: float = 5.0) -> str:
        """The first line kept that matches the regular expression `pattern`, waiting up to
        `timeout` seconds for it; TimeoutError when none comes (or the simulator ends)."""
        found = re.compile(pattern)

        def match() -> Optional[str]:
            return next((line for line in self.output if found.search(line)), None)

        with self._changed:
            self._changed.wait_for(lambda: match() is not None or self._ended, timeout)
            line = match()
        if line is None:
            raise TimeoutError("qor-sim printed no line matching %r within %g s" % (pattern, timeout))
        return line

    # Fault switches ---------------------------------------------------------------------------

    def _no_control(self) -> "NoReturn":
        raise ControlUnavailable("this qor-sim announced no control port (%s)" % self.command[0])

    def control(self, line: str) -> str:
        """Sends one command line to the control port and returns its answer line."""
        if not isinstance(line, str) or "\n" in line or "\r" in line:
            raise ValueError("a control command is one line of text: %r" % (line,))
        port = self.control_port
        if port is None:
            self._no_control()
        with socket.create_connection((self.host, port), timeout=CONTROL_TIMEOUT) as connection:
            connection.sendall(line.encode("utf-8") + b"\n")
            answer = b""
            while not answer.endswith(b"\n"):
                chunk = connection.recv(65536)
                if not chunk:
                    break
                answer += chunk
                if len(answer) > MAX_ANSWER_BYTES:
                    raise SimulatorError("the control answer to %r is longer than %d bytes" % (line, MAX_ANSWER_BYTES))
        if not answer.endswith(b"\n"):
            raise SimulatorError("qor-sim closed its control connection without answering %r" % line)
        return answer.decode("utf-8", "replace").strip()

    def set(self, switch: str, value: Any) -> None:
        """Sets a fault switch while the simulator runs: the name of its command-line option
        without the dashes ("reply-delay-ms", "silent-code", ...) and its value. SimulatorError
        with the simulator's answer when it refuses."""
        if not isinstance(switch, str) or not SWITCH_NAME.match(switch):
            raise ValueError("a switch is named by its option without the dashes, not %r" % (switch,))
        if value is None:
            raise ValueError("switch %s needs a value, not None" % switch)
        answer = self.control("set %s %s" % (switch, _switch_value(value)))
        if answer != "ok":
            raise SimulatorError("qor-sim refused 'set %s %s': %s" % (switch, _switch_value(value), answer))

    def get(self) -> Dict[str, Any]:
        """The fault switches and their values now."""
        answer = self.control("get")
        try:
            switches = json.loads(answer)
        except (ValueError, RecursionError):  # not JSON, or nested deeper than the parser goes
            raise SimulatorError("qor-sim answered 'get' with %r" % answer) from None
        if not isinstance(switches, dict):
            raise SimulatorError("qor-sim answered 'get' with %r" % answer)
        return switches

    @contextlib.contextmanager
    def faults(self, switches: Optional[Mapping[str, Any]] = None, **more: Any) -> Iterator["QorSim"]:
        """Sets fault switches for the `with` block and sets them back afterwards. Names as
        set() takes them; as keywords, "_" stands for "-" (reply_delay_ms=300)."""
        wanted = dict(switches or {})
        wanted.update({name.replace("_", "-"): value for name, value in more.items()})
        before = self.get()
        changed: List[str] = []
        try:
            for name, value in wanted.items():
                self.set(name, value)
                changed.append(name)
            yield self
        finally:
            if self.running:
                for name in reversed(changed):
                    if name in before:
                        self.set(name, before[name])

    # Life ---------------------------------------------------------------------------------

    def kill(self) -> None:
        """Ends it at once (SIGKILL), as a crash would; stop() then reports no failure."""
        self.killed = True
        if self.running:
            self._process.kill()

    def stop(self, timeout: float = STOP_TIMEOUT) -> Optional[int]:
        """Stops it (SIGTERM, then SIGKILL after `timeout` s) and removes the directories it
        was given by start(); its exit status (0 after a clean stop). Stopping again returns
        the same status."""
        if self.returncode is None:
            if self.running:
                self._process.send_signal(signal.SIGTERM)
            try:
                self.returncode = self._process.wait(timeout=timeout)
            except subprocess.TimeoutExpired:
                self._process.kill()
                self._process.wait()
                self.returncode = None
                self._reader.join(timeout)
                self._cleanup()
                raise SimulatorError("qor-sim did not stop within %g s and was killed" % timeout)
            self._reader.join(timeout)
            self._cleanup()
        return self.returncode

    def _cleanup(self) -> None:
        if self._process.stdout is not None:
            self._process.stdout.close()
        for directory in self._temporary_dirs:
            shutil.rmtree(directory, ignore_errors=True)
        self._temporary_dirs = []


def main(argv: Optional[Sequence[str]] = None) -> int:
    parser = argparse.ArgumentParser(
        prog="simulator.py", allow_abbrev=False,
        description="Runs COMMAND with a qor-sim started for it; the simulator's address is in "
                    "QOR_SIM_HOST and QOR_SIM_PORT (and QOR_SIM_SERVO_PORT, QOR_SIM_FILE_PORT, "
                    "QOR_SIM_CONTROL_PORT). Exit status: the command's; 1 when qor-sim failed, 2 "
                    "when it could not be started.",
        epilog="example: python3 simulator.py --sim-arg=--robots --sim-arg=2 -- ./cell_test --verbose")
    parser.add_argument("--qor-sim", help="the qor-sim executable (default: QOR_SIM, the package's, PATH)")
    parser.add_argument("--sim-arg", action="append", default=[], help="an argument for qor-sim (repeatable)")
    parser.add_argument("--trace", action="store_true", help="start qor-sim with --trace")
    parser.add_argument("command", nargs=argparse.REMAINDER, help="-- COMMAND [ARGUMENT...]")
    args = parser.parse_args(argv)
    command = args.command[1:] if args.command[:1] == ["--"] else args.command
    if not command:
        parser.error("no command given")
    try:
        sim = QorSim.start(*args.sim_arg, executable=args.qor_sim, trace=args.trace)
    except (SimulatorError, OSError) as error:
        print("simulator.py: %s" % error, file=sys.stderr)
        return 2
    environment = dict(os.environ)
    environment.update(sim.environment())
    try:
        status = subprocess.call(command, env=environment)
    except OSError as error:
        print("simulator.py: cannot run %s: %s" % (command[0], error), file=sys.stderr)
        status = 127
    finally:
        try:
            ended = sim.stop()
        except SimulatorError as error:
            print("simulator.py: %s" % error, file=sys.stderr)
            ended = None
    sim_failed = ended is None or (CLEAN_STOP_SHOWS and ended != 0)
    if status != 0 or sim_failed:
        sys.stderr.write("---- qor-sim output (%s) ----\n%s" % (" ".join(sim.command), sim.text()))
        if sim_failed:
            print("simulator.py: qor-sim ended with status %s" % ended, file=sys.stderr)
    return status if status != 0 else (1 if sim_failed else 0)


if __name__ == "__main__":
    sys.exit(main())
