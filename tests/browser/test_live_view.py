"""The qor-sim live view in headless Chromium: the page follows a move and a running program
that the Python module makes the simulator do, read from the page's DOM: job lines as a person
reads them with their JSON on a click, frame codes with their names, and a page opened late
that plots the last minute. A plain `chromium --headless --dump-dom` of the page shows data
without waiting for the event stream. A screenshot of the page is kept in QOR_ARTIFACT_DIR (the
build directory).

Chromium is driven through its DevTools protocol over a pipe (file descriptors 3 and 4,
messages ending in NUL), with the standard library only. Skipped when chromium is absent."""

import base64
import fcntl
import json
import os
import queue
import shutil
import subprocess
import sys
import tempfile
import threading
import time
import urllib.request

import pytest

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "python"))
import qor_host  # noqa: E402
from qor_host.simulator import QorSim  # noqa: E402

DEADLINE = 60.0  # Chromium starts slowly on a busy machine


def chromium_executable():
    return os.environ.get("QOR_CHROMIUM") or shutil.which("chromium") or shutil.which("chromium-browser")


class Chromium:
    """A headless Chromium and one page of it, spoken to through the DevTools pipe."""

    def __init__(self, executable):
        self._profile = tempfile.mkdtemp(prefix="qor-live-view-chromium-")
        commands_read, self._commands = os.pipe()
        self._replies, replies_write = os.pipe()
        # Above the descriptors the child is given, so that dup2 below never meets itself.
        child_read = fcntl.fcntl(commands_read, fcntl.F_DUPFD_CLOEXEC, 10)
        child_write = fcntl.fcntl(replies_write, fcntl.F_DUPFD_CLOEXEC, 10)
        os.close(commands_read)
        os.close(replies_write)

        def pipes_as_3_and_4():
            os.dup2(child_read, 3)
            os.dup2(child_write, 4)

        self._log = open(os.path.join(self._profile, "chromium.log"), "wb")
        self._process = subprocess.Popen(
            [executable, "--headless=new", "--no-sandbox", "--disable-gpu", "--disable-dev-shm-usage",
             "--no-first-run", "--no-default-browser-check", "--disable-extensions", "--mute-audio",
             "--remote-debugging-pipe", "--user-data-dir=" + self._profile, "--window-size=1400,1100",
             "about:blank"],
            stdin=subprocess.DEVNULL, stdout=self._log, stderr=subprocess.STDOUT,
            preexec_fn=pipes_as_3_and_4, close_fds=False)
        os.close(child_read)
        os.close(child_write)
        self._next_id = 0
        self._answers = {}
        self._changed = threading.Condition()
        self._reader = threading.Thread(target=self._read, daemon=True)
        self._reader.start()
        self._session = None

    def _read(self):
        pending = b""
        while True:
            data = os.read(self._replies, 1 << 16)
            if not data:
                break
            pending += data
            while b"\0" in pending:
                text, pending = pending.split(b"\0", 1)
                message = json.loads(text)
                if "id" in message:
                    with self._changed:
                        self._answers[message["id"]] = message
                        self._changed.notify_all()
        with self._changed:
            self._answers[None] = {"error": {"message": "chromium closed the pipe"}}
            self._changed.notify_all()

    def call(self, method, params=None, session=True, timeout=DEADLINE):
        with self._changed:
            self._next_id += 1
            ident = self._next_id
        message = {"id": ident, "method": method, "params": params or {}}
        if session and self._session:
            message["sessionId"] = self._session
        os.write(self._commands, json.dumps(message).encode() + b"\0")
        with self._changed:
            if not self._changed.wait_for(lambda: ident in self._answers or None in self._answers, timeout):
                raise TimeoutError(f"{method}: no answer in {timeout} s")
            answer = self._answers.pop(ident, None) or self._answers[None]
        if "error" in answer:
            raise RuntimeError(f"{method}: {answer['error']}")
        return answer["result"]

    def open(self, url):
        target = self.call("Target.createTarget", {"url": "about:blank"}, session=False)["targetId"]
        self._session = self.call("Target.attachToTarget", {"targetId": target, "flatten": True},
                                  session=False)["sessionId"]
        self.call("Emulation.setDeviceMetricsOverride",
                  {"width": 1400, "height": 1100, "deviceScaleFactor": 1, "mobile": False})
        self.call("Page.navigate", {"url": url})

    def evaluate(self, expression):
        result = self.call("Runtime.evaluate", {"expression": expression, "returnByValue": True})
        return result["result"].get("value")

    def wait_for(self, expression, what, timeout=DEADLINE):
        """Polls `expression` in the page until it is truthy; returns its value."""
        end = time.monotonic() + timeout
        while time.monotonic() < end:
            value = self.evaluate(expression)
            if value:
                return value
            time.sleep(0.1)
        raise AssertionError(f"the page never showed {what}")

    def screenshot(self, path):
        data = self.call("Page.captureScreenshot", {"format": "png", "captureBeyondViewport": True})["data"]
        with open(path, "wb") as out:
            out.write(base64.b64decode(data))

    def close(self):
        try:
            self.call("Browser.close", session=False, timeout=10)
        except (RuntimeError, TimeoutError, OSError):
            pass
        try:
            self._process.wait(timeout=20)
        except subprocess.TimeoutExpired:
            self._process.kill()
            self._process.wait()
        os.close(self._commands)
        self._reader.join(5)
        os.close(self._replies)
        self._log.close()
        shutil.rmtree(self._profile, ignore_errors=True)


