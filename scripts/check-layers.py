#!/usr/bin/env python3
"""Checks that the library's directories include only the levels below them.

Levels, lowest first: include/ <- transport/ <- messaging/ <- instructions/ <- api/ <- files/
and bindings/ (these two may include api/ and below, not each other). A file may include
headers of its own directory and of the levels below it. Two kinds of violation are reported:

  * FILE includes HEADER: an #include of one of the project's own headers from a higher level
    (or from the other top directory);
  * FILE defines OPERATION: a public operation (a function declared with QOR_API in
    include/qor_host/) defined in transport/, messaging/ or instructions/; public operations
    belong to api/ and above.

sim/, tests/, bench/, fuzz/ and examples/ are outside the check. Known violations may be listed
in an allow-list (default: check-layers.allow beside this script), one a line in the form the
check prints them, followed by "#" and the reason; blank lines and lines starting with "#" are
ignored. The check fails on any violation that is not listed, and on any listed one that is
gone, so that the list only ever shrinks.

Usage: check-layers.py [--root DIR] [--allow FILE] | --self-test
Exit status: 0 when clean, 1 on a violation or a stale allow-list entry, 2 on bad usage.
--self-test runs the check on a small tree with known violations and fails unless it finds
exactly those (a check that silently finds nothing would otherwise pass forever once the
allow-list is empty).
"""

import argparse
import contextlib
import io
import re
import sys
import tempfile
from pathlib import Path

LEVELS = {
    "include": 0,
    "transport": 1,
    "messaging": 2,
    "instructions": 3,
    "api": 4,
    "files": 5,
    "bindings": 5,
}
# Directories that must not define public operations.
BELOW_API = ("transport", "messaging", "instructions")
SOURCE_SUFFIXES = {".h", ".hpp", ".c", ".cc", ".cpp", ".i"}
INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]', re.MULTILINE)
PUBLIC_DECLARATION = re.compile(r"\bQOR_API\b([^;{]*?)\b([A-Za-z_]\w*)\s*\(", re.DOTALL)


def top_directory(path: Path, root: Path) -> str:
    return path.relative_to(root).parts[0]


def resolve(include: str, including: Path, root: Path):
    """The project file an #include names, or None for a system or third-party header."""
    candidates = [including.parent / include, root / include, root / "include" / include]
    for candidate in candidates:
        if candidate.is_file():
            resolved = candidate.resolve()
            if top_directory(resolved, root) in LEVELS:
                return resolved
    return None


def source_files(root: Path):
    for directory in LEVELS:
        base = root / directory
        if base.is_dir():
            for path in sorted(base.rglob("*")):
                if path.is_file() and path.suffix in SOURCE_SUFFIXES:
                    yield path.resolve()


def include_violations(root: Path):
    for path in source_files(root):
        here = top_directory(path, root)
        text = path.read_text(encoding="utf-8", errors="replace")
        for match in INCLUDE.finditer(text):
            target = resolve(match.group(2), path, root)
            if target is None:
                continue
            there = top_directory(target, root)
            if there == here:
                continue
            if LEVELS[there] >= LEVELS[here]:
                line = text.count("\n", 0, match.start()) + 1
                yield (f"{path.relative_to(root).as_posix()} includes {target.relative_to(root).as_posix()}",
                       f"{path.relative_to(root).as_posix()}:{line}: {here}/ includes {there}/, "
                       f"which is {'above' if LEVELS[there] > LEVELS[here] else 'beside'} it")


