"""What is generated from the public headers: signatures and docstrings of every module
function, the type stubs (they name exactly what the module publishes, with the same
parameters), and the log bridge to the logging module."""

import ast
import inspect
import logging
import pathlib
import re
import socket
import sys

import pytest

import qor_host
from conftest import DEADLINE, frame, reply_payload

SOURCE = pathlib.Path(__file__).resolve().parents[2]
sys.path.insert(0, str(SOURCE / "bindings" / "python"))
import gen_python  # noqa: E402

MODEL = gen_python.Model(str(SOURCE / "include"), str(SOURCE / "bindings" / "python" / "common.i"))
STUB = ast.parse(pathlib.Path(qor_host.__file__).with_name("__init__.pyi").read_text())
STUB_NAMES = {node.name: node for node in STUB.body if isinstance(node, (ast.FunctionDef, ast.ClassDef))}
STUB_NAMES.update({node.target.id: node for node in STUB.body if isinstance(node, ast.AnnAssign)})


def families():
    """Every header of the module with one of its functions whose docstring is generated."""
    return sorted({f.header: f for f in MODEL.functions
                   if getattr(qor_host, f.name).__text_signature__ is not None}.items())


@pytest.mark.parametrize("header, function", families(), ids=lambda v: v if isinstance(v, str) else "")
def test_docstrings_carry_the_parameters_of_every_family(header, function):
    published = getattr(qor_host, function.name)
    names = [p.name for p in MODEL.flat_params(function)]
    assert list(inspect.signature(published).parameters) == names
    doc = published.__doc__
    assert all(p.name in doc for p in function.params)
    if "Parameters:" in doc:  # generated (a few are written in the interface instead)
        assert function.doc.split("\n")[0] in doc
        assert "result code" in doc or function.result != "int"


def test_every_function_has_a_signature_and_a_docstring():
    missing = [f.name for f in MODEL.functions
               if not getattr(qor_host, f.name).__doc__ or f.name not in STUB_NAMES]
    assert missing == []
    for f in MODEL.functions:
        if getattr(qor_host, f.name).__text_signature__ is not None:
            assert list(inspect.signature(getattr(qor_host, f.name)).parameters) == \
                [p.name for p in MODEL.flat_params(f)]
    assert "Fields:" in qor_host.MoveCmd.__doc__ and "velocity" in qor_host.MoveCmd.__doc__
    assert qor_host.__doc__ and qor_host.get_library_version().startswith(qor_host.__version__ + "-")


def test_the_stubs_name_what_the_module_publishes():
    # The package's Python modules (the layers, the simulator helper, the pytest plugin) appear
    # as attributes once imported; they have stubs of their own.
    modules = {name for name in dir(qor_host) if inspect.ismodule(getattr(qor_host, name))}
    published = {name for name in dir(qor_host) if not name.startswith("_")} - {"cvar", "SwigPyIterator"} - modules
    stubbed = {name for name in STUB_NAMES if not name.startswith("_")} - {"cvar", "SwigPyIterator"}
    assert sorted(stubbed - published) == []
    assert sorted(published - stubbed) == []
    for name in published:
        node, value = STUB_NAMES[name], getattr(qor_host, name)
        if isinstance(node, ast.FunctionDef) and getattr(value, "__text_signature__", None):
            assert [a.arg for a in node.args.args] == list(inspect.signature(value).parameters), name
        elif isinstance(node, ast.ClassDef) and hasattr(value, "thisown") and not hasattr(value, "push_back"):
            fields = [n.target.id for n in node.body if isinstance(n, ast.AnnAssign)]
            assert fields == qor_host._qor_fields(value), name


def test_reprs_show_fields_and_elements():
    tool = qor_host.ToolParam()
    tool.X = 1.5
    assert repr(tool).startswith("ToolParam(") and "X=1.5" in repr(tool)
    assert repr(qor_host.IntVector([1, 2])) == "IntVector([1, 2])"
    assert repr(qor_host.VectorVectorInt([[1], []])) == "VectorVectorInt([(1,), ()])"


@pytest.mark.parametrize("items", [[], [1.0], [1.0, 2.0, 3.0]])
def test_begin_end_and_reverse_iterators_stop_at_the_ends(items):
    vector = qor_host.DoubleVector(items)
    assert list(vector.begin()) == items
    assert list(vector.rbegin()) == items[::-1]
    assert vector.end() - vector.begin() == len(items) == vector.rend() - vector.rbegin()
    for ends in (vector.end(), vector.rend()):
        with pytest.raises(StopIteration):
            ends.value()
        with pytest.raises(StopIteration):
            ends.next()
    for starts in (vector.begin(), vector.rbegin()):
        with pytest.raises(StopIteration):
            starts.previous()
    if items:
        assert vector.rbegin().value() == items[-1] and vector.rend().previous() == items[0]
        with pytest.raises(StopIteration):
            vector.rbegin().incr(len(items) + 1)
    with pytest.raises(TypeError):
        vector.rbegin() - qor_host.DoubleVector(items).rbegin()


@pytest.fixture
def bridge():
    qor_host.use_logging(True)
    yield
    qor_host.use_logging(False)


