"""Imports the installed Python module from a clean interpreter (run with -I -S): the
standard library and the prefix's module directory are all there is on the path, so the module
and the library it loads must both come from the prefix.

    python3 -I -S check_installed_module.py MODULE_DIR PREFIX VERSION
"""
import os
import sys


def loaded_libraries():
    with open("/proc/self/maps", encoding="utf-8") as maps:
        return {line.split(None, 5)[5].strip() for line in maps if len(line.split(None, 5)) == 6}


def main():
    module_dir, prefix, version = sys.argv[1], os.path.realpath(sys.argv[2]), sys.argv[3]
    sys.path.insert(0, module_dir)
    import qor_host

    problems = []
    if not os.path.realpath(qor_host.__file__).startswith(prefix + os.sep):
        problems.append("module imported from " + qor_host.__file__)
    library = [path for path in loaded_libraries() if "libqor_host.so" in os.path.basename(path)]
    if len(library) != 1 or not os.path.realpath(library[0]).startswith(prefix + os.sep):
        problems.append("library loaded: %s" % library)
    text = qor_host.get_library_version()
    if not text.startswith(version + "-"):
        problems.append("get_library_version() is %r, the project is %s" % (text, version))
    # __version__ is the version number or the whole text, never another version.
    if getattr(qor_host, "__version__", version) not in (version, text):
        problems.append("__version__ is %r, the library says %r" % (qor_host.__version__, text))
    # A refused connection: the installed module reaches the installed library's code.
    if qor_host.connect_robot("127.0.0.1", "1") != -1:
        problems.append("connect_robot to a closed port did not fail with -1")
    # The layers and the simulator helper beside it (the pytest plugin needs pytest, which a
    # clean interpreter does not have: it is only looked for).
    import importlib
    for name in ("qor_host.robot", "qor_host.aio", "qor_host.simulator"):
        module = importlib.import_module(name)
        if not os.path.realpath(module.__file__).startswith(prefix + os.sep):
            problems.append("%s imported from %s" % (name, module.__file__))
    if not os.path.isfile(os.path.join(os.path.dirname(qor_host.__file__), "testing.py")):
        problems.append("qor_host/testing.py is not installed")
    for problem in problems:
        print(problem)
    print("qor_host %s from %s" % (text, qor_host.__file__))
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
