"""The Wireshark dissector read by tshark on a capture of a known exchange, written by the
project's pcapng writer (tests/wireshark/write_capture.cpp): codes with their names, lengths,
CRC verdicts, frames split over segments and several frames in one segment."""

import os
import subprocess

import pytest

from conftest import frames, tshark

H2C = "host to controller"
C2H = "controller to host"

# Every frame of the capture, in order: direction, service, code, name, kind, length, CRC.
EXPECTED = [
    (H2C, "command", "0x2002", "servo state query", "request", "12", "good"),
    (C2H, "command", "0x2003", "servo state", "reply", "12", "good"),
    (H2C, "command", "0x3601", "digital output set", "request", "32", "good"),   # three segments
    (C2H, "command", "0x3603", "digital output", "reply", "18", "good"),         # three frames,
    (C2H, "command", "0x2b03", "warning notification", "notification", "52", "good"),  # one segment
    (C2H, "command", "0x2003", "servo state", "reply", "12", "good"),
    (H2C, "command", "0x2002", "servo state query", "request", "12", "good"),
    (H2C, "command", "0x2602", "speed query", "request", "12", "good"),
    (C2H, "command", "0x2603", "speed", "reply", "13", "bad"),
    (C2H, "command", "0x2603", "speed", "reply", "13", "good"),
    (H2C, "command", "0x3201", "clear error", "request", "9", "good"),
    (H2C, "command", "0x7abc", "unknown code", "", "2", "good"),
    (C2H, "command", "0x5522", "file download finished", "reply", "0", "bad"),
    (H2C, "servo streaming", "0x9521", "servo move (streaming)", "request", "53", "good"),
    (H2C, "file service", "0x5501", "file upload request", "request", "34", "good"),
    (C2H, "file service", "0x5502", "file upload answer", "reply", "17", "good"),
    (H2C, "file service", "0x5511", "file upload chunk", "request", "12", "good"),
    (H2C, "file service", "0x5512", "file upload end", "request", "9", "good"),
    (C2H, "file service", "0x5513", "file upload done", "reply", "16", "good"),
    (H2C, "command", "0x2002", "servo state query", "request", "12", "good"),    # port 6001
    (H2C, "command", "0x2102", "mode query", "request", "12", "good"),           # IPv6
]
COLUMNS = ("direction", "service", "code", "name", "kind", "length", "crc.status")


@pytest.fixture(scope="module")
def capture(tmp_path_factory):
    writer = os.environ.get("QOR_CAPTURE_WRITER")
    if not writer:
        pytest.skip("QOR_CAPTURE_WRITER does not name the capture writer")
    path = str(tmp_path_factory.mktemp("capture") / "exchange.pcapng")
    subprocess.run([writer, path], check=True, timeout=60)
    return path


def as_tuples(rows):
    return [tuple(row[c] for c in COLUMNS) for row in rows]


def test_every_frame_decodes_with_its_code_name_length_and_crc(capture):
    # Port 6001 is no service of the dissector's: it decodes when asked to ("Decode As").
    rows = frames(capture, "-d", "tcp.port==6001,qor")
    assert as_tuples(rows) == EXPECTED


def test_split_and_bundled_frames(capture):
    rows = frames(capture)
    by_packet = {}
    for row in rows:
        by_packet.setdefault(row["packet"], []).append(row["code"])
    # The frame sent in three segments decodes once, in the packet of its last segment, and
    # that packet holds nothing else; the three frames of one segment share their packet.
    split = [p for p, codes in by_packet.items() if codes == ["0x3601"]]
    assert len(split) == 1
    segments = tshark(capture, "-Y", f"frame.number=={split[0]}", "-T", "fields", "-e", "tcp.segment.count")
    assert segments.strip() == "3"
    assert ["0x3603", "0x2b03", "0x2003"] in by_packet.values()
    # A segment with a whole frame and the start of the next: each decodes in its own packet.
    second = [p for p, codes in by_packet.items() if codes == ["0x2602"]]
    assert len(second) == 1 and by_packet[second[0] - 1] == ["0x2002"]


def test_bad_crc_is_marked(capture):
    bad = frames(capture, display='qor.crc.status == "bad"')
    assert [(r["code"], r["length"]) for r in bad] == [("0x2603", "13"), ("0x5522", "0")]
    # The Info column and the expert information say so too; a frame without payload is
    # told apart, as receivers accept it whatever its CRC.
    summary = tshark(capture)
    assert "< 0x2603 speed [BAD CRC]" in summary
    experts = tshark(capture, "-q", "-z", "expert")
    assert "Bad CRC: the receiver drops this frame" in experts
    assert "receivers do not check the CRC of an empty payload" in experts


def test_ports_are_preferences_and_other_ports_decode_only_when_asked(capture):
    codes = [(r["packet"], r["code"]) for r in frames(capture)]
    assert len(codes) == len(EXPECTED) - 1  # not the frame on port 6001
    moved = frames(capture, "-o", "qor.command_port:6001")
    assert [r["code"] for r in moved if r["service"] == "command"] == ["0x2002"]


def test_payloads_go_to_the_json_dissector_and_file_data_does_not(capture):
    text = tshark(capture, "-V", "-Y", "qor.code == 0x2003 || qor.code == 0x5511 || qor.code == 0x3201")
    assert "JavaScript Object Notation" in text
    assert "Member: state" in text
    assert "(file data)" in text
    assert "(stands in for an empty payload)" in text
    # The file chunk's bytes look like JSON but are not handed on.
    chunk = tshark(capture, "-V", "-Y", "qor.code == 0x5511")
    assert "JavaScript Object Notation" not in chunk


def test_the_synthesised_packets_are_sound(capture):
    checked = tshark(capture, "-o", "tcp.check_checksum:TRUE", "-o", "ip.check_checksum:TRUE",
                     "-Y", "tcp.checksum.status != 1 || (ip && ip.checksum.status != 1) || tcp.analysis.flags "
                           "&& !tcp.analysis.window_update",
                     "-T", "fields", "-e", "frame.number", "-e", "_ws.expert.message")
    assert checked.strip() == ""
