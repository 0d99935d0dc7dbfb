#!/usr/bin/env python3
"""Generates the Python-facing files of the qor_host package from the public headers:

  --docstrings FILE  SWIG docstrings of every operation and record (help() and
                     inspect.signature of the module functions)
  --stub FILE        type stubs of the module (__init__.pyi)
  --robot FILE       the qor_host.robot layer (a Robot class with a method per operation)

    gen_python.py --include-dir include --interface bindings/python/common.i [outputs]

The headers are the ones the interface includes, in its order; the containers are its
%template names, the unpublished names its %ignore lines. Nothing here lists operations by name.
"""

import argparse
import ast
import keyword
import os
import re
import sys
from typing import Dict, List, Optional, Tuple

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import headers  # noqa: E402

SCALARS = {"int": "int", "SOCKETFD": "int", "long": "int", "std::size_t": "int", "size_t": "int",
           "unsigned int": "int", "double": "float", "float": "float", "bool": "bool", "char": "str",
           "std::string": "str", "char*": "str", "const char*": "str", "void": "None"}
CALLBACKS = {"ReceiveCallback", "ErrorWarningCallback", "LogHandler"}
INITIAL = {"int": "0", "float": "0.0", "bool": "False"}


class Model:
    """The declarations as the module publishes them."""

    def __init__(self, include_dir: str, interface: str, extra_headers: Optional[List[str]] = None):
        text = open(interface, encoding="utf-8").read()
        names = re.findall(r'^%include "(qor_host/[\w]+\.h)"', text, re.M) + (extra_headers or [])
        self.decl = headers.read([(os.path.join(include_dir, n), n) for n in names])
        ignored = set(re.findall(r"^%ignore (\w+);", text, re.M))
        # Overloads left out by their parameter types: "%ignore name(type, type);".
        ignored_forms = {(name, tuple(headers._normalise(t) for t in types.split(",")))
                         for name, types in re.findall(r"^%ignore (\w+)\(([^)]*)\);", text, re.M)}
        self.functions = []
        seen = set()
        for f in self.decl.functions:
            form = (f.name, tuple(headers._normalise(p.type) for p in f.params))
            if f.name in ignored or form in ignored_forms or f.name in seen:
                continue
            seen.add(f.name)
            self.functions.append(f)
        self.records = {r.name: r for r in self.decl.records}
        self.enums = {e.name: e for e in self.decl.enums}
        # Containers: element C++ type -> class name.
        self.containers: Dict[str, str] = {}
        for name, element in re.findall(r"^%template\((\w+)\)\s*std::vector<(.+)>;", text, re.M):
            if element != "RECORD":  # the parameter of a macro, not a container
                self.containers[headers._normalise(element)] = name
        for name, element in re.findall(r"^QOR_RECORD_VECTOR\((\w+),\s*(\w+)\)", text, re.M):
            self.containers[element] = name
        self.names = {f.name for f in self.functions}
        # Constants declared at file level: "constexpr T NAME = ...;", "QOR_API extern const T NAME;".
        self.constants: List[Tuple[str, str]] = []
        for name in names:
            header_text = open(os.path.join(include_dir, name), encoding="utf-8").read()
            for cpp, constant in re.findall(r"^(?:static\s+)?constexpr\s+([\w:]+)\s+(\w+)\s*=", header_text, re.M):
                self.constants.append((constant, self.py(cpp)))
            for cpp, constant in re.findall(r"^QOR_API\s+extern\s+const\s+([\w:]+)\s+(\w+)\s*;", header_text, re.M):
                self.constants.append((constant, self.py(cpp)))

    # C++ type -> kinds -------------------------------------------------------------
    @staticmethod
    def bare(cpp: str) -> str:
        return cpp.replace("const ", "").rstrip("&").strip()

    def element_py(self, element: str) -> str:
        element = self.bare(element)
        if element.startswith("std::vector<"):
            return "list[%s]" % self.element_py(element[len("std::vector<"):-1])
        return self.py(element)

    def py(self, cpp: str) -> str:
        """Python type of a value of `cpp` handed out by the module."""
        bare = self.bare(cpp)
        if bare in SCALARS:
            return SCALARS[bare]
        if bare in self.enums:
            return "int"
        if bare in CALLBACKS:
            return "Any"
        if bare.startswith("std::vector<"):
            element = bare[len("std::vector<"):-1]
            return self.containers.get(element, "Any")
        if bare in self.records:
            return bare
        return "Any"

    def py_input(self, cpp: str) -> str:
        """Python type a caller may pass for `cpp`."""
        bare = self.bare(cpp)
        if bare.startswith("std::vector<"):
            container = self.py(bare)
            element = self.element_py(bare[len("std::vector<"):-1])
            if bare[len("std::vector<"):-1].startswith("std::vector<"):
                element = "Sequence[%s]" % element[5:-1]
            return "%s | Sequence[%s]" % (container, element) if container != "Any" else "Any"
        if bare in CALLBACKS:
            return "Any | None"
        return self.py(cpp)

    def kind(self, function: headers.Function, param: headers.Param) -> str:
        """How a parameter travels: in, scalar (in-out value appended), text (appended, not
        passed), container (filled in place), record (filled in place), callback."""
        cpp = param.type
        bare = self.bare(cpp)
        if bare in CALLBACKS:
            return "callback"
        if not cpp.endswith("&") or cpp.startswith("const "):
            return "in"
        if bare == "std::string":
            return "text"
        if bare in ("int", "double", "bool") or bare in self.enums:
            return "scalar"
        if bare.startswith("std::vector<"):
            return "container"
        if bare in self.records:
            # A record by reference is an output of reads and an input of everything else.
            return "record" if re.search(r"(^|_)get(_|$)", function.name) else "in"
        return "in"

    def flat_params(self, function: headers.Function) -> List[headers.Param]:
        return [p for p in function.params if self.kind(function, p) != "text"]

    def flat_result(self, function: headers.Function) -> str:
        result = self.py(function.result)
        appended = [self.py(p.type) for p in function.params if self.kind(function, p) in ("scalar", "text")]
        if not appended:
            return result
        types = []
        for t in [result] + appended:
            if t not in types:
                types.append(t)
        return "list[%s]" % " | ".join(types)