def without_comments_and_literals(text: str) -> str:
    """The text with comments, string and character literals and preprocessor lines blanked
    out (line feeds kept, so that offsets still give line numbers)."""
    out = []
    i, n = 0, len(text)
    at_line_start = True
    while i < n:
        c = text[i]
        if at_line_start and c == "#":
            # A preprocessor line, with its continuations.
            while i < n and not (text[i] == "\n" and text[i - 1] != "\\"):
                out.append("\n" if text[i] == "\n" else " ")
                i += 1
            continue
        if c == "/" and text.startswith("//", i):
            end = text.find("\n", i)
            end = n if end < 0 else end
            out.append(" " * (end - i))
            i = end
            continue
        if c == "/" and text.startswith("/*", i):
            end = text.find("*/", i + 2)
            end = n if end < 0 else end + 2
            out.append("".join("\n" if ch == "\n" else " " for ch in text[i:end]))
            i = end
            continue
        if c == "R" and text.startswith('R"', i):
            close = text.find("(", i + 2)
            if close > 0:
                delimiter = ")" + text[i + 2:close] + '"'
                end = text.find(delimiter, close)
                end = n if end < 0 else end + len(delimiter)
                out.append('""' + "".join("\n" if ch == "\n" else " " for ch in text[i + 2:end]))
                i = end
                continue
        if c in "\"'":
            j = i + 1
            while j < n and text[j] != c and text[j] != "\n":
                j += 2 if text[j] == "\\" else 1
            out.append(c + c + " " * max(0, j - i - 1))
            i = j + 1
            continue
        out.append(c)
        if c == "\n":
            at_line_start = True
        elif not c.isspace():
            at_line_start = False
        i += 1
    return "".join(out)


def public_operations(root: Path):
    names = set()
    for header in sorted((root / "include" / "qor_host").glob("*.h")):
        text = without_comments_and_literals(header.read_text(encoding="utf-8", errors="replace"))
        for match in PUBLIC_DECLARATION.finditer(text):
            names.add(match.group(2))
    return names


def top_level_functions(text: str):
    """(name, offset) of every function defined at namespace scope: namespace and extern "C"
    blocks are looked through, class bodies and function bodies are not."""
    code = without_comments_and_literals(text)
    blocks = []  # True for a block that is looked through
    statement_start = 0
    for i, c in enumerate(code):
        if c == "{":
            head = code[statement_start:i]
            transparent = re.search(r'(\bnamespace\b[\w\s:]*|\bextern\s*"")\s*$', head) is not None
            if not any(not b for b in blocks) and not transparent:
                name = function_name(head)
                if name:
                    yield name, statement_start + len(head) - len(head.lstrip())
            blocks.append(transparent)
            statement_start = i + 1
        elif c == "}":
            if blocks:
                blocks.pop()
            statement_start = i + 1
        elif c == ";":
            statement_start = i + 1


def function_name(head: str):
    """The unqualified name of the function a definition head introduces, or None."""
    paren = head.find("(")
    if paren < 0:
        return None
    match = re.search(r"(::\s*)?(~?[A-Za-z_]\w*)\s*$", head[:paren])
    if not match or match.group(1):
        return None  # not a function, or a member defined out of its class
    if match.group(2) in {"if", "while", "for", "switch", "return", "catch", "sizeof", "decltype"}:
        return None
    return match.group(2)


def definition_violations(root: Path, operations):
    for directory in BELOW_API:
        base = root / directory
        if not base.is_dir():
            continue
        for path in sorted(base.rglob("*")):
            if not path.is_file() or path.suffix not in SOURCE_SUFFIXES:
                continue
            text = path.read_text(encoding="utf-8", errors="replace")
            for name, offset in top_level_functions(text):
                if name in operations:
                    line = text.count("\n", 0, offset) + 1
                    relative = path.relative_to(root).as_posix()
                    yield (f"{relative} defines {name}",
                           f"{relative}:{line}: defines the public operation {name} below api/")


def read_allow_list(path: Path):
    entries = {}
    if not path.is_file():
        return entries
    for number, line in enumerate(path.read_text(encoding="utf-8").splitlines(), start=1):
        stripped = line.strip()
        if not stripped or stripped.startswith("#"):
            continue
        key = stripped.split("#", 1)[0].strip()
        entries[key] = number
    return entries


