"""End to end against qor-sim: a job program written line by line from Python, read back,
run, and watched until its current line reaches the end."""

import json
import time

import pytest

import qor_host

JOB = "PyDemo"


@pytest.fixture
def job_handle(tmp_path, qor_sim_factory):
    """A handle to a qor-sim of its own, whose job files live in `tmp_path`."""
    sim = qor_sim_factory(job_dir=tmp_path)
    handle = qor_host.connect_robot(sim.host, sim.port)
    assert handle > 0
    yield handle
    qor_host.disconnect_robot(handle)


def condition(key, logic_type, value):
    c = qor_host.Condition()
    c.key = key
    c.logicType = logic_type
    c.desValue = value
    return c


def write_program(handle):
    """Joint move, timer, digital output, a while block, a label and a jump back to it."""
    move = qor_host.MoveCmd()
    move.targetPosValue = qor_host.DoubleVector([10.0, 0.0, 90.0, 0.0, -90.0, 0.0, 0.0])
    move.velocity = 50
    output = qor_host.IOCommandParams()
    output.groupType = "DOUT"
    output.paraGroupNum.data = 3
    output.paraGroupValue.data = 1
    groups = [[condition("I001", qor_host.EQUAL_TO, "1")], [condition("I002", qor_host.NOT_EQUAL_TO, "0")]]
    steps = [
        lambda line: qor_host.job_insert_moveJ(handle, line, move),
        lambda line: qor_host.job_insert_timer_command(handle, line, 0.2),
        lambda line: qor_host.job_insert_io_out_command(handle, line, output),
        lambda line: qor_host.job_insert_while(handle, line, groups, [1], [[2], []]),
        lambda line: qor_host.job_insert_end_while(handle, line),
        lambda line: qor_host.job_insert_label(handle, line, "LOOP1"),
        lambda line: qor_host.job_insert_jump(handle, line, [[condition("I003", qor_host.EQUAL_TO, "1")]], [], [[]],
                                              True, "LOOP1"),
    ]
    for line, insert in enumerate(steps, start=1):
        assert insert(line) == qor_host.SUCCESS
    return len(steps)


def test_program_written_read_back_and_run(job_handle):
    h = job_handle
    assert qor_host.job_create(h, JOB) == qor_host.SUCCESS
    assert qor_host.job_get_current_file(h) == [qor_host.SUCCESS, JOB]
    lines = write_program(h)

    assert qor_host.job_get_command_total_lines(h, 0) == [qor_host.SUCCESS, lines]
    kinds = []
    for line in range(1, lines + 1):
        result, kind, content = qor_host.job_get_command_content_by_line(h, line, 0)
        assert result == qor_host.SUCCESS
        kinds.append(kind)
        assert isinstance(json.loads(content), dict)
    # Each line keeps its own instruction kind: no two neighbours were merged or reordered.
    assert len(set(kinds)) == lines
    result, _, content = qor_host.job_get_command_content_by_line(h, 6, 0)
    assert "LOOP1" in content

    assert qor_host.set_servo_poweron(h) == qor_host.SUCCESS
    assert qor_host.job_run(h, JOB) == qor_host.SUCCESS
    seen = []
    deadline = time.monotonic() + 15
    while True:
        result, line = qor_host.job_get_current_line(h, 0)
        assert result == qor_host.SUCCESS
        if not seen or seen[-1] != line:
            seen.append(line)
        result, state = qor_host.get_robot_running_state(h, 0)
        if state == 0 and len(seen) > 1:
            break
        assert time.monotonic() < deadline, f"the program did not finish: lines seen {seen}"
        time.sleep(0.01)
    # The current line only moves forward and the run reaches the last line.
    assert seen == sorted(seen)
    assert len(seen) > 2 and seen[-1] == lines
    assert qor_host.set_servo_poweroff(h) == qor_host.SUCCESS
