"""The Python package as a user installs it, offline: a fresh virtual environment (with the
system's site packages, for Debian's setuptools, wheel and build), a wheel built from a copy of
the source tree, then `pip install` of that source tree, the installed module checked, the
quickstart run from the environment against qor-sim, and a user's test project outside the
tree run by pytest with the package's plugin (registered by the package, no -p) and the
qor-sim the package carries.

    python3 check_pip_install.py SOURCE_DIR WORK_DIR QOR_SIM VERSION
"""
import os
import pathlib
import shutil
import subprocess
import sys
import tempfile
import threading
import zipfile

HERE = pathlib.Path(__file__).resolve().parent
BUILD_TIMEOUT = 1500  # seconds: the library and the extension compiled in Release
RUN_TIMEOUT = 120


def run(what, command, timeout=RUN_TIMEOUT, **kwargs):
    print("==", what, ":", " ".join(map(str, command)), flush=True)
    done = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
                          errors="replace", timeout=timeout, **kwargs)
    print(done.stdout[-4000:], flush=True)
    if done.returncode != 0:
        raise SystemExit("%s failed (%d)" % (what, done.returncode))
    return done.stdout


def clean_environment():
    """The caller's environment without anything that points Python at the build tree."""
    env = {k: v for k, v in os.environ.items() if not k.startswith("PYTHON") and k != "PIP_INDEX_URL"}
    env.update(PYTHONDONTWRITEBYTECODE="1", PIP_NO_INDEX="1", PIP_DISABLE_PIP_VERSION_CHECK="1")
    return env


class Simulator:
    """qor-sim on 127.0.0.1, its command service on a port of the system's choice."""

    def __init__(self, executable, job_dir):
        self.process = subprocess.Popen(
            [executable, "--listen", "127.0.0.1:0", "--servo-port", "0", "--file-port", "0", "--job-dir", job_dir],
            stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, errors="replace")
        line = self.process.stdout.readline()
        if not line.startswith("qor-sim listening on "):
            self.stop()
            raise SystemExit("qor-sim did not start: " + line.strip())
        self.port = line.split("command=")[1].split()[0]
        # Read on, so that a chatty simulator never blocks on a full pipe.
        threading.Thread(target=self._drain, daemon=True).start()

    def _drain(self):
        for _ in self.process.stdout:
            pass

    def stop(self):
        self.process.terminate()
        try:
            return self.process.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self.process.kill()
            return self.process.wait()


def main():
    source, work, sim, version = pathlib.Path(sys.argv[1]), pathlib.Path(sys.argv[2]), sys.argv[3], sys.argv[4]
    shutil.rmtree(work, ignore_errors=True)
    work.mkdir(parents=True)
    env = clean_environment()

    # A copy, so that the build writes nothing into the source tree.
    tree = work / "src"
    shutil.copytree(source, tree, ignore=shutil.ignore_patterns("build", ".git", "dist", "*.egg-info", "__pycache__"))
    venv = work / "venv"
    run("create the environment", [sys.executable, "-m", "venv", "--without-pip", "--system-site-packages", str(venv)])
    python = str(venv / "bin" / "python")

    dist = work / "dist"
    run("build the wheel", [python, "-m", "build", "--wheel", "--no-isolation", "--outdir", str(dist), str(tree)],
        timeout=BUILD_TIMEOUT, env=env)
    wheels = list(dist.glob("qor_host-%s-*.whl" % version))
    if len(wheels) != 1:
        raise SystemExit("expected one wheel of version %s, found %s" % (version, os.listdir(dist)))
    names = zipfile.ZipFile(wheels[0]).namelist()
    for wanted in ("qor_host/__init__.py", "qor_host/__init__.pyi", "qor_host/py.typed", "qor_host/robot.py",
                   "qor_host/simulator.py", "qor_host/testing.py", "qor_host/bin/qor-sim",
                   "qor_host.libs/libqor_host.so.%s" % version.split(".")[0]):
        if wanted not in names:
            raise SystemExit("%s lacks %s: %s" % (wheels[0].name, wanted, names))

    # The same tree again through pip: its CMake build is reused, so this mostly packs.
    run("pip install", [python, "-m", "pip", "install", "--no-build-isolation", "--no-index", "--no-deps", str(tree)],
        timeout=BUILD_TIMEOUT, env=env)
    site = run("site directory", [python, "-c", "import sysconfig; print(sysconfig.get_path('platlib'))"],
               env=env).strip()
    run("import the installed module", [python, "-I", str(HERE / "check_installed_module.py"), site, str(venv), version],
        env=env, cwd=str(work))

    quickstart = source / "examples" / "python" / "quickstart.py"
    with tempfile.TemporaryDirectory(prefix="qor-sim-jobs-") as job_dir:
        simulator = Simulator(sim, job_dir)
        try:
            run("quickstart", [python, str(quickstart), "127.0.0.1", simulator.port], env=env, cwd=str(work))
        finally:
            status = simulator.stop()
    if status != 0:
        raise SystemExit("qor-sim ended with %s" % status)

    # A user's tests, elsewhere: the fixtures come from the installed package alone.
    project = work / "cell_tests"
    shutil.copytree(source / "examples" / "python" / "cell_tests", project)
    user_env = {k: v for k, v in env.items() if k != "QOR_SIM"}
    output = run("a user's tests with the plugin", [python, "-m", "pytest", "-p", "no:cacheprovider", "-rs", str(project)],
                 env=user_env, cwd=str(work))
    if "2 passed" not in output and not ("1 passed, 1 skipped" in output and "no control port" in output):
        raise SystemExit("the user's tests did not run with the plugin's fixtures")
    print("pip install, quickstart and the plugin: ok")
    return 0


if __name__ == "__main__":
    sys.exit(main())