def test_log_lines_reach_logging_with_their_level(bridge, caplog, fake, connect):
    caplog.set_level(logging.DEBUG, logger="qor_host")
    with socket.socket() as refusing:
        refusing.bind(("127.0.0.1", 0))
        port = refusing.getsockname()[1]
        assert qor_host.connect_robot("127.0.0.1", str(port)) < 0
    errors = [r for r in caplog.records if r.name == "qor_host" and r.levelno == logging.ERROR]
    assert errors and errors[0].getMessage().startswith("Connect error: ")
    handle = connect(fake)
    # A frame with a wrong checksum is reported on the connection's I/O thread as a warning.
    bad = bytearray(frame(0x0999, reply_payload("x")))
    bad[-1] ^= 0xFF
    for connection in list(fake._connections):
        fake._write(connection, bytes(bad))
    import time
    deadline = time.monotonic() + DEADLINE
    while time.monotonic() < deadline and not any(r.levelno == logging.WARNING for r in caplog.records):
        time.sleep(0.02)
    warnings = [r for r in caplog.records if r.levelno == logging.WARNING and r.name == "qor_host"]
    assert warnings and re.search(r"\d+ != \d+$", warnings[0].getMessage())
    assert handle > 0


def test_a_raising_log_callable_and_hostile_arguments_do_not_crash(capfd):
    def raising(level, text):
        raise RuntimeError("handler failed")

    assert qor_host.set_log_callback_wrapper(raising) == 0
    try:
        assert qor_host.connect_robot("127.0.0.1", "1") < 0
    finally:
        assert qor_host.set_log_callback_wrapper(None) == 0
    with pytest.raises(ValueError):
        qor_host.set_log_callback_wrapper(42)
    qor_host.log_to_console(qor_host.LOG_ERROR, "to standard error")
    qor_host.log_to_console(qor_host.LOG_WARNING, "to standard output")
    out, err = capfd.readouterr()
    assert out.endswith("to standard output\n") and err.endswith("to standard error\n")
    with pytest.raises(TypeError):
        qor_host.log_to_console(None, None)


FLOOD_AT_EXIT = r"""
import logging, socket, struct, sys, threading, time, zlib
import qor_host

server = socket.create_server(("127.0.0.1", 0))
def flood():
    connection, _ = server.accept()
    body = struct.pack(">HH", 2, 0x0999) + b"x\n"
    crc = zlib.crc32(body) ^ (1 if sys.argv[1] == "log" else 0)  # a wrong checksum is logged
    try:
        while True:
            connection.sendall((b"\x4e\x66" + body + struct.pack(">I", crc)) * 50)
    except OSError:
        pass
threading.Thread(target=flood, daemon=True).start()
logging.getLogger("qor_host").addHandler(logging.NullHandler())
logging.getLogger("qor_host").propagate = False
qor_host.use_logging(True)
handle = qor_host.connect_robot("127.0.0.1", str(server.getsockname()[1]))
assert handle > 0
qor_host.recv_message_wrapper(handle, lambda code, text: None)
time.sleep(0.3)
print("leaving", flush=True)
sys.exit(0)  # the connection stays open and keeps calling Python while the interpreter exits
"""


@pytest.mark.parametrize("calls", ["log", "frames"])
def test_the_interpreter_ends_cleanly_while_an_io_thread_calls_python(calls):
    import subprocess
    for _ in range(3):
        done = subprocess.run([sys.executable, "-c", FLOOD_AT_EXIT, calls], capture_output=True, text=True,
                              timeout=60)
        assert done.returncode == 0, done.stderr[-2000:]
        assert done.stdout.startswith("leaving")


def test_no_docstring_begins_with_a_headers_file_overview():
    from qor_host import robot
    documented = [(name, getattr(qor_host, name)) for name in dir(qor_host)]
    documented += [("Robot." + name, member) for name, member in vars(robot.Robot).items() if callable(member)]
    assert [name for name, value in documented if "@file" in (getattr(value, "__doc__", None) or "")] == []
    own = "Reads the current position of `robot` in coordinate system `coord` into `pos`."
    assert own in qor_host.get_current_position_robot.__doc__.split("\n")[:3]


def test_the_guide_and_the_headers_say_what_the_library_does(fake, connect, capfd):
    qor_host.use_logging(False)  # the console's own lines (importing qor_host.robot bridges them)
    handle = connect(fake)
    settings = qor_host.Timeouts()
    qor_host.get_timeouts(handle, settings)
    settings.replyMs = 50
    assert qor_host.set_timeouts(handle, settings) == qor_host.SUCCESS
    results = (SOURCE / "docs" / "guide" / "results.rst").read_text(encoding="utf-8")
    # A failed position read fills its list, as the result-code page says.
    position = qor_host.DoubleVector([1.0])
    assert qor_host.get_current_position(handle, 0, position) == qor_host.RECEIVE_FAILED
    assert list(position) == [1.0] + [-2147483648.0] * 6 and "-2147483648.0" in results
    # The console's CRC line, and what it means in English.
    bad = bytearray(frame(0x0999, reply_payload("x")))
    bad[-1] ^= 0xFF
    for connection in list(fake._connections):
        fake._write(connection, bytes(bad))
    import time
    deadline, out = time.monotonic() + DEADLINE, ""
    while "\n" not in out and time.monotonic() < deadline:
        time.sleep(0.02)
        out += capfd.readouterr().out
    assert re.fullmatch(r"数据包CRC校验失败\d+ != \d+\n", out)
    assert '``数据包CRC校验失败`` followed by two numbers' in results and '"packet CRC check failed"' in results
    # Requests awaiting the same reply take turns (see test_threads); no header forbids it.
    headers = [path.read_text(encoding="utf-8") for path in (SOURCE / "include" / "qor_host").glob("*.h")]
    assert not [text for text in headers if re.search(r"must\s+(///\s*)?not\s+(///\s*)?run\s+(///\s*)?concurrently", text)]