def py_default(text: Optional[str]) -> Optional[str]:
    """The C++ default as a Python literal, or None when it has none."""
    if text is None:
        return None
    value = {"true": "True", "false": "False", "nullptr": "None", "NULL": "None"}.get(text, text)
    value = re.sub(r"^(-?\d+(?:\.\d*)?)[fFlLuU]?$", r"\1", value)
    try:
        ast.literal_eval(value)
    except (ValueError, SyntaxError):
        return None
    return value


def c_string(text: str) -> str:
    return '"' + text.replace("\\", "\\\\").replace('"', '\\"') + '"'


def describe_param(model: Model, function: headers.Function, param: headers.Param) -> str:
    kind = model.kind(function, param)
    what = {
        "in": "%s" % model.py_input(param.type),
        "scalar": "%s, an initial value; the value after the call is appended to the result" % model.py(param.type),
        "text": "not passed: the text is appended to the result",
        "container": "%s, filled in place" % model.py(param.type),
        "record": "%s, filled in place" % model.py(param.type),
        "callback": "a wrapped C callback or None",
    }[kind]
    return "  %s (%s): %s" % (param.name, param.type, what)


def function_docstring(model: Model, function: headers.Function) -> str:
    params = model.flat_params(function)
    defaults = [py_default(p.default) for p in params]
    signature_ok = all(d is not None for p, d in zip(params, defaults) if p.default is not None)
    shown = ", ".join(p.name + ("=" + d if d is not None else "") for p, d in zip(params, defaults))
    lines = []
    if signature_ok:
        # A text signature ("name($module, ...)" then "--") is read by inspect.signature.
        lines += ["%s($module%s)" % (function.name, ", " + shown if shown else ""), "--", ""]
    lines.append("%s(%s) -> %s" % (function.name, shown, model.flat_result(function)))
    lines.append("")
    if function.doc:
        lines += function.doc.split("\n")
        lines.append("")
    if function.params:
        lines.append("Parameters:")
        lines += [describe_param(model, function, p) for p in function.params]
    appended = [p.name for p in function.params if model.kind(function, p) in ("scalar", "text")]
    if appended:
        lines.append("Returns [result code, %s]." % ", ".join(appended))
    elif function.result == "int":
        lines.append("Returns the result code.")
    return "\n".join(lines)


def record_docstring(model: Model, record: headers.Record) -> str:
    lines = ["%s(%s)" % (record.name, " | ".join(", ".join(p.name for p in c) for c in record.constructors)), ""]
    if record.doc:
        lines += record.doc.split("\n") + [""]
    lines.append("Fields:")
    for f in record.fields:
        lines.append("  %s: %s%s" % (f.name, model.py(f.type), " -- " + f.doc.replace("\n", " ") if f.doc else ""))
    return "\n".join(lines)


