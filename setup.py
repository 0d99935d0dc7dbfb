"""Build hook of the Python package (pyproject.toml): CMake builds the extension module, the
library and qor-sim in Release, installs its "python" component (the module tree, with the
library bundled beside it and found through the extension's run path), puts qor-sim into the
package (qor_host/bin, where the qor_sim fixtures of qor_host.testing find it) and setuptools
packs that tree.

The version is read from project(... VERSION x.y.z) in CMakeLists.txt, its only place.
Environment: CMAKE (the cmake to run), QOR_BUILD_JOBS (parallel jobs, default: the CPUs).
"""
import os
import pathlib
import re
import shutil
import subprocess
import sys

from setuptools import Distribution, setup
from setuptools.command.build_ext import build_ext

ROOT = pathlib.Path(__file__).resolve().parent
# Inside the install prefix of the staged component: the module tree, and the library beside it.
STAGE_DIR = "python"
LIBRARY_DIR = STAGE_DIR + "/qor_host.libs"


def project_version():
    text = (ROOT / "CMakeLists.txt").read_text(encoding="utf-8")
    match = re.search(r"project\(\s*qor_host\s+VERSION\s+([0-9]+\.[0-9]+\.[0-9]+)", text)
    if not match:
        raise RuntimeError("no project(qor_host VERSION x.y.z) in CMakeLists.txt")
    return match.group(1)


class BinaryDistribution(Distribution):
    """The package holds an extension module, so its wheel is specific to the platform and the
    interpreter, although setuptools itself compiles nothing."""

    def has_ext_modules(self):
        return True


class CMakeBuild(build_ext):
    def run(self):
        cmake = os.environ.get("CMAKE", "cmake")
        temp = pathlib.Path(self.build_temp).resolve()
        build, stage = temp / "cmake", temp / "stage"
        jobs = os.environ.get("QOR_BUILD_JOBS") or str(os.cpu_count() or 1)
        configure = [
            cmake, "-S", str(ROOT), "-B", str(build),
            "-DCMAKE_BUILD_TYPE=Release",
            "-DQOR_BUILD_TESTS=OFF", "-DQOR_BUILD_BENCH=OFF", "-DQOR_BUILD_EXAMPLES=OFF",
            "-DQOR_BUILD_SIM=ON", "-DQOR_BUILD_PYTHON=ON",
            "-DPython3_EXECUTABLE=" + sys.executable,
            "-DQOR_PYTHON_INSTALL_DIR=" + STAGE_DIR,
            "-DQOR_PYTHON_LIBRARY_DIR=" + LIBRARY_DIR,
            "-DQOR_PYTHON_BUNDLE_LIBRARY=ON",
        ]
        env = dict(os.environ)
        if shutil.which("ccache"):
            configure.append("-DCMAKE_CXX_COMPILER_LAUNCHER=ccache")
            # Paths relative to the source tree: builds of the tree in other places share the cache.
            env.setdefault("CCACHE_BASEDIR", str(ROOT))
        self._run(configure)
        self._run([cmake, "--build", str(build), "-j", jobs, "--target", "qor_host_python", "qor-sim"], env=env)
        shutil.rmtree(stage, ignore_errors=True)
        self._run([cmake, "--install", str(build), "--prefix", str(stage), "--component", "python"])
        shutil.copytree(stage / STAGE_DIR, self.build_lib, dirs_exist_ok=True)
        simulator = "qor-sim.exe" if os.name == "nt" else "qor-sim"
        bundled = pathlib.Path(self.build_lib) / "qor_host" / "bin"
        bundled.mkdir(parents=True, exist_ok=True)
        shutil.copy2(build / "sim" / simulator, bundled / simulator)

    @staticmethod
    def _run(command, env=None):
        print(" ".join(command), flush=True)
        subprocess.run(command, check=True, env=env)


setup(
    version=project_version(),
    distclass=BinaryDistribution,
    cmdclass={"build_ext": CMakeBuild},
)