def live_view_url(sim):
    end = time.monotonic() + 10
    while time.monotonic() < end:
        for line in list(sim.output):
            if line.startswith("qor-sim live view on "):
                return line.split(" on ", 1)[1].strip()
        time.sleep(0.05)
    raise AssertionError("qor-sim printed no live view address")


@pytest.fixture
def browser():
    executable = chromium_executable()
    if not executable:
        pytest.skip("chromium is not installed")
    chromium = Chromium(executable)
    yield chromium
    chromium.close()


@pytest.fixture
def live_sim():
    executable = os.environ.get("QOR_SIM")
    if not executable:
        pytest.skip("QOR_SIM does not name the qor-sim executable")
    sim = QorSim.start("--http", "0", executable=executable)
    handle = qor_host.connect_robot("127.0.0.1", sim.port)
    assert handle > 0
    yield sim, handle
    qor_host.disconnect_robot(handle)
    assert sim.stop() == 0


def live_view_get(sim, path):
    with urllib.request.urlopen(live_view_url(sim).rstrip("/") + path, timeout=DEADLINE) as answer:
        assert answer.status == 200
        return answer.read()


def test_a_plain_headless_load_shows_data(live_sim):
    """What `chromium --headless --screenshot` sees: the DOM once the page has loaded, before
    any event could arrive."""
    executable = chromium_executable()
    if not executable:
        pytest.skip("chromium is not installed")
    sim, h = live_sim
    assert qor_host.set_digital_output(h, 4, 1) == qor_host.SUCCESS
    assert qor_host.get_servo_state(h, 0)[0] == qor_host.SUCCESS  # the output is set by now
    profile = tempfile.mkdtemp(prefix="qor-live-view-dump-")
    try:
        dom = subprocess.run(
            [executable, "--headless=new", "--no-sandbox", "--disable-gpu", "--disable-dev-shm-usage",
             "--no-first-run", "--user-data-dir=" + profile, "--dump-dom", live_view_url(sim)],
            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True, timeout=DEADLINE).stdout
    finally:
        shutil.rmtree(profile, ignore_errors=True)
    assert 'data-initial="shown"' in dom
    assert '<td id="r1-j3">90.000</td>' in dom
    assert dom.count('class="lamp on"') == 1
    assert "0x2002 <small>servo state query</small>" in dom  # the frames, with their names


def move_to(values, velocity=60):
    move = qor_host.MoveCmd()
    move.targetPosValue = qor_host.DoubleVector(values)
    move.velocity = velocity
    return move