def write_docstrings(model: Model, path: str, interface_dir: str) -> None:
    hand = set()
    for name in os.listdir(interface_dir):
        if name.endswith(".i"):
            hand |= set(re.findall(r'^%feature\("docstring"\)\s+(\w+)', open(os.path.join(interface_dir, name)).read(), re.M))
    out = ["// Generated by gen_python.py from the public headers: do not edit.", ""]
    for function in model.functions:
        if function.name not in hand:
            out.append('%%feature("docstring") %s\n%s;\n' % (function.name, c_string(function_docstring(model, function))))
    for record in model.records.values():
        if record.name not in hand:
            out.append('%%feature("docstring") %s\n%s;\n' % (record.name, c_string(record_docstring(model, record))))
    write(path, "\n".join(out))


# Stubs ----------------------------------------------------------------------------------
CONTAINER_STUB = '''
class {name}(MutableSequence[{element}]):
    def __init__(self, *args: Any) -> None: ...
    def __len__(self) -> int: ...
    @overload
    def __getitem__(self, index: int) -> {element}: ...
    @overload
    def __getitem__(self, index: slice) -> {name}: ...
    @overload
    def __setitem__(self, index: int, value: {element_in}) -> None: ...
    @overload
    def __setitem__(self, index: slice, value: Iterable[{element_in}]) -> None: ...
    def __delitem__(self, index: int | slice) -> None: ...
    def __iter__(self) -> Iterator[{element}]: ...
    def insert(self, index: int, value: {element_in}) -> None: ...  # type: ignore[override]
    def append(self, value: {element_in}) -> None: ...
    def pop(self) -> {element}: ...  # type: ignore[override]
    def size(self) -> int: ...
    def empty(self) -> bool: ...
    def clear(self) -> None: ...
    def swap(self, other: {name}) -> None: ...
    def push_back(self, value: {element_in}) -> None: ...
    def pop_back(self) -> None: ...
    def front(self) -> {element}: ...
    def back(self) -> {element}: ...
    def resize(self, size: int, value: {element_in} = ...) -> None: ...
    def reserve(self, size: int) -> None: ...
    def capacity(self) -> int: ...
    def assign(self, size: int, value: {element_in}) -> None: ...
    def begin(self) -> SwigPyIterator: ...
    def end(self) -> SwigPyIterator: ...
    def rbegin(self) -> Any: ...
    def rend(self) -> Any: ...
    def iterator(self) -> SwigPyIterator: ...
    def erase(self, *args: Any) -> SwigPyIterator: ...
    def get_allocator(self) -> Any: ...
'''


def write_stub(model: Model, path: str) -> None:
    out = ['"""Type stubs of the qor_host module, generated by gen_python.py from the public headers."""',
           "from typing import Any, Iterable, Iterator, MutableSequence, Sequence, overload", "",
           "__version__: str", "",
           "class _ConstantVariables:", "    const_robotNum: int", "", "cvar: _ConstantVariables", ""]
    for enum in model.enums.values():
        for name, _, _ in enum.values:
            out.append("%s: int" % name)
    for name, py_type in model.constants:
        out.append("%s: %s" % (name, py_type))
    out.append("")
    out.append("class SwigPyIterator:")
    for method in ("value", "next", "__next__", "previous"):
        out.append("    def %s(self) -> Any: ..." % method)
    out.append("    def __iter__(self) -> SwigPyIterator: ...")
    out.append("    def incr(self, n: int = ...) -> SwigPyIterator: ...")
    out.append("    def decr(self, n: int = ...) -> SwigPyIterator: ...")
    for element, name in model.containers.items():
        py_element = model.element_py(element)
        element_in = py_element
        if py_element.startswith("list["):
            py_element = model.containers.get(model.bare(element), "Any")
            element_in = "%s | Sequence[%s]" % (py_element, model.element_py(element)[5:-1])
        out.append(CONTAINER_STUB.format(name=name, element=py_element, element_in=element_in))
    for record in model.records.values():
        out.append("class %s:" % record.name)
        for f in record.fields:
            out.append("    %s: %s" % (f.name, model.py_input(f.type)))
        constructors = record.constructors
        if len(constructors) > 1:
            for c in constructors:
                out.append("    @overload")
                out.append("    def __init__(self%s) -> None: ..." % "".join(", %s: %s" % (p.name, model.py_input(p.type)) for p in c))
        else:
            out.append("    def __init__(self%s) -> None: ..." % "".join(", %s: %s" % (p.name, model.py_input(p.type)) for p in constructors[0]))
        for m in record.methods:
            params = "".join(", %s: %s%s" % (p.name, model.py_input(p.type), " = ..." if p.default else "") for p in m.params)
            out.append("    def %s(self%s) -> %s: ..." % (m.name, params, model.py(m.result)))
        out.append("")
    for function in model.functions:
        # An output container must be the container itself: a list would be a copy, and is refused.
        params = ", ".join("%s: %s%s" % (p.name, model.py(p.type) if model.kind(function, p) == "container"
                                         else model.py_input(p.type), " = ..." if p.default else "")
                           for p in model.flat_params(function))
        out.append("def %s(%s) -> %s: ..." % (function.name, params, model.flat_result(function)))
    out += ["def recv_message_wrapper(handle: int, callable: Any) -> int: ...",
            "def set_error_warning_message_callback_wrapper(handle: int, callable: Any) -> int: ...",
            "def set_log_callback_wrapper(callable: Any) -> int: ...",
            "def use_logging(enable: bool = ...) -> None: ...", ""]
    write(path, "\n".join(out))


