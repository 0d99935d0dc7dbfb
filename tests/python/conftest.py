"""Fixtures of the module tests: a scriptable fake controller on 127.0.0.1 and connected handles;
qor-sim comes from the package's own pytest plugin (qor_host.testing), as it does for users.

The fake is a real TCP server speaking the controller's frame format: 0x4E 0x66, 16-bit payload
length, 16-bit command code (both big-endian), the payload, and a big-endian CRC-32 over
everything after the magic. Replies carry one trailing byte after the JSON text, which the
client drops.
"""

import json
import socket
import struct
import threading
import zlib

import pytest

import qor_host

# The plugin the package registers with pytest when installed; named here for the build tree.
pytest_plugins = ["qor_host.testing"]

DEADLINE = 2.0  # seconds to wait for something the test expects to happen


def frame(code, payload):
    """A complete frame for `payload` (bytes) under `code`."""
    body = struct.pack(">HH", len(payload), code) + payload
    return b"\x4e\x66" + body + struct.pack(">I", zlib.crc32(body))


def reply_payload(message):
    """Payload of a reply: the JSON text (a str, or an object to serialise) and one trailing byte."""
    if isinstance(message, bytes):
        return message + b"\n"
    text = message if isinstance(message, str) else json.dumps(message, separators=(",", ":"))
    return text.encode() + b"\n"


class FakeController:
    """Answers requests by a per-code script, records every frame it receives and can send
    unsolicited frames. Responders run on the connection's reader thread and return a list of
    (code, message) replies."""

    def __init__(self):
        self._server = socket.create_server(("127.0.0.1", 0))
        self.port = str(self._server.getsockname()[1])
        self._changed = threading.Condition()
        self._sending = threading.Lock()  # frames written from several threads never interleave
        self._received = []
        self._responders = {}
        self._connections = []
        self._threads = []
        self._accepting = threading.Thread(target=self._accept, daemon=True)
        self._accepting.start()

    def always(self, code, responder):
        """Answers every request of `code` with the replies `responder(payload)` returns."""
        with self._changed:
            self._responders[code] = responder

    def reply(self, code, reply_code, message):
        """Answers every request of `code` with one reply frame carrying `message`."""
        self.always(code, lambda payload: [(reply_code, message)])

    def send(self, code, message):
        """Sends one frame to every open connection."""
        data = frame(code, reply_payload(message))
        with self._changed:
            connections = list(self._connections)
        for connection in connections:
            self._write(connection, data)

    def wait_for_connections(self, count):
        with self._changed:
            return self._changed.wait_for(lambda: len(self._connections) >= count, DEADLINE)

    def received(self, code):
        """Payloads of the frames of `code` received so far, in order."""
        with self._changed:
            return [payload for got, payload in self._received if got == code]

    def wait_for_code(self, code, timeout=DEADLINE):
        """The payload of the first received frame of `code`, or None when none came in time."""
        def first():
            return next((payload for got, payload in self._received if got == code), None)

        with self._changed:
            self._changed.wait_for(lambda: first() is not None, timeout)
            return first()

    def close(self):
        """Closes the server and every connection; closing again does nothing."""
        if self._server.fileno() < 0:
            return
        self._server.shutdown(socket.SHUT_RDWR)  # wakes the accepting thread
        self._server.close()
        self._accepting.join(DEADLINE)
        with self._changed:
            connections = list(self._connections)
        for connection in connections:
            try:
                connection.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass  # the client has already closed it
            connection.close()
        for thread in self._threads:
            thread.join(DEADLINE)

    def _accept(self):
        while True:
            try:
                connection, _ = self._server.accept()
            except OSError:
                return
            reader = threading.Thread(target=self._read, args=(connection,), daemon=True)
            reader.start()
            with self._changed:
                self._connections.append(connection)
                self._threads.append(reader)
                self._changed.notify_all()

    def _read(self, connection):
        try:
            while True:
                header = self._read_exactly(connection, 6)
                length, code = struct.unpack(">HH", header[2:])
                payload = self._read_exactly(connection, length + 4)[:length]
                with self._changed:
                    self._received.append((code, payload))
                    responder = self._responders.get(code)
                    self._changed.notify_all()
                for reply_code, message in responder(payload) if responder else []:
                    self._write(connection, frame(reply_code, reply_payload(message)))
        except OSError:
            return

    def _write(self, connection, data):
        with self._sending:
            connection.sendall(data)

    @staticmethod
    def _read_exactly(connection, count):
        data = b""
        while len(data) < count:
            chunk = connection.recv(count - len(data))
            if not chunk:
                raise ConnectionError("peer closed")
            data += chunk
        return data


class Recorder:
    """A callable that records its calls and lets a test wait for them."""

    def __init__(self, action=None):
        self._action = action
        self._changed = threading.Condition()
        self.calls = []

    def __call__(self, *args):
        with self._changed:
            self.calls.append(args)
            self._changed.notify_all()
        if self._action:
            self._action(*args)

    def wait_for(self, count, timeout=DEADLINE):
        with self._changed:
            return self._changed.wait_for(lambda: len(self.calls) >= count, timeout)


def _fake_controller_fixture():
    @pytest.fixture
    def fake_controller():
        controller = FakeController()
        yield controller
        controller.close()

    return fake_controller


fake = _fake_controller_fixture()
second_fake = _fake_controller_fixture()  # for tests that need two controllers


@pytest.fixture
def connect():
    """Connects handles to fake controllers and disconnects them after the test."""
    handles = []
    per_controller = {}

    def connect_to(controller):
        handle = qor_host.connect_robot("127.0.0.1", controller.port)
        assert handle > 0
        handles.append(handle)
        # Frames the fake sends reach only the connections it has accepted.
        per_controller[id(controller)] = per_controller.get(id(controller), 0) + 1
        assert controller.wait_for_connections(per_controller[id(controller)])
        return handle

    yield connect_to
    for handle in handles:
        qor_host.disconnect_robot(handle)


@pytest.fixture
def handle(fake, connect):
    """A handle connected to `fake`."""
    return connect(fake)


@pytest.fixture
def simulator(qor_sim):
    """qor-sim for one test (the qor_sim fixture of qor_host.testing): its command service on a
    port of the system's choice, its other services off."""
    return qor_sim


@pytest.fixture
def sim_handle(simulator):
    """A handle connected to `simulator`."""
    handle = qor_host.connect_robot(simulator.host, simulator.port)
    assert handle > 0
    yield handle
    qor_host.disconnect_robot(handle)
