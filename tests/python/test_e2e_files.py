"""End to end against qor-sim: job files uploaded from Python come back identical, logs are
downloaded by number, and a full backup lands in ./SystemBackUp; the module publishes the five
file operations and nothing of their building blocks.

The file service is recognised by its port, 5000, so each simulator listens on 5000 of a
loopback address of its own."""


import pytest

import qor_host

PUBLISHED = ["job_upload_by_file", "job_upload_by_directory", "job_download_by_directory",
             "log_download_by_quantity", "backup_system"]
INTERNAL = ["job_get_controller_all_fileNumAndName", "backup_get_all_file_list", "isValidFileExtension",
            "connectToFileServer", "upload_single_file_to_path", "send_download_file_request",
            "backup_systems", "log_download"]


@pytest.fixture
def files_sim(tmp_path, qor_sim_factory):
    """(handle, simulator directory) of a qor-sim whose file service is on port 5000 (of a
    loopback address of its own)."""
    sim = qor_sim_factory(file_port=5000, job_dir=tmp_path / "sim-jobs", file_dir=tmp_path / "sim-files")
    handle = qor_host.connect_robot(sim.host, sim.port)
    assert handle > 0
    yield handle, tmp_path
    qor_host.disconnect_robot(handle)


def test_only_the_five_operations_are_published():
    for name in PUBLISHED:
        assert callable(getattr(qor_host, name)), name
    for name in INTERNAL:
        assert not hasattr(qor_host, name), name


def test_uploads_come_back_identical_and_logs_download_by_number(files_sim, tmp_path):
    handle, _ = files_sim
    jobs = tmp_path / "jobs"
    jobs.mkdir()
    data = bytes(range(256)) * 20
    (jobs / "BIN.JBP").write_bytes(data)
    (jobs / "TIMED.JBR").write_text('{"lines": [{"type": 7, "paraTime": {"data": 0.1}}]}')
    (jobs / "readme.txt").write_text("not a job")
    (tmp_path / "SINGLE.JBPG").write_bytes(b"single")
    assert qor_host.job_upload_by_directory(handle, str(jobs)) == qor_host.SUCCESS
    assert qor_host.job_upload_by_file(handle, str(tmp_path / "SINGLE.JBPG")) == qor_host.SUCCESS

    assert qor_host.job_open(handle, "TIMED") == qor_host.SUCCESS
    assert qor_host.job_get_command_total_lines(handle, 0) == [qor_host.SUCCESS, 1]

    down = tmp_path / "down"
    down.mkdir()
    assert qor_host.job_download_by_directory(handle, str(down), False) == qor_host.SUCCESS
    assert sorted(p.name for p in down.iterdir()) == ["BIN.JBP", "SINGLE.JBPG", "TIMED.JBR"]
    assert (down / "BIN.JBP").read_bytes() == data
    assert (down / "SINGLE.JBPG").read_bytes() == b"single"

    logs = tmp_path / "logs"
    logs.mkdir()
    assert qor_host.log_download_by_quantity(handle, 4, str(logs)) == qor_host.SUCCESS
    assert sorted(p.name for p in logs.iterdir()) == ["logInfo.0", "logInfo.1", "logInfo.2"]  # the simulator has three


def test_full_backup(files_sim, tmp_path, monkeypatch):
    handle, sim_dir = files_sim
    assert qor_host.job_create(handle, "MADE") == qor_host.SUCCESS
    assert qor_host.job_insert_timer_command(handle, 1, 0.5) == qor_host.SUCCESS
    assert qor_host.job_get_command_total_lines(handle, 0) == [qor_host.SUCCESS, 1]
    backup_dir = tmp_path / "backup"
    backup_dir.mkdir()
    monkeypatch.chdir(backup_dir)
    assert qor_host.backup_system(handle) == qor_host.SUCCESS
    root = backup_dir / "SystemBackUp"
    for sub in ["robotJob", "robotJob/R1", "robotJob/R2", "robotJob/R3", "robotJob/R4", "configFile"]:
        assert (root / sub).is_dir(), sub
    assert (root / "qor2.out").read_bytes() == (sim_dir / "sim-files/robot/qor2.out").read_bytes()
    assert (root / "qor2.out").stat().st_size > 0
    assert (root / "robotJob/R1/MADE.JBR").read_bytes() == (sim_dir / "sim-jobs/R1/MADE.JBR").read_bytes()
    assert sorted(p.name for p in (root / "configFile").iterdir()) == ["io.cfg", "robot.cfg"]


def test_arguments_are_checked_and_failures_reported(files_sim, tmp_path):
    handle, _ = files_sim
    (tmp_path / "EMPTY.JBR").write_bytes(b"")
    assert qor_host.job_upload_by_file(handle, str(tmp_path / "EMPTY.JBR")) == qor_host.EXCEPTION
    assert qor_host.job_upload_by_file(handle, str(tmp_path / "MISSING.JBR")) == qor_host.EXCEPTION
    assert qor_host.job_upload_by_file(handle, str(tmp_path / "main.txt")) == qor_host.PARAM_ERR
    assert qor_host.job_upload_by_directory(handle, str(tmp_path / "missing")) == qor_host.EXCEPTION
    assert qor_host.log_download_by_quantity(handle, 0, str(tmp_path)) == qor_host.SUCCESS
    assert qor_host.backup_system(999) == qor_host.DISCONNECT
    for call in [lambda: qor_host.job_upload_by_file(handle, None),
                 lambda: qor_host.job_upload_by_directory(None, str(tmp_path)),
                 lambda: qor_host.log_download_by_quantity(handle, "3", str(tmp_path)),
                 lambda: qor_host.job_download_by_directory(handle, str(tmp_path)),
                 lambda: qor_host.backup_system(handle, 1)]:
        with pytest.raises((TypeError, ValueError)):
            call()
