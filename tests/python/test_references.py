"""References into the caller's objects: None where a reference is expected, list and record
fields that are read, changed in place and assigned, and records that refuse unknown attributes."""

import gc
import inspect
import re
import weakref

import pytest

import _qor_host
import qor_host

VECTOR_TYPE = "std::vector< double,std::allocator< double > >"


def plain(value):
    """A container as a list and a record as a dict of its fields, recursively."""
    if isinstance(value, (str, int, float)):
        return value
    fields = [name for name, attribute in vars(type(value)).items()
              if isinstance(attribute, property) and name != "thisown"]
    if fields and not hasattr(value, "__len__"):
        return {name: plain(getattr(value, name)) for name in fields}
    return [plain(item) for item in value]


def null_reference(function, argument, type_text):
    return "^" + re.escape(f"invalid null reference in method '{function}', argument {argument} of type '{type_text}'") + "$"


# Outputs of every kind, each given None. The fake controller answers, so an output that got
# through would be written to.
@pytest.mark.parametrize("call, function, argument, type_text", [
    (lambda h: qor_host.get_servo_state(h, None), "get_servo_state", 2, "int &"),
    (lambda h: qor_host.get_servo_state_robot(h, 1, None), "get_servo_state_robot", 3, "int &"),
    (lambda h: qor_host.get_global_variant(h, "GD001", None), "get_global_variant", 3, "double &"),
    (lambda h: qor_host.get_teachbox_connection_status(h, None), "get_teachbox_connection_status", 2, "bool &"),
    (lambda h: qor_host.get_robot_type(h, None), "get_robot_type", 2, "RobotType &"),
    (lambda h: qor_host.job_get_command_content_by_line(h, 1, None), "job_get_command_content_by_line", 3, "int &"),
    (lambda h: qor_host.get_current_position(h, 0, None), "get_current_position", 3, VECTOR_TYPE + " &"),
    (lambda h: qor_host.get_tool_hand_param(h, 1, None), "get_tool_hand_param", 3, "ToolParam &"),
    (lambda h: qor_host.get_timeouts(h, None), "get_timeouts", 2, "Timeouts &"),
], ids=["int", "int-robot", "double", "bool", "enum", "int-before-string", "vector", "record", "timeouts"])
def test_none_for_an_output_raises_value_error(fake, handle, call, function, argument, type_text):
    for code, reply_code, message in [
        (0x2002, 0x2003, {"state": 3}), (0x2E02, 0x2E03, {"type": 1}),
        (0x2F07, 0x2F08, {"pos": [1, 2, 3, 4, 5, 6, 7]}),
    ]:
        fake.reply(code, reply_code, message)
    with pytest.raises(ValueError, match=null_reference(function, argument, type_text)):
        call(handle)
    # The call was refused before anything was sent; the connection still works.
    assert qor_host.get_servo_state(handle, 0) == [0, 3]
    assert len(fake.received(0x2002)) == 1


# List and record fields of records given None: refused, and the field keeps its value.
FIELDS = [
    (qor_host.MoveCmd, "targetPosValue", VECTOR_TYPE + " *"),
    (qor_host.ServoMovePara, "timeStamp", VECTOR_TYPE + " *"),
    (qor_host.ServoMovePara, "pos", "std::vector< std::vector< double,std::allocator< double > >,"
                                    "std::allocator< std::vector< double,std::allocator< double > > > > *"),
    (qor_host.PositionData, "posData", VECTOR_TYPE + " *"),
    (qor_host.OffsetCommandParam, "calData",
     "std::vector< std::string,std::allocator< std::string > > *"),
    (qor_host.IOCommandParams, "paraGroupNum", "ParaGroup *"),
]


@pytest.mark.parametrize("record, field, type_text", FIELDS, ids=lambda v: getattr(v, "__name__", str(v)))
def test_none_for_a_field_raises_value_error(record, field, type_text):
    value = record()
    before = plain(getattr(value, field))
    with pytest.raises(ValueError, match=null_reference(f"{record.__name__}_{field}_set", 2, type_text)):
        setattr(value, field, None)
    assert plain(getattr(value, field)) == before


@pytest.mark.parametrize("call, function", [
    (lambda: _qor_host.MoveCmd_velocity_get(None), "MoveCmd_velocity_get"),
    (lambda: _qor_host.MoveCmd_velocity_set(None, 3.0), "MoveCmd_velocity_set"),
    (lambda: _qor_host.MoveCmd_targetPosValue_get(None), "MoveCmd_targetPosValue_get"),
    (lambda: _qor_host.delete_MoveCmd(None), "delete_MoveCmd"),
])
def test_none_for_the_record_of_an_accessor_raises_value_error(call, function):
    with pytest.raises(ValueError, match=null_reference(function, 1, "MoveCmd *")):
        call()


