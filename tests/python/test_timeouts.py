"""Waits from Python: the Timeouts record, the process-wide defaults and the waits of one handle."""

import time

import pytest

import qor_host

UNKNOWN = 999  # no test connects that many handles
FIELDS = ["replyMs", "connectMs", "sendMs", "pollCount", "pollIntervalMs"]


def values(timeouts):
    return {name: getattr(timeouts, name) for name in FIELDS}


def timeouts(**changes):
    record = qor_host.Timeouts()
    for name, value in changes.items():
        setattr(record, name, value)
    return record


@pytest.fixture
def restore_defaults():
    saved = qor_host.Timeouts()
    assert qor_host.get_default_timeouts(saved) == 0
    yield
    assert qor_host.set_default_timeouts(saved) == 0


def test_record_starts_with_the_library_defaults():
    assert values(qor_host.Timeouts()) == {
        "replyMs": 1000, "connectMs": 0, "sendMs": 5000, "pollCount": 25, "pollIntervalMs": 20}


def test_defaults_come_back_in_the_record_passed(restore_defaults, fake, connect):
    chosen = timeouts(replyMs=250, pollCount=3, pollIntervalMs=0)
    assert qor_host.set_default_timeouts(chosen) == 0
    read = qor_host.Timeouts()
    assert qor_host.get_default_timeouts(read) == 0
    assert values(read) == values(chosen)
    # A connection opened afterwards starts with them.
    handle = connect(fake)
    of_handle = qor_host.Timeouts()
    assert qor_host.get_timeouts(handle, of_handle) == 0
    assert values(of_handle) == values(chosen)


def test_waits_of_one_handle(fake, connect, second_fake):
    first, second = connect(fake), connect(second_fake)
    assert qor_host.set_timeouts(first, timeouts(replyMs=50)) == 0
    read = qor_host.Timeouts()
    assert qor_host.get_timeouts(first, read) == 0 and read.replyMs == 50
    assert qor_host.get_timeouts(second, read) == 0 and read.replyMs == 1000
    assert qor_host.set_timeouts(UNKNOWN, timeouts()) == qor_host.DISCONNECT
    assert qor_host.get_timeouts(UNKNOWN, read) == qor_host.DISCONNECT


@pytest.mark.parametrize("field, value", [
    ("replyMs", 0), ("replyMs", 3600001), ("connectMs", -1), ("sendMs", 0), ("pollCount", 0),
    ("pollCount", 100001), ("pollIntervalMs", -1), ("pollIntervalMs", 60001),
])
def test_values_out_of_range_change_nothing(restore_defaults, handle, field, value):
    before_default, before_handle = qor_host.Timeouts(), qor_host.Timeouts()
    qor_host.get_default_timeouts(before_default)
    qor_host.get_timeouts(handle, before_handle)
    wrong = timeouts(**{field: value})
    assert qor_host.set_default_timeouts(wrong) == qor_host.PARAM_ERR
    assert qor_host.set_timeouts(handle, wrong) == qor_host.PARAM_ERR
    after_default, after_handle = qor_host.Timeouts(), qor_host.Timeouts()
    qor_host.get_default_timeouts(after_default)
    qor_host.get_timeouts(handle, after_handle)
    assert values(after_default) == values(before_default)
    assert values(after_handle) == values(before_handle)


@pytest.mark.parametrize("value", [2 ** 31, -2 ** 31 - 1, 1.5, "100", None])
def test_fields_take_only_ints(value):
    record = qor_host.Timeouts()
    with pytest.raises((TypeError, OverflowError)):
        record.replyMs = value
    assert record.replyMs == 1000


def test_query_to_a_silent_peer_ends_within_the_handle_s_reply_wait(fake, handle):
    # The fake answers nothing it has no script for.
    assert qor_host.set_timeouts(handle, timeouts(replyMs=100)) == 0
    started = time.monotonic()
    assert qor_host.get_servo_state(handle, 0) == [qor_host.RECEIVE_FAILED, 0]
    elapsed = time.monotonic() - started
    assert 0.09 <= elapsed < 0.9
    assert fake.wait_for_code(0x2002) is not None


@pytest.mark.parametrize("name", ["set_default_timeouts", "get_default_timeouts", "set_timeouts",
                                  "get_timeouts", "Timeouts"])
def test_published_with_docstrings(name):
    text = getattr(qor_host, name).__doc__
    assert text and "Timeouts" in text
    if name.startswith("get_"):
        assert "Fills the Timeouts record passed" in text
