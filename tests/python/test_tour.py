"""The tour example, run as a program against qor-sim with all three services: every family
it touches reports ok and the program exits 0. The servo and file services are recognised by
their ports (7000, 5000), so the simulator listens on a loopback address of its own."""

import pathlib
import subprocess
import sys


TOUR = pathlib.Path(__file__).resolve().parents[2] / "examples" / "python" / "tour.py"


def test_the_tour_passes_every_family(tmp_path, qor_sim_factory):
    # A loopback address of its own, where 7000 and 5000 are free.
    sim = qor_sim_factory(servo_port=7000, file_port=5000, job_dir=tmp_path / "sim-jobs",
                          file_dir=tmp_path / "sim-files")
    try:
        done = subprocess.run([sys.executable, str(TOUR), sim.host, sim.port], cwd=tmp_path,
                              capture_output=True, text=True, timeout=240)
    finally:
        assert sim.stop() == 0
    assert done.returncode == 0, done.stdout[-4000:] + done.stderr[-2000:]
    assert "FAILED" not in done.stdout