# The layer ------------------------------------------------------------------------------
def robot_forms(model: Model) -> Dict[str, headers.Function]:
    """Plain operation name -> its per-robot form: the operation that takes the handle, then
    `int robot`, then exactly the plain form's parameters, under the plain name followed by a
    suffix. The suffix is "_robot" but for a few operations that carry "_rbobt" instead."""
    by_name = {f.name: f for f in model.functions}
    forms: Dict[str, headers.Function] = {}
    for function in model.functions:
        params = function.params
        if len(params) < 2 or model.bare(params[0].type) != "SOCKETFD" or params[1].name != "robot" \
                or model.bare(params[1].type) != "int":
            continue
        stem = function.name
        while "_" in stem:
            stem = stem.rsplit("_", 1)[0]
            plain = by_name.get(stem)
            if plain is not None and [model.bare(p.type) for p in plain.params] == \
                    [model.bare(params[0].type)] + [model.bare(p.type) for p in params[2:]]:
                forms.setdefault(stem, function)
                break
    return forms


# Operations that report success also when no reply came: a missing reply leaves the outputs
# as they were, so the layer passes values no reply gives and checks them afterwards.
NO_REPLY_IS_SUCCESS = re.compile(r"also when no reply came")
UNSET = {"int": "_UNSET_INT", "float": "_UNSET_FLOAT", "bool": "False"}
# Operations that report a missing reply as DISCONNECT (the remote-control reads, and the
# writes that read the program count first).
NO_REPLY_IS_DISCONNECT = re.compile(r"DISCONNECT\s+also\s+(for\s+no\s+reply|when\s+the\s+program\s+count\s+could\s+not\s+be\s+read)")


def write_robot(model: Model, path: str, template: str) -> None:
    methods: List[str] = []
    taken = set(re.findall(r"^    def (\w+)\(", open(template).read(), re.M))
    forms = robot_forms(model)
    form_names = {f.name for f in forms.values()}
    for function in model.functions:
        params = function.params
        if not params or model.bare(params[0].type) != "SOCKETFD" or function.name in taken:
            continue
        if any(model.kind(function, p) == "callback" for p in params):
            continue
        if function.name in form_names:
            continue  # published through its plain name
        target, rest, robot_argument, name = function, params[1:], "", function.name
        if function.name in forms:
            target = forms[function.name]
            robot_argument = "self.robot, "
        elif function.name.endswith("_robot") and len(params) > 1 and params[1].name == "robot":
            rest = params[2:]
            robot_argument = "self.robot, "
            name = function.name[:-len("_robot")]
        methods.append(method_source(model, function, name, target, rest, robot_argument))
        short = name[len("robot_"):] if name.startswith("robot_") else None
        if short and short not in model.names and short not in taken and short.isidentifier():
            methods.append("    %s = %s\n\n" % (short, name))
    text = open(template, encoding="utf-8").read()
    write(path, text.replace("    # @GENERATED_METHODS@\n", "".join(methods)))


