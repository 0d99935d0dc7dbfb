"""End to end against qor-sim: digital and analog outputs set and read back, a forced input,
alarm messages, and remote programs and status outputs configured in both program-list layouts
(the fixed ten numbered programs, and arrays of the controller's program count)."""

import pytest

import qor_host


@pytest.fixture
def array_layout_handle(qor_sim_factory):
    """A handle to a qor-sim that reports a remote program count of 3."""
    sim = qor_sim_factory("--remote-program-num", "3")
    handle = qor_host.connect_robot(sim.host, sim.port)
    assert handle > 0
    yield handle
    qor_host.disconnect_robot(handle)


def program_settings(count):
    settings = []
    for i in range(1, count + 1):
        setting = qor_host.RemoteProgramSetting()
        setting.job = f"JOB{i}"
        setting.times = i
        settings.append(setting)
    return settings


def remote_programs(count, base):
    programs = qor_host.VectorRemoteProgram()
    for i in range(1, count + 1):
        program = qor_host.RemoteProgram()
        program.port = base + i
        program.value = i % 2
        programs.append(program)
    return programs


def as_pairs(programs):
    return [(p.port, p.value) for p in programs]


def test_outputs_are_set_and_read_back(sim_handle):
    h = sim_handle
    assert qor_host.set_digital_output(h, 2, 1) == qor_host.SUCCESS
    assert qor_host.set_digital_output(h, 7, 1) == qor_host.SUCCESS
    assert qor_host.set_digital_output(h, 7, 0) == qor_host.SUCCESS
    assert qor_host.set_analog_output(h, 3, -2.5) == qor_host.SUCCESS
    assert qor_host.set_force_digital_input(h, 5, 1, 1) == qor_host.SUCCESS

    outputs = qor_host.IntVector([9, 9])
    assert qor_host.get_digital_output(h, outputs) == qor_host.SUCCESS
    assert list(outputs) == [0, 1] + [0] * 14
    analog = qor_host.DoubleVector()
    assert qor_host.get_analog_output(h, analog) == qor_host.SUCCESS
    assert list(analog) == [0.0, 0.0, -2.5] + [0.0] * 5
    inputs = qor_host.IntVector()
    assert qor_host.get_digital_input(h, inputs) == qor_host.SUCCESS
    assert inputs[4] == 1 and sum(inputs) == 1
    ports, values = qor_host.IntVector(), qor_host.DoubleVector()
    assert qor_host.get_force_digital_input(h, ports, values) == qor_host.SUCCESS
    assert (list(ports), list(values)) == ([5], [1.0])

    # A value that is not a number is refused before anything is sent.
    assert qor_host.set_analog_output(h, 3, float("nan")) == qor_host.PARAM_ERR


def test_alarm_messages_round_trip(sim_handle):
    h = sim_handle
    message = qor_host.AlarmdIO()
    message.msgType, message.value, message.enable, message.msg = 2, 1, 1, "Schutztür offen"
    assert qor_host.set_error_msg_of_digital_output(h, [message]) == qor_host.SUCCESS
    read = qor_host.VectorAlarmdIO()
    assert qor_host.get_error_msg_of_digital_output(h, read) == qor_host.SUCCESS
    assert [(m.msgType, m.value, m.enable, m.msg) for m in read] == [(2, 1, 1, "Schutztür offen")]
    assert qor_host.set_error_msg_of_digital_output(h, []) == qor_host.SUCCESS
    assert qor_host.get_error_msg_of_digital_output(h, read) == qor_host.SUCCESS
    assert len(read) == 0


def test_remote_programs_in_the_fixed_layout(sim_handle):
    h = sim_handle
    assert qor_host.get_remote_param(h, 1, 0, False, 0, 0, 0)[-1] == -1  # no count reported
    assert qor_host.set_remote_program(h, 1, program_settings(10)) == qor_host.SUCCESS
    assert qor_host.set_remote_program(h, 1, program_settings(3)) == qor_host.PARAM_ERR
    settings = qor_host.VectorRemoteProgramSetting()
    assert qor_host.get_remote_program(h, 1, 0, settings) == [qor_host.SUCCESS, -1]
    assert [(s.job, s.times) for s in settings] == [(f"JOB{i}", i) for i in range(1, 11)]

    assert qor_host.set_remote_status_tips(h, 1, 11, 1, remote_programs(10, 20)) == qor_host.SUCCESS
    outputs = qor_host.VectorRemoteProgram()
    assert qor_host.get_remote_status_tips(h, 1, 0, 0, 0, outputs) == [qor_host.SUCCESS, -1, 11, 1]
    assert as_pairs(outputs) == as_pairs(remote_programs(10, 20))


def test_remote_programs_in_the_array_layout(array_layout_handle):
    h = array_layout_handle
    result = qor_host.get_remote_param(h, 1, 0, False, 0, 0, 0)
    assert result[0] == qor_host.SUCCESS and result[-1] == 3
    assert qor_host.set_remote_program(h, 1, program_settings(2)) == qor_host.PARAM_ERR
    assert qor_host.set_remote_program(h, 1, program_settings(3)) == qor_host.SUCCESS
    settings = qor_host.VectorRemoteProgramSetting()
    assert qor_host.get_remote_program(h, 1, 0, settings) == [qor_host.SUCCESS, 3]
    assert [(s.job, s.times) for s in settings] == [("JOB1", 1), ("JOB2", 2), ("JOB3", 3)]

    assert qor_host.set_remote_status_tips(h, 1, 4, 0, remote_programs(3, 30)) == qor_host.SUCCESS
    outputs = qor_host.VectorRemoteProgram()
    assert qor_host.get_remote_status_tips(h, 1, 0, 0, 0, outputs) == [qor_host.SUCCESS, 3, 4, 0]
    assert as_pairs(outputs) == [(31, 1), (32, 0), (33, 1)]

    # The remote inputs with their program selection; the record's own list is not sent.
    control = qor_host.RemoteControl()
    control.startPort, control.startValue, control.stopPort = 1, 1, 2
    control.program = remote_programs(1, 90)
    assert qor_host.set_remote_function(h, 1, control, remote_programs(3, 40), 3) == qor_host.SUCCESS
    read = qor_host.RemoteControl()
    selection = qor_host.VectorRemoteProgram()
    result = qor_host.get_remote_function(h, 1, 0, 0, read, selection)
    assert result[0] == qor_host.SUCCESS and result[1] == 3
    assert (read.startPort, read.startValue, read.stopPort) == (1, 1, 2)
    assert as_pairs(selection) == as_pairs(remote_programs(3, 40))
    assert len(read.program) == 0


def test_safety_io_and_hard_enable(sim_handle):
    h = sim_handle
    io = qor_host.SafeIO()
    assert qor_host.set_safe_IO_function(h, 1, io) == qor_host.PARAM_ERR  # time 0 is outside 50..200
    io.quickStopTime = 80.0
    io.quickStopEnable = True
    io.screenPort1 = 12
    assert qor_host.set_safe_IO_function(h, 1, io) == qor_host.SUCCESS
    read = qor_host.SafeIO()
    assert qor_host.get_safe_IO_function(h, 1, read) == qor_host.SUCCESS
    assert (read.quickStopTime, read.quickStopEnable, read.screenPort1) == (80.0, True, 12)
    assert qor_host.set_hard_enable_port(h, 1, 3, 4) == qor_host.SUCCESS
    assert qor_host.get_hard_enable_port(h, 0, 0, 0) == [qor_host.SUCCESS, 1, 3, 4]
