"""End to end against qor-sim: one setting of each process package written through the module
and read back equal, with its records used as Python proxy classes."""

import math

import pytest

import qor_host


def test_weld_config_round_trip(sim_handle):
    arc = qor_host.ArcParam()
    arc.weldVoltage = 22.5
    arc.weldCurrent = 180.0
    arc.arcOnTime = 0.5
    arc.arcOnRampEnable = True
    arc.arcOffRampMode = 2
    assert qor_host.weld_set_config_robot(sim_handle, 1, 3, arc) == qor_host.SUCCESS
    back = qor_host.ArcParam()
    assert qor_host.weld_get_config(sim_handle, 3, back) == qor_host.SUCCESS
    assert (back.weldVoltage, back.weldCurrent, back.arcOnTime) == (22.5, 180.0, 0.5)
    assert back.arcOnRampEnable is True
    assert back.arcOffRampMode == 2

    arc.arcOnTime = 5.001
    assert qor_host.weld_set_config(sim_handle, 3, arc) == qor_host.PARAM_ERR
    arc.arcOnTime = math.nan
    assert qor_host.weld_set_config(sim_handle, 3, arc) == qor_host.PARAM_ERR

    status = qor_host.IntVector()
    assert qor_host.weld_set_supply_gas(sim_handle, 1) == qor_host.SUCCESS
    assert qor_host.weld_get_feed_wire_status(sim_handle, status) == qor_host.SUCCESS
    assert list(status) == [0, 0, 1, 0, 0]


def test_weld_records_refuse_unknown_or_wrong_values():
    arc = qor_host.ArcParam()
    with pytest.raises(TypeError):
        arc.weldCurrent = "high"
    state = qor_host.WeldState()
    assert state.weldTime == 0.0
    with pytest.raises(ValueError, match="invalid null reference"):
        qor_host.weld_get_config(1, 1, None)


def test_conveyor_wait_point_round_trip(sim_handle):
    assert qor_host.conveyor_belt_tracking_set_tracking_wait_point(
        sim_handle, 3, True, 1.5, [1.0, 2.0, 3.0, 4.0, 5.0, 6.0, 7.0]) == qor_host.SUCCESS
    wait = qor_host.ConveyorWaitPointParams()
    assert qor_host.conveyor_belt_get_wait_point_paramters(sim_handle, 3, wait) == qor_host.SUCCESS
    assert (wait.conveyorID, wait.isWait, wait.delayDetectTime) == (3, True, 1.5)
    assert list(wait.pos) == [1.0, 2.0, 3.0, 4.0, 5.0, 6.0, 7.0]
    # The list field is the record's own: changed in place, read back changed.
    wait.pos[0] = 9.0
    assert wait.pos[0] == 9.0
    assert qor_host.conveyor_belt_tracking_set_tracking_wait_point(
        sim_handle, 3, True, 1.5, [1.0, 2.0]) == qor_host.PARAM_ERR

    assert qor_host.conveyor_belt_tracking_set_identification_parameter(
        sim_handle, 3, 1, 2, 3, 4, 5, 42, 7, 8) == qor_host.SUCCESS
    identification = qor_host.ConveyorIdentificationParams()
    assert qor_host.conveyor_belt_get_identification_paramters(sim_handle, 3, identification) == qor_host.SUCCESS
    assert identification.identification_communication == "42"
    assert identification.detectSrc_visionID == 3


def test_vision_calibration_round_trip(sim_handle):
    data = qor_host.VisionCalibrationData(3)
    assert data.calibration.point_num == 6  # clamped
    for i in range(6):
        point = qor_host.CalibrationPoint()
        assert list(point.robot_pos) == [0.0] * 7
        point.pixel_pos = qor_host.DoubleVector([float(i), 2.0 * i])
        point.robot_pos = qor_host.DoubleVector([100.0 + i, 0.0, 50.0])
        data.calibration.addCalibrationPoint(point)
    assert qor_host.vision_calibrate(sim_handle, 2, data) == qor_host.SUCCESS
    assert qor_host.vision_hand_eye_calibration_calculation(sim_handle, 2) == qor_host.SUCCESS
    back = qor_host.VisionCalibrationData()
    assert qor_host.vision_get_calibrate_data(sim_handle, 2, back) == qor_host.SUCCESS
    assert back.visionNum == 1  # numbered from 0 on the wire
    assert back.calibration.calibrated is True
    assert len(back.calibration.point) == 6
    assert list(back.calibration.getPoint(5).robot_pos) == [105.0, 0.0, 50.0]
    assert list(back.calibration.getPoint(6).robot_pos) == [0.0] * 7

    # Nested records are the record's own: a change through them is seen in the record.
    param = qor_host.VisionParam()
    param.socket.IP = "10.0.0.8"
    param.protocol.separator = ";"
    assert param.socket.IP == "10.0.0.8"
    assert qor_host.vision_set_basic_parameter(sim_handle, 1, param) == qor_host.SUCCESS
    read = qor_host.VisionParam()
    assert qor_host.vision_get_basic_parameter(sim_handle, 1, read) == qor_host.SUCCESS
    assert (read.socket.IP, read.protocol.separator, read.cameraList.currentName) == ("10.0.0.8", ";", "customize")


def test_laser_craft_round_trip(sim_handle):
    craft = qor_host.LaserCuttingCraftParam()
    craft.num = 4
    craft.cut.power = 2000
    craft.cut.note = "steel 2mm"
    assert qor_host.laser_cutting_set_craft_parameter_robot(sim_handle, 3, craft) == qor_host.SUCCESS
    back = qor_host.LaserCuttingCraftParam()
    back.num = 4
    assert qor_host.laser_cutting_get_craft_parameter(sim_handle, back) == qor_host.SUCCESS
    assert (back.num, back.cut.power, back.cut.note) == (4, 2000, "steel 2mm")

    analog = qor_host.LaserCuttingAnalogParam()
    analog.analogMatch.laserPower.x = qor_host.DoubleVector([0.0, 50.0, 100.0])
    analog.analogMatch.laserPower.y = qor_host.DoubleVector([0.0, 5.0])
    assert qor_host.laser_cutting_set_analog_parameter(sim_handle, analog) == qor_host.SUCCESS
    read = qor_host.LaserCuttingAnalogParam()
    assert qor_host.laser_cutting_get_analog_parameter(sim_handle, read) == qor_host.SUCCESS
    assert list(read.analogMatch.laserPower.x) == [0.0, 50.0, 100.0]
    assert list(read.analogMatch.laserPower.y) == [0.0, 5.0]

    analog.analogMatch.pressure.y = qor_host.DoubleVector([math.inf])
    assert qor_host.laser_cutting_set_analog_parameter(sim_handle, analog) == qor_host.PARAM_ERR