# A list field takes a plain sequence, converted as a function argument would be.
@pytest.mark.parametrize("record, field, value, expected", [
    (qor_host.MoveCmd, "targetPosValue", [1, 2, 3, 4, 5, 6, 7], [1.0, 2.0, 3.0, 4.0, 5.0, 6.0, 7.0]),
    (qor_host.MoveCmd, "targetPosValue", (0.5,), [0.5]),
    (qor_host.MoveCmd, "targetPosValue", range(3, 5), [3.0, 4.0]),
    (qor_host.ServoMovePara, "pos", [[1, 2], [], (3,)], [[1.0, 2.0], [], [3.0]]),
    (qor_host.OffsetCommandParam, "calData", ["1", "x"], ["1", "x"]),
    (qor_host.OffsetCommandParam, "datatype", [], []),
])
def test_list_field_takes_a_sequence(record, field, value, expected):
    target = record()
    setattr(target, field, value)
    assert plain(getattr(target, field)) == expected


@pytest.mark.parametrize("record, field, value", [
    (qor_host.MoveCmd, "targetPosValue", ["a"]),
    (qor_host.MoveCmd, "targetPosValue", "1234567"),
    (qor_host.MoveCmd, "targetPosValue", 7),
    (qor_host.ServoMovePara, "pos", [1, 2]),
    (qor_host.IOCommandParams, "paraGroupNum", [1.0, 0, 0, ""]),
])
def test_field_of_another_type_is_refused(record, field, value):
    target = record()
    with pytest.raises(TypeError, match=f"^in method '{record.__name__}_{field}_set', argument 2 of type"):
        setattr(target, field, value)


def test_fields_change_in_place():
    cmd = qor_host.MoveCmd()
    cmd.targetPosValue[2] = 9.5
    cmd.targetPosValue.append(8)
    assert list(cmd.targetPosValue) == [0, 0, 9.5, 0, 0, 0, 0, 8]
    params = qor_host.IOCommandParams()
    params.paraGroupNum.data = 4
    params.paraGroupNum.varname = "I001"
    assert (params.paraGroupNum.data, params.paraGroupNum.varname) == (4, "I001")
    servo = qor_host.ServoMovePara()
    servo.pos = [[1, 2]]
    servo.pos[0] = [1, 7]
    servo.pos.append([3])
    assert plain(servo.pos) == [[1.0, 7.0], [3.0]]


def _target_of_a_move_that_is_gone():
    cmd = qor_host.MoveCmd()
    cmd.targetPosValue = [1, 2, 3, 4, 5, 6, 7]
    return cmd.targetPosValue


def test_list_field_outlives_its_record_expression():
    values = _target_of_a_move_that_is_gone()
    gc.collect()
    # New records take the memory a freed one would have left.
    others = [qor_host.MoveCmd() for _ in range(50)]
    for other in others:
        other.targetPosValue = [-1.0] * 7
    assert list(values) == [1, 2, 3, 4, 5, 6, 7]
    values[0] = 10
    assert values[0] == 10


# What is read by reference keeps its owner alive, and lets it go once dropped itself.
@pytest.mark.parametrize("make, read", [
    (qor_host.MoveCmd, lambda cmd: cmd.targetPosValue),
    (qor_host.IOCommandParams, lambda params: params.paraGroupValue),
    (qor_host.OffsetCommandParam, lambda offset: offset.calData),
    (qor_host.ServoMovePara, lambda servo: servo.pos),
    (lambda: qor_host.VectorCondition([qor_host.Condition()]), lambda conditions: conditions[0]),
], ids=["list-field", "record-field", "string-list-field", "list-of-lists-field", "container-element"])
def test_reference_keeps_its_owner_alive(make, read):
    owner = make()
    owner_ref = weakref.ref(owner)
    part = read(owner)
    del owner
    gc.collect()
    assert owner_ref() is not None
    del part
    gc.collect()
    assert owner_ref() is None


def _record_classes():
    classes = [cls for _, cls in inspect.getmembers(qor_host, inspect.isclass)
               if any(isinstance(value, property) and name not in ("thisown",)
                      for name, value in vars(cls).items())
               and not hasattr(cls, "__getitem__")]
    assert {"MoveCmd", "ServoMovePara", "Timeouts", "PositionData"} <= {cls.__name__ for cls in classes}
    return classes


CONSTRUCTOR_ARGUMENTS = {"Variant": (qor_host.ParaType_data, 0.0, "")}


@pytest.mark.parametrize("record", _record_classes(), ids=lambda cls: cls.__name__)
def test_records_refuse_unknown_attributes(record):
    value = record(*CONSTRUCTOR_ARGUMENTS.get(record.__name__, ()))
    before = plain(value)
    with pytest.raises(AttributeError):
        value.no_such_field = 1
    assert not hasattr(value, "no_such_field") and plain(value) == before
    # The instance stays an ordinary object otherwise.
    fields = {name for name, attribute in vars(record).items() if isinstance(attribute, property)}
    assert fields <= set(dir(value)) and "this" in vars(value)
    assert weakref.ref(value)() is value


def test_misspelled_field_changes_nothing():
    move = qor_host.MoveCmd()
    with pytest.raises(AttributeError):
        move.velocty = 10
    move.velocity = 10
    assert move.velocity == 10
