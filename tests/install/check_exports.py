"""Checks the dynamic symbols of the shared library: every exported name is a declaration
marked QOR_API (or QOR_C_API) in the public headers, and every such declaration is exported. Internals
(the frame codec, the registry, the backend, jsoncpp, asio, the standard library's
templates) must stay inside.

    python3 check_exports.py LIBRARY INCLUDE_DIR
"""
import glob
import os
import re
import subprocess
import sys

DECLARATION = re.compile(r"^[ \t]*QOR_(?:C_)?API[ \t][^(;=]*?\b([A-Za-z_][A-Za-z0-9_]*)[ \t]*[(;]", re.M)
# Names that give an internal away, whatever the symbol around them.
INTERNAL = re.compile(r"calculateCRC32|assemblySendMessage|verifyReceiveMessage|coordMap|ClientManager|"
                      r"AsioTCPBackend|MessageManager|Strategy|Json::|asio::|qor::|std::|typeinfo|vtable")


def api_names(include_dir):
    names = set()
    for header in glob.glob(os.path.join(include_dir, "qor_host", "*.h")):
        with open(header, encoding="utf-8") as text:
            names.update(DECLARATION.findall(text.read()))
    return names


def exported(library):
    out = subprocess.run(["nm", "-D", "--defined-only", "-C", library], check=True, capture_output=True, text=True)
    symbols = []
    for line in out.stdout.splitlines():
        parts = line.split(" ", 2)
        if len(parts) == 3 and parts[1] != "A":  # "A": version nodes, not code or data
            symbols.append(parts[2])
    return symbols


def base_name(symbol):
    """The function or variable name of a demangled symbol: before its ABI tag or arguments."""
    return re.split(r"[\[(]", symbol, 1)[0]


def main():
    library, include_dir = sys.argv[1], sys.argv[2]
    names = api_names(include_dir)
    if not names:
        print("no QOR_API declaration found under", include_dir)
        return 1
    symbols = exported(library)
    problems = []
    for symbol in symbols:
        name = base_name(symbol)
        if INTERNAL.search(name) or name not in names:
            problems.append("exported but not public: " + symbol)
    missing = names - {base_name(s) for s in symbols}
    problems += ["public but not exported: " + name for name in sorted(missing)]
    for problem in problems:
        print(problem)
    print("%d symbols exported, %d public names, %d problems" % (len(symbols), len(names), len(problems)))
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
