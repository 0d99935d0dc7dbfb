"""The tour example, run as a program against qor-sim with all three services: every family
it touches reports ok and the program exits 0. The servo and file services are recognised by
their ports (7000, 5000), so the simulator listens on a loopback address of its own."""

import os
import pathlib
import subprocess
import sys

import pytest

from conftest import Simulator

TOUR = pathlib.Path(__file__).resolve().parents[2] / "examples" / "python" / "tour.py"


def test_the_tour_passes_every_family(tmp_path):
    executable = os.environ.get("QOR_SIM")
    if not executable:
        pytest.skip("QOR_SIM does not name the qor-sim executable")
    sim = address = None
    for host in range(231, 254):  # tests run in parallel processes: the first free address
        address = f"127.0.0.{host}"
        try:
            sim = Simulator(executable, "--listen", f"{address}:0", "--servo-port", "7000", "--file-port", "5000",
                            "--job-dir", str(tmp_path / "sim-jobs"), "--file-dir", str(tmp_path / "sim-files"))
            break
        except RuntimeError:
            continue
    assert sim is not None, "no loopback address with free ports 7000 and 5000"
    try:
        done = subprocess.run([sys.executable, str(TOUR), address, sim.port], cwd=tmp_path,
                              capture_output=True, text=True, timeout=240)
    finally:
        assert sim.stop() == 0
    assert done.returncode == 0, done.stdout[-4000:] + done.stderr[-2000:]
    assert "FAILED" not in done.stdout
