"""A callable that disconnects the connection it is running for, on that connection's I/O thread.

The connection closes without waiting for its own thread, which ends once the callable has
returned; the process lives on and the handle is released.
"""

import pytest

import qor_host
from conftest import Recorder

CASES = [
    (qor_host.recv_message_wrapper, 0x0999, "raw frame"),
    (qor_host.set_error_warning_message_callback_wrapper, 0x2B04, {"code": 1, "data": "error", "kind": 3}),
]


@pytest.mark.parametrize("adapter, code, message", CASES, ids=["raw receive", "notification"])
def test_callable_may_disconnect_its_own_connection(fake, adapter, code, message):
    handle = qor_host.connect_robot("127.0.0.1", fake.port)
    assert handle > 0
    assert fake.wait_for_connections(1)
    results = Recorder()

    def disconnect_own(*args):
        results(qor_host.get_callback_handle(), qor_host.disconnect_robot(handle))

    assert adapter(handle, disconnect_own) == 0
    fake.send(code, message)
    fake.send(code, message)  # read after the close, if at all: never handled
    assert results.wait_for(1)
    assert results.calls[0] == (handle, 0)
    assert qor_host.get_connection_status(handle) == qor_host.DISCONNECT
    assert not results.wait_for(2, timeout=0.2)

    # The library carries on: a new connection answers as usual.
    fake.reply(0x2002, 0x2003, {"state": 1})
    again = qor_host.connect_robot("127.0.0.1", fake.port)
    assert again > 0
    try:
        assert qor_host.get_servo_state(again, 0) == [0, 1]
    finally:
        qor_host.disconnect_robot(again)