def test_page_follows_joints_and_the_current_line(browser, live_sim):
    sim, h = live_sim
    browser.open(live_view_url(sim))
    browser.wait_for("document.body.dataset.updates > 2", "any state")
    assert browser.evaluate("document.getElementById('r1-j3').textContent") == "90.000"
    assert browser.evaluate("document.getElementById('link').textContent") == "live"

    # A move: the joint values on the page change while it runs and end at the target.
    assert qor_host.set_servo_poweron(h) == qor_host.SUCCESS
    assert qor_host.set_digital_output(h, 2, 1) == qor_host.SUCCESS
    assert qor_host.set_digital_output(h, 5, 1) == qor_host.SUCCESS
    assert qor_host.set_analog_output(h, 2, 4.5) == qor_host.SUCCESS
    assert qor_host.robot_movej(h, move_to([40.0, -20.0, 60.0, 10.0, -60.0, 30.0, 0.0])) == qor_host.SUCCESS
    browser.wait_for("document.getElementById('r1-j1').textContent === '40.000'", "joint 1 at 40")
    assert browser.evaluate("document.getElementById('r1-j6').textContent") == "30.000"
    assert browser.evaluate("document.querySelectorAll('#do .lamp.on').length") == 2
    browser.wait_for("document.querySelector('#ao').children[1].lastChild.textContent === '4.50'", "analog output 2")

    # A program: the current line on the page moves on and its line is highlighted.
    assert qor_host.job_create(h, "LiveDemo") == qor_host.SUCCESS
    steps = [
        lambda line: qor_host.job_insert_moveJ(h, line, move_to([0.0, 0.0, 90.0, 0.0, -90.0, 0.0, 0.0], 40)),
        lambda line: qor_host.job_insert_timer_command(h, line, 1.0),
        lambda line: qor_host.job_insert_moveJ(h, line, move_to([-30.0, 25.0, 70.0, -20.0, -50.0, 45.0, 0.0], 40)),
        lambda line: qor_host.job_insert_timer_command(h, line, 1.0),
        lambda line: qor_host.job_insert_moveJ(h, line, move_to([20.0, 10.0, 100.0, 15.0, -80.0, -30.0, 0.0], 40)),
        lambda line: qor_host.job_insert_timer_command(h, line, 30.0),
    ]
    for line, insert in enumerate(steps, start=1):
        assert insert(line) == qor_host.SUCCESS
    browser.wait_for("document.querySelectorAll('#r1-program li').length === 6", "the job's six lines")
    # Each line as a person reads it; a click shows its JSON.
    lines = browser.evaluate("[...document.querySelectorAll('#r1-program li')].map(li => li.textContent)")
    assert lines[0].startswith("1MOVJ RF (0, 0, 90, 0, -90, 0, 0) V=40"), lines
    assert lines[1] == "2TIMER 1 s", lines
    browser.evaluate("document.querySelector('#r1-program li').click()")
    raw = browser.wait_for("(document.querySelector('#r1-program li pre') || {}).textContent", "a line's JSON")
    assert json.loads(raw)["type"] == 1
    # An unsupported request: its warning is highlighted in the frame log.
    assert qor_host.send_message(h, 0x7ABC, "{}") == qor_host.SUCCESS
    browser.wait_for("!!document.querySelector('#frames tr.warning')", "a warning in the frame log")
    # Frame codes come with their names.
    assert browser.evaluate("document.querySelector('#frames tr.warning td.code').textContent") == \
        "0x2B03 warning notification"
    codes = browser.evaluate("[...document.querySelectorAll('#frames td.code')].map(td => td.textContent)")
    assert "0x4501 move joint" in codes and "0x3121 job insert instruction" in codes

    assert qor_host.job_run(h, "LiveDemo") == qor_host.SUCCESS
    first = browser.wait_for("+document.getElementById('r1-line').textContent", "a current line")
    later = browser.wait_for("+document.getElementById('r1-line').textContent >= 4 && "
                             "document.getElementById('r1-line').textContent", "the current line moving on")
    assert int(later) > first
    assert browser.evaluate("document.querySelector('#r1-program li.current').firstChild.textContent") == str(later)
    browser.wait_for("document.getElementById('r1-line').textContent === '6'", "the last line")
    time.sleep(0.5)  # a few more points on the plots

    # A page opened now plots the whole run, which the server kept.
    started = browser.evaluate("robots.get(1).history[0].time")
    browser.open(live_view_url(sim))
    browser.wait_for("document.body.dataset.initial === 'shown'", "the state of the first paint")
    late = browser.evaluate("robots.get(1).history.map(s => s.time)")
    assert late[0] <= started + 0.5 and late[-1] - late[0] > 3, (started, late[:3], late[-3:])
    assert browser.evaluate("document.getElementById('r1-line').textContent") == "6"

    artifacts = os.environ.get("QOR_ARTIFACT_DIR") or tempfile.gettempdir()
    path = os.path.join(artifacts, "qor-sim-live.png")
    browser.screenshot(path)
    with open(path, "rb") as png:
        assert png.read(8) == b"\x89PNG\r\n\x1a\n"
    print("screenshot:", path)