SELF_TEST_TREE = {
    "include/qor_host/qor_host.h": """
        // QOR_API int commented_out(int);
        QOR_API int op_a(int value);
        QOR_API SOCKETFD op_b(const std::string& ip,
                              const std::string& port);
        QOR_API void op_c();
        """,
    "transport/link.h": """
        #include <vector>
        #include "transport/frame.h"
        #include "qor_host/qor_host.h"
        #include "messaging/store.h"
        """,
    "transport/frame.h": "",
    "messaging/store.h": """
        #include "transport/link.h"
        class Store {
            int op_a(int value) { return value; }  // a member of the same name
        };
        """,
    "messaging/registry.cpp": """
        #include "api/request.h"
        static const char* text = "int op_c() {";
        namespace qor { namespace {
        void helper() { if (op_a(1)) { op_c(); } }
        } }
        SOCKETFD op_b(const std::string& ip,
                      const std::string& port) {
            return 0;
        }
        extern "C" { int op_a(int value) { return value; } }
        void Store::op_c() {}
        """,
    "instructions/move.cpp": '#include "messaging/store.h"\n',
    "api/request.h": '#include "files/transfer.h"\n',
    "api/request.cpp": "void op_c() {}\n",
    "files/transfer.h": '#include "bindings/c/shim.h"\n#include "api/request.h"\n',
    "bindings/c/shim.h": "",
}
SELF_TEST_EXPECTED = {
    "transport/link.h includes messaging/store.h",
    "messaging/registry.cpp includes api/request.h",
    "api/request.h includes files/transfer.h",
    "files/transfer.h includes bindings/c/shim.h",
    "messaging/registry.cpp defines op_b",
    "messaging/registry.cpp defines op_a",
}


def self_test():
    with tempfile.TemporaryDirectory() as directory:
        root = Path(directory).resolve()
        for name, text in SELF_TEST_TREE.items():
            path = root / name
            path.parent.mkdir(parents=True, exist_ok=True)
            path.write_text("\n".join(line.strip() for line in text.splitlines()) + "\n", encoding="utf-8")
        found = dict(include_violations(root))
        found.update(definition_violations(root, public_operations(root)))
        failures = []
        if set(found) != SELF_TEST_EXPECTED:
            failures.append(f"found {sorted(found)}, expected {sorted(SELF_TEST_EXPECTED)}")
        # The allow-list: every violation listed passes, one missing or one stale fails.
        allow = root / "allow"
        for listed, status in ((SELF_TEST_EXPECTED, 0), (set(list(SELF_TEST_EXPECTED)[1:]), 1),
                               (SELF_TEST_EXPECTED | {"api/request.cpp defines op_c"}, 1)):
            allow.write_text("# known\n" + "".join(f"{key}  # why\n" for key in sorted(listed)), encoding="utf-8")
            with contextlib.redirect_stdout(io.StringIO()), contextlib.redirect_stderr(io.StringIO()):
                result = main(["--root", str(root), "--allow", str(allow)])
            if result != status:
                failures.append(f"with {len(listed)} allow-list entries: exit {result}, expected {status}")
    for failure in failures:
        print(f"check-layers self-test: {failure}", file=sys.stderr)
    print("check-layers self-test: " + ("FAILED" if failures else "ok"))
    return 1 if failures else 0


def main(argv):
    here = Path(__file__).resolve().parent
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--root", type=Path, default=here.parent, help="the source tree (default: this script's parent's parent)")
    parser.add_argument("--allow", type=Path, default=here / "check-layers.allow", help="the allow-list of known violations")
    parser.add_argument("--self-test", action="store_true", help="check the check on a tree with known violations")
    args = parser.parse_args(argv)
    if args.self_test:
        return self_test()
    root = args.root.resolve()
    if not (root / "include" / "qor_host").is_dir():
        print(f"check-layers: {root} holds no include/qor_host/", file=sys.stderr)
        return 2

    found = dict(include_violations(root))
    found.update(definition_violations(root, public_operations(root)))
    allowed = read_allow_list(args.allow)

    new = sorted((key for key in found if key not in allowed), key=lambda key: found[key])
    stale = sorted((number, key) for key, number in allowed.items() if key not in found)
    known = len(found) - len(new)
    for key in new:
        print(f"check-layers: {found[key]}\n    ({key})", file=sys.stderr)
    for number, key in stale:
        print(f"check-layers: {args.allow.name}:{number}: no longer found, remove the entry: {key}", file=sys.stderr)
    if new or stale:
        print(f"check-layers: FAILED: {len(new)} new violation(s), {len(stale)} allow-list entry(-ies) no longer "
              f"needed. Levels, lowest first: include <- transport <- messaging <- instructions <- api <- files, "
              f"bindings", file=sys.stderr)
        return 1
    print(f"check-layers: ok ({known} known violation(s) allowed in {args.allow.name})" if known else "check-layers: ok")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
