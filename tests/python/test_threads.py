"""The module under several Python threads at once, with callables registered: threads on their
own handles and on one shared handle, callables re-registered while frames arrive, and a handle
disconnected while its callables and other threads are busy."""

import threading

import pytest

import qor_host
from conftest import FakeController, Recorder

THREADS = 4
ROUNDS = 50


def servo_rounds(handle, errors):
    for _ in range(ROUNDS):
        result = qor_host.get_servo_state(handle, 0)
        if result != [0, 1]:
            errors.append((handle, result))


def run_all(targets):
    threads = [threading.Thread(target=target) for target in targets]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join(60)
    assert not any(thread.is_alive() for thread in threads)


@pytest.fixture
def controllers(connect):
    fakes = [FakeController() for _ in range(THREADS)]
    for fake in fakes:
        fake.reply(0x2002, 0x2003, {"state": 1})
    yield [(fake, connect(fake)) for fake in fakes]
    for fake in fakes:
        fake.close()


@pytest.mark.parametrize("shared", [False, True], ids=["own handles", "one shared handle"])
def test_threads_query_while_callables_run(controllers, shared):
    frames = {handle: Recorder() for _, handle in controllers}
    notes = {handle: Recorder() for _, handle in controllers}
    for _, handle in controllers:
        assert qor_host.recv_message_wrapper(handle, frames[handle]) == 0
        assert qor_host.set_error_warning_message_callback_wrapper(handle, notes[handle]) == 0
    errors = []

    def work(fake, handle):
        for i in range(ROUNDS):
            fake.send(0x2B03, {"code": i, "data": "note", "kind": 1})
        servo_rounds(controllers[0][1] if shared else handle, errors)

    run_all([lambda f=fake, h=handle: work(f, h) for fake, handle in controllers])
    assert errors == []
    for fake, handle in controllers:
        assert notes[handle].wait_for(ROUNDS)
        # Notifications reach the callable of their own connection, in order.
        assert [call[2] for call in notes[handle].calls] == list(range(ROUNDS))


def test_registering_again_while_frames_arrive(controllers):
    fake, handle = controllers[0]
    counts = Recorder()
    stop = threading.Event()

    def register():
        while not stop.is_set():
            assert qor_host.recv_message_wrapper(handle, counts) == 0

    def send():
        for _ in range(ROUNDS):
            fake.send(0x0999, "frame")
        stop.set()

    run_all([register, register, send])
    assert counts.wait_for(ROUNDS)


def test_disconnect_while_callables_and_queries_run(controllers):
    (victim_fake, victim), others = controllers[0], controllers[1:]
    busy = threading.Event()

    def slow(*args):
        busy.set()

    assert qor_host.recv_message_wrapper(victim, slow) == 0
    errors = []
    results = []

    def hammer_victim():
        for _ in range(ROUNDS):
            results.append(qor_host.get_servo_state(victim, 0)[0])

    def flood_victim():
        for _ in range(ROUNDS):
            victim_fake.send(0x0999, "frame")

    def disconnect():
        busy.wait(5)
        assert qor_host.disconnect_robot(victim) == 0

    targets = [hammer_victim, flood_victim, disconnect]
    targets += [lambda h=handle: servo_rounds(h, errors) for _, handle in others]
    run_all(targets)
    assert errors == []
    assert set(results) <= {qor_host.SUCCESS, qor_host.DISCONNECT, qor_host.RECEIVE_FAILED}
    assert qor_host.get_connection_status(victim) == qor_host.DISCONNECT
