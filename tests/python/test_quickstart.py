"""The Python quickstart example, run as a program. Its full run against qor-sim is in
test_e2e_motion.py; here, what it does when nothing listens."""

import pathlib
import socket
import subprocess
import sys

QUICKSTART = pathlib.Path(__file__).resolve().parents[2] / "examples" / "python" / "quickstart.py"


def run_quickstart(*args):
    return subprocess.run([sys.executable, str(QUICKSTART), *args], capture_output=True, text=True, timeout=90)


def test_quickstart_reports_a_failed_connection():
    with socket.socket() as unused:  # bound but not listening: connections are refused
        unused.bind(("127.0.0.1", 0))
        port = str(unused.getsockname()[1])
        done = run_quickstart("127.0.0.1", port)
    assert done.returncode == 1
    assert done.stdout.splitlines()[-1] == f"could not connect to 127.0.0.1:{port}"
