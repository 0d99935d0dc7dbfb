"""Helpers of the dissector tests: tshark with the generated dissector, reading a capture into
rows of fields, one row per frame of the protocol (a packet that carries several frames gives
several rows, in order)."""

import os
import shutil
import subprocess

import pytest

FIELDS = ("frame.number", "qor.direction", "qor.service", "qor.code", "qor.name", "qor.kind",
          "qor.length", "qor.crc.status")


def dissector():
    path = os.environ.get("QOR_DISSECTOR")
    if not path or not os.path.exists(path):
        pytest.skip("QOR_DISSECTOR does not name the generated dissector")
    return path


def tshark_executable():
    executable = shutil.which("tshark")
    if not executable:
        pytest.skip("tshark is not installed")
    return executable


def tshark(capture, *options):
    """tshark's standard output for `capture` read with the dissector."""
    result = subprocess.run(
        [tshark_executable(), "-X", "lua_script:" + dissector(), "-r", capture, *options],
        stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, timeout=120)
    assert result.returncode == 0, result.stderr
    # The dissector must load without a Lua error, which tshark reports but does not fail on.
    assert "Lua" not in result.stderr, result.stderr
    return result.stdout


def frames(capture, *options, display="qor", fields=FIELDS):
    """One dict per decoded frame of the packets that pass the display filter `display`: the
    fields named by `fields` (without their "qor." prefix)."""
    args = ["-Y", display, "-T", "fields", "-E", "separator=\t", "-E", "occurrence=a", "-E", "aggregator=|"]
    for field in fields:
        args += ["-e", field]
    rows = []
    for line in tshark(capture, *options, *args).splitlines():
        values = line.split("\t")
        packet, per_frame = values[0], [v.split("|") for v in values[1:]]
        count = max(len(v) for v in per_frame)
        for i in range(count):
            row = {"packet": int(packet)}
            for field, value in zip(fields[1:], per_frame):
                row[field.removeprefix("qor.")] = value[i] if i < len(value) else ""
            rows.append(row)
    return rows
