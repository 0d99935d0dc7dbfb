"""What the module holds without a connection: constants, cvar, records and what stays unpublished."""

import os
import pathlib
import re
import shutil
import subprocess

import pytest

import qor_host

CONSTANTS = {
    # result codes
    "SUCCESS": 0, "RECEIVE_FAILED": -1, "DISCONNECT": -2, "PARAM_ERR": -3,
    "OPERATION_NOT_ALLOWED": -4, "EXCEPTION": -5,
    # RobotType
    "NOTYPE": 0, "SIX_AXLE_GENERAL": 1, "FOUR_AXLE_SCARA": 2, "FOUR_AXLE_STACK": 3,
    "FOUR_AXLE_GENERAL": 4, "ONE_AXLE_GENERAL": 5, "FIVE_AXLE_GENERAL": 6,
    "SIX_AXLE_ONE_GENERAL": 7, "TWO_AXLE_SCARA": 8, "THREE_AXLE_SCARA": 9,
    "THREE_AXLE_ANGLE": 10, "THREE_AXLE_ABNORMITY": 11, "SEVEN_AXLE_GENERAL": 12,
    "FOUR_AXLE_SCARA_ABNORMITY": 13, "FOUR_AXLE_PALLET_1": 14, "SIX_AXLE_SPRAY": 15,
    "FOUR_AXLE_ANGLE": 16, "FOUR_AXLE_POLAR_ABNORMITY": 17, "SIX_AXLE_ABNORMITY": 18,
    "GANTRY_WELD": 19, "R_DELTA": 20, "R_WINE_CHAMFER": 21, "R_GANTRY_WELD_2_": 22,
    "R_GENERAL_5S_COLLABORATIVE_": 23, "FOUR_AXLE_SCARA_ABNORMITY_3_": 24,
    # ParaType
    "ParaType_data": 0, "ParaType_varINT": 1, "ParaType_varDOUBLE": 2, "ParaType_varBOOL": 3,
    "ParaType_varGINT": 4, "ParaType_varGDOUBLE": 5, "ParaType_varGBOOL": 6,
    # PosType
    "PosType_data": 0, "PosType_PType": 1, "PosType_E_TYPE": 2, "PosType_RP_TYPE": 3,
    "PosType_AP_TYPE": 4, "PosType_GPType": 5, "PosType_GEType": 6,
    # LogicType
    "EQUAL_TO": 1, "LESS": 2, "GREATER": 3, "LESS_EQUAL": 4, "GREATER_EQUAL": 5, "NOT_EQUAL_TO": 6,
}


def test_constants_have_their_values():
    assert {name: getattr(qor_host, name, None) for name in CONSTANTS} == CONSTANTS


def test_robot_number_is_a_read_only_variable():
    assert qor_host.cvar.const_robotNum == 1
    with pytest.raises(AttributeError, match="^Variable const_robotNum is read-only.$"):
        qor_host.cvar.const_robotNum = 2
    assert qor_host.cvar.const_robotNum == 1


@pytest.mark.parametrize("name", [
    "delay", "check_servo_state",
    "judge_movejcmd_limit_exceeded", "judge_movelcmd_limit_exceeded",
])
def test_internal_functions_are_not_published(name):
    assert not hasattr(qor_host, name)


# A public version identifier in the canonical form of Python's version rules (PEP 440).
PUBLIC_VERSION = re.compile(r"([1-9][0-9]*!)?(0|[1-9][0-9]*)(\.(0|[1-9][0-9]*))*((a|b|rc)(0|[1-9][0-9]*))?"
                            r"(\.post(0|[1-9][0-9]*))?(\.dev(0|[1-9][0-9]*))?")
SOURCE = pathlib.Path(__file__).resolve().parents[2]
PROJECT_VERSION = re.search(r"project\(\s*qor_host\s+VERSION\s+([0-9.]+)",
                            (SOURCE / "CMakeLists.txt").read_text(encoding="utf-8")).group(1)
FIXED_STAMP = "-20250312-c24a7bb"


def test_version_follows_pythons_rules_and_the_library_text_carries_the_build_stamp():
    # pip and CMake take the project's version; so does the module.
    assert qor_host.__version__ == PROJECT_VERSION and PUBLIC_VERSION.fullmatch(qor_host.__version__)
    assert qor_host.get_library_version() == os.environ.get("QOR_VERSION_TEXT", PROJECT_VERSION + FIXED_STAMP)


@pytest.mark.skipif(not os.environ.get("QOR_CMAKE"), reason="QOR_CMAKE does not name cmake")
def test_a_build_stamped_as_its_own_carries_its_date_and_revision():
    def version_text(*options, **environment):
        done = subprocess.run([os.environ["QOR_CMAKE"], "-DPROJECT_VERSION=" + PROJECT_VERSION, *options, "-P",
                               str(SOURCE / "cmake" / "QorVersion.cmake")], capture_output=True, text=True,
                              env=dict(os.environ, **environment), check=True)
        return done.stderr.strip()

    assert version_text() == PROJECT_VERSION + FIXED_STAMP
    revision = subprocess.run(["git", "-C", str(SOURCE), "rev-parse", "--short=7", "HEAD"],
                              capture_output=True, text=True).stdout.strip() if shutil.which("git") else ""
    assert version_text("-DQOR_BUILD_STAMP=ON", SOURCE_DATE_EPOCH="86400") == \
        "%s-19700102-%s" % (PROJECT_VERSION, revision or "unknown")
    assert version_text("-DQOR_BUILD_DATE=20300101", "-DQOR_SOURCE_REVISION=abc") == PROJECT_VERSION + "-20300101-abc"


def test_error_message_model_fields():
    model = qor_host.ErrorMessageModel()
    assert (model.messageType, model.message, model.messageCode) == (0, "", 0)
    model.messageType, model.message, model.messageCode = 2, "überhitzt", 1001
    assert (model.messageType, model.message, model.messageCode) == (2, "überhitzt", 1001)
    with pytest.raises(ValueError, match=r"^invalid null reference in method 'ErrorMessageModel_message_set', "
                                         r"argument 2 of type 'std::string const &'$"):
        model.message = None
