"""The type stubs promise what the module does: a checker refuses a Python callable where the
module wants a wrapped C function pointer (recv_message, set_receive_error_or_warnning_message_
callback, set_log_handler, set_connection_state_callback), accepts one where an adapter takes it, and knows what comes out of
nested containers and what the new forms take (sequences, paths, left-out values). mypy runs
on small programs against the stubs of the module under test."""

import os
import pathlib
import shutil
import subprocess
import sys
import textwrap

import pytest

import qor_host

MYPY = shutil.which("mypy")
PACKAGE_PARENT = pathlib.Path(qor_host.__file__).resolve().parents[1]

pytestmark = pytest.mark.skipif(MYPY is None, reason="mypy is not installed")


def check(tmp_path, source):
    """mypy's (status, output) for `source`, checked against the module's stubs."""
    program = tmp_path / "program.py"
    program.write_text(textwrap.dedent(source))
    environment = dict(os.environ, MYPYPATH=str(PACKAGE_PARENT))
    done = subprocess.run([MYPY, "--no-incremental", "--cache-dir", os.devnull, "--strict-optional",
                           "--no-error-summary", str(program)],
                          capture_output=True, text=True, env=environment, timeout=240)
    return done.returncode, done.stdout + done.stderr


@pytest.mark.parametrize("call", [
    "qor_host.recv_message(1, lambda code, text: None)",
    "qor_host.recv_message(1, print)",
    "qor_host.set_receive_error_or_warnning_message_callback(1, lambda kind, text, code: None)",
    "qor_host.set_log_handler(lambda level, text: None, None)",
    "qor_host.set_connection_state_callback(1, lambda handle, state, reason: None)",
])
def test_a_python_callable_where_a_c_callback_is_expected_fails_the_check(tmp_path, call):
    status, output = check(tmp_path, "import qor_host\n%s\n" % call)
    assert status != 0 and "arg-type" in output, output


def test_the_truthful_forms_pass_the_check(tmp_path):
    status, output = check(tmp_path, """
        import pathlib
        import qor_host

        handle = qor_host.connect_robot("127.0.0.1", "9000")
        assert qor_host.recv_message(handle, None) == qor_host.PARAM_ERR
        qor_host.recv_message_wrapper(handle, lambda code, text: None)
        qor_host.set_error_warning_message_callback_wrapper(handle, lambda kind, text, code: None)
        qor_host.set_connection_state_callback_wrapper(handle, lambda state, reason: None)
        qor_host.set_connection_state_callback_wrapper(handle, None)
        assert qor_host.set_connection_state_callback(handle, None) == qor_host.PARAM_ERR
        result = qor_host.get_servo_state(handle)
        qor_host.job_upload_by_file(handle, pathlib.Path("JOB.JBR"))
        qor_host.robot_movec(handle, (1.0, 2.0), [1.0], qor_host.DoubleVector(), 0, 0, 0, 0)
        rows = qor_host.VectorVectorInt([[1, 2], (3,)])
        first: tuple[int, ...] = rows[0]
        same: bool = rows == [[1, 2], [3]]
    """)
    assert status == 0, output