def method_source(model: Model, function: headers.Function, name: str, target: headers.Function,
                  params: List[headers.Param], robot_argument: str) -> str:
    # A parameter named like a Python keyword or like the method's own names gets a "_".
    own = ("self", "wait", "wait_timeout", "start_timeout", "result", "mark")
    params = [headers.Param(p.type, p.name + "_" if keyword.iskeyword(p.name) or p.name in own else p.name, p.default)
              for p in params]
    doc = target.doc if robot_argument and target.doc else function.doc
    unanswered = bool(NO_REPLY_IS_SUCCESS.search(doc))
    signature, call, outputs, prepare, initial = [], [], [], [], []
    for p in params:
        kind = model.kind(function, p)
        if kind == "in":
            default = py_default(p.default)
            signature.append("%s: %s%s" % (p.name, model.py_input(p.type), " = " + default if default is not None and p.default is not None else ""))
            call.append(p.name)
        elif kind == "scalar":
            value = (UNSET if unanswered else INITIAL).get(model.py(p.type), "0")
            call.append(value)
            initial.append(value)
            outputs.append(("appended", p))
        elif kind == "text":
            outputs.append(("appended", p))
        elif kind == "container":
            prepare.append("        %s = _q.%s()" % (p.name, model.py(p.type)))
            call.append(p.name)
            outputs.append(("container", p))
        elif kind == "record":
            prepare.append("        %s = _q.%s()" % (p.name, model.py(p.type)))
            call.append(p.name)
            outputs.append(("record", p))
    waits = function.header == "qor_host/motion.h" and re.search(r"move|go_home|reset_position", name) and "servo" not in name
    if waits:
        signature += ["wait: bool = False", "wait_timeout: float = 60.0", "start_timeout: float = START_TIMEOUT"]
    returned = []
    for how, p in outputs:
        if how == "appended":
            returned.append(model.py(p.type))
        elif how == "container":
            returned.append("list[%s]" % model.element_py(model.bare(p.type)[len("std::vector<"):-1]))
        else:
            returned.append(model.py(p.type))
    result_type = "None" if not returned else returned[0] if len(returned) == 1 else "tuple[%s]" % ", ".join(returned)
    lines = ["    def %s(self%s) -> %s:" % (name, "".join(", " + s for s in signature), result_type)]
    doc = doc.replace("\\", "\\\\").replace('"""', "'''")
    doc_lines = doc.split("\n") if doc else ["Runs %s." % target.name]
    if robot_argument:
        doc_lines += ["", "Addresses the Robot's robot number."]
    if returned:
        doc_lines += ["", "Returns %s." % ", ".join(p.name for _, p in outputs)]
    if unanswered:
        doc_lines += ["Raises Timeout when no reply came (the flat function then reports success)."]
    if waits:
        doc_lines += ["With wait=True, returns once the robot has moved and stands still again: raises",
                      "MotionNotStarted when no motion shows within start_timeout s, MotionRefused when",
                      "the controller reports an error or warning meanwhile, Timeout when the robot still",
                      "moves after wait_timeout s."]
    doc_lines += ["Raises QorError (a subclass per result code) when the operation fails."]
    lines.append('        """' + doc_lines[0])
    lines += [("        " + d) if d else "" for d in doc_lines[1:]]
    lines.append('        """')
    lines += prepare
    if waits:
        lines.append("        mark = self._motion_mark(%r, wait_timeout, start_timeout) if wait else None" % target.name)
    extra = ", unanswered=(%s,)" % ", ".join(initial) if unanswered and initial else ""
    if NO_REPLY_IS_DISCONNECT.search(doc):
        extra += ", no_reply_is_disconnect=True"
    lines.append("        result = self._call(%r, _q.%s, %s%s%s)" % (target.name, target.name, robot_argument, ", ".join(call), extra))
    if waits:
        lines.append("        if mark is not None:")
        lines.append("            self._await_motion(%r, mark, wait_timeout, start_timeout)" % target.name)
    values = []
    index = 0
    for how, p in outputs:
        if how == "appended":
            values.append("result[%d]" % index)
            index += 1
        elif how == "container":
            values.append("_plain(%s)" % p.name)
        else:
            values.append(p.name)
    if values:
        lines.append("        return %s" % (values[0] if len(values) == 1 else "(" + ", ".join(values) + ")"))
    return "\n".join(lines) + "\n\n"


def write(path: str, text: str) -> None:
    """Writes only when the text changed, so that what depends on the file is not rebuilt."""
    try:
        if open(path, encoding="utf-8").read() == text:
            return
    except OSError:
        pass
    os.makedirs(os.path.dirname(os.path.abspath(path)), exist_ok=True)
    with open(path, "w", encoding="utf-8") as handle:
        handle.write(text)


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--include-dir", required=True)
    parser.add_argument("--interface", required=True, help="the .i file that includes the headers")
    parser.add_argument("--extra-header", action="append", default=[], help="a header the interface includes elsewhere")
    parser.add_argument("--docstrings")
    parser.add_argument("--stub")
    parser.add_argument("--robot")
    parser.add_argument("--robot-template")
    args = parser.parse_args()
    model = Model(args.include_dir, args.interface, args.extra_header)
    if args.docstrings:
        write_docstrings(model, args.docstrings, os.path.dirname(os.path.abspath(args.interface)))
    if args.stub:
        write_stub(model, args.stub)
    if args.robot:
        write_robot(model, args.robot, args.robot_template)
    return 0


if __name__ == "__main__":
    sys.exit(main())
