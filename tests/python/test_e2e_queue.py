"""End to end against qor-sim: a motion queue of a hundred moves built in Python, with a timer
and an output, sent in batches while the queue mode is on and watched until the robot
arrives; the checks of the appends; track recording switched on, read, saved, played back."""

import pathlib
import re
import time

import qor_host

HEADERS = pathlib.Path(__file__).resolve().parents[2] / "include" / "qor_host"

HOME = [0.0, 0.0, 90.0, 0.0, -90.0, 0.0, 0.0]


def position(handle):
    values = qor_host.DoubleVector()
    assert qor_host.get_current_position(handle, 0, values) == qor_host.SUCCESS
    return list(values)


def wait_until(done, seconds=15):
    deadline = time.monotonic() + seconds
    while not done():
        assert time.monotonic() < deadline, "the simulator did not get there in time"
        time.sleep(0.02)


def joint_move(axis0, velocity=100):
    command = qor_host.MoveCmd()
    command.targetPosValue = qor_host.DoubleVector([axis0] + HOME[1:])
    command.velocity = velocity
    return command


def power_on(handle):
    assert qor_host.set_servo_poweron(handle) == qor_host.SUCCESS
    assert qor_host.set_speed(handle, 100) == qor_host.SUCCESS


def test_hundred_moves_timer_and_output_sent_in_batches(sim_handle):
    power_on(sim_handle)
    assert qor_host.queue_motion_get_status(sim_handle, True) == [qor_host.SUCCESS, False]
    assert qor_host.queue_motion_set_status(sim_handle, True) == qor_host.SUCCESS
    assert qor_host.queue_motion_get_status(sim_handle, False) == [qor_host.SUCCESS, True]

    for step in range(1, 51):
        assert qor_host.queue_motion_push_back_moveJ(sim_handle, joint_move(step * 0.5)) == qor_host.SUCCESS
    assert qor_host.queue_motion_push_back_timer(sim_handle, 0.3) == qor_host.SUCCESS
    assert qor_host.queue_motion_push_back_dout(sim_handle, 4, True) == qor_host.SUCCESS
    for step in range(49, -1, -1):
        assert qor_host.queue_motion_push_back_moveJ(sim_handle, joint_move(step * 0.5)) == qor_host.SUCCESS

    # More than the queue holds, or more than one frame carries, is refused and takes nothing.
    assert qor_host.queue_motion_send_to_controller(sim_handle, 103) == qor_host.PARAM_ERR
    assert qor_host.queue_motion_send_to_controller(sim_handle, 51) == qor_host.PARAM_ERR
    for count in (20, 20, 11):  # the moves out, the last with the timer
        assert qor_host.queue_motion_send_to_controller(sim_handle, count) == qor_host.SUCCESS
    wait_until(lambda: position(sim_handle)[0] == 25.0)
    for count in (1, 20, 20, 10):  # the output and the moves back
        assert qor_host.queue_motion_send_to_controller(sim_handle, count) == qor_host.SUCCESS
    assert qor_host.queue_motion_send_to_controller(sim_handle, 1) == qor_host.PARAM_ERR  # all sent
    wait_until(lambda: position(sim_handle) == HOME and qor_host.get_robot_running_state(sim_handle, -1)[1] == 0)

    assert qor_host.queue_motion_set_status(sim_handle, False) == qor_host.SUCCESS
    assert qor_host.queue_motion_get_status(sim_handle, True) == [qor_host.SUCCESS, False]


def test_append_checks_and_robot_numbers(sim_handle):
    fast = joint_move(10, velocity=150)
    assert qor_host.queue_motion_push_back_moveJ(sim_handle, fast) == qor_host.PARAM_ERR
    assert qor_host.queue_motion_push_back_moveL(sim_handle, fast) == qor_host.SUCCESS
    assert qor_host.queue_motion_push_back_timer(sim_handle, 9999) == qor_host.SUCCESS
    assert qor_host.queue_motion_push_back_timer(sim_handle, 9999.5) == qor_host.PARAM_ERR
    assert qor_host.queue_motion_push_back_conveyor_on(sim_handle, 1, 0, [], 2001, 50) == qor_host.PARAM_ERR
    assert qor_host.queue_motion_push_back_dout_robot(sim_handle, 5, 1, True) == qor_host.DISCONNECT
    assert qor_host.queue_motion_send_to_controller(sim_handle, 3) == qor_host.PARAM_ERR
    assert qor_host.queue_motion_send_to_controller(sim_handle, -1) == qor_host.PARAM_ERR
    # Records and lists from Python reach the appends; None is refused by the module.
    assert qor_host.queue_motion_push_back_samov(sim_handle, fast, qor_host.PositionData()) == qor_host.SUCCESS
    target = qor_host.PositionData("P0001", [1.0, 2.0], 0, 0, 0)
    assert qor_host.queue_motion_push_back_samov_robot(sim_handle, 2, fast, target) == qor_host.SUCCESS
    groups = qor_host.VectorVectorCondition([qor_host.VectorCondition([qor_host.Condition()])])
    assert qor_host.queue_motion_push_back_while(sim_handle, groups, [1], [[2]]) == qor_host.SUCCESS
    assert qor_host.queue_motion_push_back_TOFFSETON(sim_handle, qor_host.OffsetCommandParam()) == qor_host.SUCCESS
    try:
        qor_host.queue_motion_push_back_label(sim_handle, None)
    except (ValueError, TypeError):
        pass
    else:
        raise AssertionError("None was accepted as a label")


def test_track_recorded_saved_played_back_and_deleted(sim_handle):
    power_on(sim_handle)
    assert qor_host.get_track_record_status(sim_handle, True) == [qor_host.SUCCESS, False]
    assert qor_host.track_record_start(sim_handle, 1000, 0.01) == qor_host.SUCCESS
    assert qor_host.get_track_record_status(sim_handle, False) == [qor_host.SUCCESS, True]
    assert qor_host.robot_movej(sim_handle, joint_move(20, velocity=50)) == qor_host.SUCCESS
    wait_until(lambda: position(sim_handle)[0] == 20.0)
    assert qor_host.track_record_stop(sim_handle) == qor_host.SUCCESS
    assert qor_host.get_track_record_status(sim_handle, True) == [qor_host.SUCCESS, False]
    assert qor_host.track_record_save(sim_handle, "seam") == qor_host.SUCCESS

    assert qor_host.robot_movej(sim_handle, joint_move(-5, velocity=50)) == qor_host.SUCCESS
    wait_until(lambda: position(sim_handle)[0] == -5.0)
    assert qor_host.track_record_playback(sim_handle, 100) == qor_host.SUCCESS
    wait_until(lambda: position(sim_handle)[0] == 20.0)
    assert qor_host.track_record_delete(sim_handle) == qor_host.SUCCESS


def test_every_operation_of_the_family_is_published():
    for header in ("queue_motion.h", "track_record.h"):
        names = re.findall(r"QOR_API int (\w+)\(", (HEADERS / header).read_text())
        assert names, header  # the pattern found the declarations
        missing = [name for name in names if not callable(getattr(qor_host, name, None))]
        assert missing == [], header