def test_a_long_job_keeps_the_page_and_its_events_alive(browser, tmp_path):
    """A job whose whole text is far beyond the bound of a client's output (once /state and
    /events came back empty): the page shows a window of lines, fetches the others when they
    are scrolled into view, shows a far line's JSON on a click, and its events keep coming."""
    executable = os.environ.get("QOR_SIM")
    if not executable:
        pytest.skip("QOR_SIM does not name the qor-sim executable")
    lines = 2000
    sim = QorSim.start("--http", "0", executable=executable, job_dir=tmp_path)
    h = qor_host.connect_robot("127.0.0.1", sim.port)
    try:
        assert h > 0
        # One line as the simulator writes it, repeated with a speed of its own per line.
        assert qor_host.job_create(h, "Seed") == qor_host.SUCCESS
        assert qor_host.job_insert_moveJ(h, 1, move_to([1.0, 2.0, 3.0, 4.0, 5.0, 6.0, 7.0], 10)) == qor_host.SUCCESS
        result, _, content = qor_host.job_get_command_content_by_line(h, 1, 0)
        assert result == qor_host.SUCCESS
        line = json.loads(content)
        long_job = []
        for i in range(lines):
            line["velocity"] = line["ParaV"]["data"] = i % 90 + 1
            long_job.append(json.loads(json.dumps(line)))
        text = json.dumps({"lines": long_job})
        assert len(text) > 1 << 20
        (tmp_path / "R1" / "Long.JBR").write_text(text)  # as the controller keeps a job
        assert qor_host.job_open(h, "Long") == qor_host.SUCCESS

        state = json.loads(live_view_get(sim, "/state"))
        assert state["robots"][0]["program"]["lines"] == lines
        browser.open(live_view_url(sim))
        browser.wait_for(f"document.getElementById('r1-lines').textContent === '{lines}'", "the long job")
        shown = browser.evaluate("[...document.querySelectorAll('#r1-program li[data-line]')].map(li => +li.dataset.line)")
        assert 0 < len(shown) < 1000 and shown[0] == 1, shown[:5]
        assert browser.evaluate("document.querySelector('#r1-program li[data-line=\"3\"]').textContent") \
            .startswith("3MOVJ RF (1, 2, 3, 4, 5, 6, 7) V=3 ")

        # Scrolled into view, the lines after the window arrive.
        after = shown[-1] + 1
        browser.evaluate("document.querySelector('#r1-program li.gap').scrollIntoView()")
        browser.wait_for(f"!!document.querySelector('#r1-program li[data-line=\"{after}\"]')", f"line {after}")
        assert browser.evaluate(f"document.querySelector('#r1-program li[data-line=\"{after}\"]').textContent") \
            .startswith(f"{after}MOVJ RF (1, 2, 3, 4, 5, 6, 7) V={(after - 1) % 90 + 1} ")
        # ... and a line's JSON on a click.
        browser.evaluate(f"document.querySelector('#r1-program li[data-line=\"{after}\"]').click()")
        raw = browser.wait_for(f"(document.querySelector('#r1-program li[data-line=\"{after}\"] pre') || {{}})"
                               ".textContent", "a far line's JSON")
        assert json.loads(raw)["velocity"] == (after - 1) % 90 + 1

        # The event stream goes on: an output set now shows up.
        before = browser.evaluate("+document.body.dataset.updates")
        assert qor_host.set_digital_output(h, 6, 1) == qor_host.SUCCESS
        browser.wait_for("document.querySelectorAll('#do .lamp.on').length === 1", "the output set after the job")
        assert browser.evaluate("+document.body.dataset.updates") > before
        assert browser.evaluate("document.getElementById('link').textContent") == "live"
    finally:
        qor_host.disconnect_robot(h)
        assert sim.stop() == 0
