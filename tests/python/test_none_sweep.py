"""None in every argument position of every module function, and in every record field, in a
child process (none_sweep_child.py), so that a crash shows as this test's failure."""

import os
import subprocess
import sys

CHILD = os.path.join(os.path.dirname(os.path.abspath(__file__)), "none_sweep_child.py")


def test_none_anywhere_raises_or_returns_but_never_crashes():
    run = subprocess.run([sys.executable, CHILD], capture_output=True, text=True, errors="replace", timeout=100)
    lines = run.stdout.splitlines()
    tried = [line[4:] for line in lines if line.startswith("TRY ")]
    assert run.returncode == 0, (
        f"the sweep ended with status {run.returncode} during {tried[-1] if tried else 'start-up'}\n{run.stderr}")
    assert [line for line in lines if line.startswith("UNEXPECTED ")] == []
    assert lines[-1].startswith("SWEPT ") and {"get_servo_state", "MoveCmd fields"} <= set(tried)
