"""Calling operations: how results and reference parameters travel, and conversion errors."""

import json

import pytest

import qor_host

UNKNOWN = 999  # no test connects that many handles


def request(fake, code):
    payload = fake.wait_for_code(code)
    assert payload is not None, f"no request 0x{code:04X}"
    return json.loads(payload)


def test_query_returns_result_code_then_outputs(fake, handle):
    fake.reply(0x2002, 0x2003, {"state": 3})
    assert qor_host.get_servo_state(handle, 0) == [0, 3]
    assert qor_host.get_servo_state_robot(handle, 2, 0) == [0, 3]
    assert [json.loads(payload) for payload in fake.received(0x2002)] == [{"robot": 1}, {"robot": 2}]


def test_operation_without_outputs_returns_the_code_alone(fake, handle):
    result = qor_host.set_robots_parallel(handle, True)
    assert result == 0 and type(result) is int
    assert fake.wait_for_code(0x2001) == b'{"mode":1,"robot":1}\n'


def test_vector_argument_is_filled_in_place(fake, handle):
    fake.reply(0x2F07, 0x2F08, {"pos": [1.5, 2, 3, 4, 5, 6, 7]})
    position = qor_host.DoubleVector([9.0] * 10)
    assert qor_host.get_current_position(handle, 0, position) == 0
    assert list(position) == [1.5, 2.0, 3.0, 4.0, 5.0, 6.0, 7.0]
    assert request(fake, 0x2F07) == {"coord": 0, "robot": 1}


def test_enumeration_output_comes_back_as_int(fake, handle):
    fake.reply(0x2E02, 0x2E03, {"type": qor_host.FOUR_AXLE_SCARA})
    assert qor_host.get_robot_type(handle, qor_host.NOTYPE) == [0, qor_host.FOUR_AXLE_SCARA]


@pytest.mark.parametrize("call, expected", [
    (lambda: qor_host.get_servo_state(UNKNOWN, 7), [-2, 7]),                            # int&
    (lambda: qor_host.get_teachbox_connection_status(UNKNOWN, True), [-2, True]),       # bool&
    (lambda: qor_host.get_global_variant(UNKNOWN, "GD001", 1.5), [-2, 1.5]),            # double&
    (lambda: qor_host.get_controller_id(UNKNOWN), [-2, ""]),                            # std::string&
], ids=["int", "bool", "double", "string"])
def test_reference_kinds_append_their_value(call, expected):
    result = call()
    assert result == expected
    assert [type(value) for value in result] == [type(value) for value in expected]


def test_text_arguments_travel_as_utf8(fake, handle):
    assert qor_host.send_message(handle, 0x11234, "grüß {}") == 0
    assert fake.wait_for_code(0x1234) == "grüß {}".encode()


@pytest.mark.parametrize("call, error, message", [
    (lambda: qor_host.get_servo_state("1", 0), TypeError,
     "in method 'get_servo_state', argument 1 of type 'SOCKETFD'"),
    (lambda: qor_host.get_servo_state(2 ** 31, 0), OverflowError,
     "in method 'get_servo_state', argument 1 of type 'SOCKETFD'"),
    (lambda: qor_host.get_servo_state(1, "3"), TypeError,
     "in method 'get_servo_state', argument 2 of type 'int'"),
    (lambda: qor_host.get_robot_type(1, "x"), TypeError,
     "in method 'get_robot_type', argument 2 of type 'RobotType'"),
    (lambda: qor_host.connect_robot(1, "9000"), TypeError,
     "in method 'connect_robot', argument 1 of type 'std::string const &'"),
    (lambda: qor_host.send_message(1, 2, None), ValueError,
     "invalid null reference in method 'send_message', argument 3 of type 'std::string const &'"),
    (lambda: qor_host.recv_message(1, print), TypeError,
     "in method 'recv_message', argument 2 of type 'ReceiveCallback'"),
    # The value read may be left out (it then starts from 0): one argument less is no error.
    (lambda: qor_host.get_servo_state(), TypeError, "get_servo_state expected at least 1 arguments, got 0"),
    (lambda: qor_host.get_servo_state_robot(1, 1, 0, 0), TypeError,
     "get_servo_state_robot expected at most 3 arguments, got 4"),
    (lambda: qor_host.set_servo_state(1), TypeError, "set_servo_state expected 2 arguments, got 1"),
    # Functions of one argument are checked by the interpreter itself, with its own text.
    (lambda: qor_host.get_controller_id(1, ""), TypeError, None),
])
def test_conversion_errors_name_function_and_argument(call, error, message):
    with pytest.raises(error) as raised:
        call()
    assert message is None or str(raised.value) == message
