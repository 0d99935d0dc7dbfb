"""Python callables as connection callbacks, and the interpreter lock around library calls.

The callable registries are process-wide and keep their entries; a connection's events reach
only the callable registered for its handle.
"""

import contextlib
import sys

import pytest

import qor_host
from conftest import Recorder

UNKNOWN = 999  # no test connects that many handles
ADAPTERS = [qor_host.recv_message_wrapper, qor_host.set_error_warning_message_callback_wrapper]


@contextlib.contextmanager
def unraisable_reports():
    """Collects what is reported through sys.unraisablehook, as (exception type, text)."""
    reports = Recorder()
    previous = sys.unraisablehook
    sys.unraisablehook = lambda report: reports(type(report.exc_value), str(report.exc_value))
    try:
        yield reports
    finally:
        sys.unraisablehook = previous


def test_function_pointer_parameters_refuse_none(handle):
    assert qor_host.recv_message(handle, None) == qor_host.PARAM_ERR
    assert qor_host.set_receive_error_or_warnning_message_callback(handle, None) == qor_host.PARAM_ERR


@pytest.mark.parametrize("adapter", ADAPTERS, ids=lambda a: a.__name__)
def test_adapters_refuse_what_is_not_callable(adapter, handle):
    with pytest.raises(ValueError, match="^Provided callback is not callable!$"):
        adapter(handle, 42)


def test_events_reach_only_the_callable_of_their_connection(fake, second_fake, connect):
    first, second = connect(fake), connect(second_fake)
    assert first < second < UNKNOWN
    frames, notes = Recorder(), Recorder()
    for handle in (UNKNOWN, second, first):
        # The unknown handle's entry stays registered although -2 is returned.
        expected = qor_host.DISCONNECT if handle == UNKNOWN else 0
        assert qor_host.recv_message_wrapper(handle, lambda *args, h=handle: frames(h, *args)) == expected
        assert qor_host.set_error_warning_message_callback_wrapper(
            handle, lambda *args, h=handle: notes(h, *args)) == expected
    fake.send(0x0999, "on the first connection")
    fake.send(0x2B03, {"code": 1, "data": "first", "kind": 2})
    second_fake.send(0x0999, "on the second connection")
    second_fake.send(0x2B04, {"code": 2, "data": "second", "kind": 3})
    assert frames.wait_for(4) and notes.wait_for(2)
    # Frames of each connection arrive in order, the two connections in either order.
    assert sorted(frames.calls) == sorted([
        (first, 0x0999, "on the first connection"),
        (first, 0x2B03, '{"code":1,"data":"first","kind":2}'),
        (second, 0x0999, "on the second connection"),
        (second, 0x2B04, '{"code":2,"data":"second","kind":3}'),
    ])
    assert sorted(notes.calls) == [(first, 2, "first", 1), (second, 3, "second", 2)]


def test_registering_again_replaces_the_callable(fake, handle):
    old, new = Recorder(), Recorder()
    assert qor_host.recv_message_wrapper(handle, old) == 0
    assert qor_host.recv_message_wrapper(handle, new) == 0
    fake.send(0x0999, "after")
    assert new.wait_for(1)
    assert new.calls == [(0x0999, "after")] and old.calls == []


def test_notifications_reach_the_callable(fake, handle):
    notes = Recorder()
    assert qor_host.set_error_warning_message_callback_wrapper(handle, notes) == 0
    fake.send(0x2B03, {"code": 1001, "data": "abc", "kind": 2})
    fake.send(0x2B04, {"code": 7, "data": "Übertemperatur", "kind": 3})
    assert notes.wait_for(2)
    assert notes.calls == [(2, "abc", 1001), (3, "Übertemperatur", 7)]


def test_exception_in_a_callable_is_reported_and_later_calls_go_on(fake, handle):
    def fail(code, text):
        raise RuntimeError(f"failed on {text}")

    calls = Recorder(fail)
    with unraisable_reports() as reports:
        try:
            assert qor_host.recv_message_wrapper(handle, calls) == 0
            fake.send(0x0999, "one")
            fake.send(0x0999, "two")
            assert calls.wait_for(2) and reports.wait_for(2)
        finally:
            qor_host.recv_message_wrapper(handle, lambda code, text: None)
    assert calls.calls == [(0x0999, "one"), (0x0999, "two")]
    assert reports.calls == [(RuntimeError, "failed on one"), (RuntimeError, "failed on two")]


def test_text_that_is_not_utf8_skips_the_call(fake, handle):
    calls = Recorder()
    with unraisable_reports() as reports:
        assert qor_host.recv_message_wrapper(handle, calls) == 0
        fake.send(0x0999, b"\xff\xfe")
        fake.send(0x0999, "after")
        assert calls.wait_for(1)
    # Frames are handled in order: the first one was skipped, and without an error left behind.
    assert calls.calls == [(0x0999, "after")]
    assert reports.calls == []


def test_registry_keeps_one_reference_until_replaced(handle):
    def callback(code, text):
        pass

    before = sys.getrefcount(callback)
    assert qor_host.recv_message_wrapper(handle, callback) == 0
    assert sys.getrefcount(callback) == before + 1
    assert qor_host.recv_message_wrapper(handle, print) == 0
    assert sys.getrefcount(callback) == before


def test_callback_while_a_query_waits_does_not_make_it_fail(fake, handle):
    # The controller sends a frame ahead of the reply: its callable runs on the I/O thread
    # while this thread waits in the query, and the reply is read only after it returns.
    calls = Recorder()
    assert qor_host.recv_message_wrapper(handle, calls) == 0
    fake.always(0x2002, lambda payload: [(0x0999, "ahead of the reply"), (0x2003, {"state": 3})])
    assert qor_host.get_servo_state(handle, 0) == [0, 3]
    assert calls.calls[0] == (0x0999, "ahead of the reply")


def test_other_python_threads_run_while_a_call_waits(fake, handle):
    # The fake's reader is a Python thread: it can only see the request, and answer it, while
    # this thread is still inside the call if the call runs without the interpreter lock.
    in_call = []
    observed = []

    def answer(payload):
        observed.append(bool(in_call))
        return [(0x2003, {"state": 1})]

    fake.always(0x2002, answer)
    in_call.append(True)
    result = qor_host.get_servo_state(handle, 0)
    in_call.clear()
    assert result == [0, 1]
    assert observed == [True]
