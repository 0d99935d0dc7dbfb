"""Instruction records and job insertion from Python: condition lists built with the module's
containers reach the controller as the instruction the library renders."""

import json
import re

import pytest

import qor_host

INSERT = 0x3121
LOCAL_POSITION = 0x3124
SET_LOCAL_POSITION = 0x3125


MARKER = 0x7FFF


def sent_so_far(fake, handle):
    """Sends a marker and waits for it: frames of one connection arrive in order, so every
    request sent before it has arrived too."""
    assert qor_host.send_message(handle, MARKER, "marker") == 0
    assert fake.wait_for_code(MARKER) is not None


def literal(data):
    return {"data": data, "secondvalue": 0, "value": 0, "varname": ""}


def comparison(key, logic_type, des_value="0"):
    condition = qor_host.Condition()
    condition.key = key
    condition.logicType = logic_type
    condition.desValue = des_value
    return condition


def test_while_loop_with_two_condition_groups(fake, handle):
    variable = comparison("GI001", qor_host.GREATER_EQUAL, "5")
    variable.paraGroupOne.value = qor_host.ParaType_varGINT
    variable.paraGroupOne.varname = "GI001"
    variable.paraGroupOne.data = 2
    groups = qor_host.VectorVectorCondition()
    groups.append(qor_host.VectorCondition([comparison("I001", qor_host.EQUAL_TO), variable]))
    groups.append([comparison("I002", qor_host.NOT_EQUAL_TO, "1")])  # a plain list converts too
    assert qor_host.job_insert_while_robot(handle, 2, 7, groups, [1], [[2], []]) == 0
    assert qor_host.job_insert_end_while(handle, 9) == 0

    payload = fake.wait_for_code(INSERT)
    assert payload is not None
    # Compact text with sorted keys: integers stay integers, operands go out as reals.
    assert payload.startswith(b'{"cmd":{"logout":false,"type":13,')
    request = json.loads(payload)
    assert {key: request[key] for key in ("pos", "robot", "savejobfile")} == {"pos": 7, "robot": 2, "savejobfile": True}
    block = request["cmd"]["whileconditionArrayFINAL"]
    assert block["logic"] == [1]
    assert block["logicGroup"] == [[2], None]
    assert block["conditionGroup"] == [
        [
            {"desValue": "0", "key": "I001", "logicType": 1, "paraGroupOne": literal(0.0), "paraGroupTwo": literal(0.0)},
            {"desValue": "5", "key": "GI001", "logicType": 5,
             "paraGroupOne": {"data": 2.0, "secondvalue": 0, "value": 4, "varname": "GI001"},
             "paraGroupTwo": literal(0.0)},
        ],
        [{"desValue": "1", "key": "I002", "logicType": 6, "paraGroupOne": literal(0.0), "paraGroupTwo": literal(0.0)}],
    ]
    assert b'"paraGroupTwo":{"data":0.0,' in payload

    sent_so_far(fake, handle)
    closing = json.loads(fake.received(INSERT)[1])
    assert closing == {"cmd": {"logout": False, "type": 14, "userParamInt": 0, "userParamString": "",
                               "whileconditionArrayFINAL": {"conditionGroup": [], "logic": [], "logicGroup": []}},
                       "pos": 9, "robot": 1, "savejobfile": True}


def test_records_have_their_defaults():
    condition = qor_host.Condition()
    assert (condition.desValue, condition.key, condition.logicType) == ("0", "I001", qor_host.EQUAL_TO)
    assert (condition.paraGroupOne.data, condition.paraGroupOne.value, condition.paraGroupOne.varname) == (0.0, 0, "")
    offset = qor_host.OffsetCommandParam()
    assert (list(offset.calData), offset.coord, list(offset.datatype), offset.tool, offset.user) == (
        ["0"] * 7, "BF", [0] * 7, -1, -1)
    params = qor_host.IOCommandParams()
    assert (params.groupType, params.errorHanding, params.paraGroupValue.data) == ("", 0, 0.0)
    assert qor_host.PositionData().type == qor_host.PosType_data
    assert qor_host.PositionData("P0001", [1, 2], 1, 2, 3).type == qor_host.PosType_PType
    assert qor_host.PositionData("GP0001", [1, 2], 1, 2, 3).type == qor_host.PosType_data
    variant = qor_host.Variant(qor_host.ParaType_varINT, 1.5, "I001")
    variant.setData(qor_host.ParaType_varGDOUBLE, 2)
    assert (variant.varType, variant.varValue, variant.varName) == (qor_host.ParaType_varGDOUBLE, 2.0, "")
    assert [qor_host.EQUAL_TO, qor_host.LESS, qor_host.GREATER, qor_host.LESS_EQUAL, qor_host.GREATER_EQUAL,
            qor_host.NOT_EQUAL_TO] == [1, 2, 3, 4, 5, 6]


def test_stored_position_move_sends_its_position_first(fake, handle):
    target = qor_host.PositionData("P0003", [1, 2, 3, 4, 5, 6, 7], 1, 2, 3)
    move = qor_host.MoveCmd()
    move.velocity = 30
    assert qor_host.job_insert_samov_command_robot(handle, 2, 4, move, target) == 0
    insert = json.loads(fake.wait_for_code(INSERT))
    position = json.loads(fake.received(LOCAL_POSITION)[0])
    assert position["robot"] == 1
    assert re.fullmatch(r"\d{4}\.\d{2}\.\d{2} \d{2}:\d{2}:\d{2}", position["time"])
    assert position["robotpos"]["data"] == [1, 1, 2, 3, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 0, 0, 0, 0, 0, 0, 0]
    assert insert["robot"] == 2 and insert["pos"] == 4
    assert insert["cmd"]["type"] == 58 and insert["cmd"]["positionId"] == "P0003"
    assert insert["cmd"]["RobotPos"] == position["robotpos"]


def test_local_position_values_are_checked_before_sending(fake, handle):
    assert qor_host.job_set_local_position(handle, "P0001", [0.0] * 13) == qor_host.PARAM_ERR
    sent_so_far(fake, handle)
    assert fake.received(LOCAL_POSITION) == [] and fake.received(SET_LOCAL_POSITION) == []
    assert qor_host.job_set_local_position_robot(handle, 2, "P0001", list(range(14))) == 0
    full = json.loads(fake.wait_for_code(SET_LOCAL_POSITION))
    assert full["robot"] == 2
    assert full["robotpos"]["data"] == list(range(14)) + [0] * 7


@pytest.mark.parametrize("call", [
    lambda: qor_host.job_insert_if(999, 1, [[qor_host.Condition()]], [], [[]]),
    lambda: qor_host.job_insert_label(999, 1, "LOOP1"),
    lambda: qor_host.job_insert_moveJ(999, 1, qor_host.MoveCmd()),
    lambda: qor_host.job_insert_imove_rbobt(999, 2, 1, qor_host.MoveCmd()),
], ids=["if", "label", "moveJ", "imove"])
def test_unknown_handle_is_disconnect(call):
    assert call() == qor_host.DISCONNECT
