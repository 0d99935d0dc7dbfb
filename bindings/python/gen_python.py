#!/usr/bin/env python3
"""Generates the Python-facing files of the qor_host package from the public headers:

  --docstrings FILE  SWIG docstrings of every operation and record (help() and
                     inspect.signature of the module functions)
  --stub FILE        type stubs of the module (__init__.pyi)
  --robot FILE       the qor_host.robot layer (a Robot class with a method per operation)
  --aio FILE         the qor_host.aio layer (the same methods as coroutines)
  --applies FILE     the interface's typemaps applied by parameter name (paths, outputs that
                     may be left out)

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
CALLBACKS = {"ReceiveCallback", "ErrorWarningCallback", "LogHandler", "ConnectionStateCallback"}
INITIAL = {"int": "0", "float": "0.0", "bool": "False"}
# A text parameter with one of these names is a local path: it also takes an os.PathLike.
PATH_NAME = re.compile(r"(path|dir|directory|folder)$", re.I)
# A list of doubles read into a parameter whose name starts so is a position: the layer gives
# it as a numpy array when asked to.
POSITION_NAME = re.compile(r"^pos", re.I)
# The record of one motion target: a layer method whose last argument is one also takes the
# target and the record's fields as keywords.
MOVE_RECORD = "MoveCmd"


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

        self.optional = self._optional_outputs()

    def _optional_outputs(self) -> set:
        """(type, name) of the values read that may be left out of a call: those that come
        after every other parameter (text outputs are not passed) in every operation and
        record method that has them. The interface applies them by name, so a name that
        stands before another parameter anywhere is never one."""
        calls = list(self.decl.functions) + [m for r in self.decl.records for m in r.methods]
        passed = [[p for p in f.params if self.kind(f, p) != "text"] for f in calls]
        key = lambda p: (self.bare(p.type), p.name)  # noqa: E731
        optional = {key(p) for f, params in zip(calls, passed) for p in params if self.kind(f, p) == "scalar"}
        # A name stays only where everything after it may be left out too, until nothing changes.
        changed = True
        while changed:
            changed = False
            for f, params in zip(calls, passed):
                for index, p in enumerate(params):
                    if self.kind(f, p) == "scalar" and key(p) in optional and not all(self.kind(f, q) == "scalar" and key(q) in optional
                                                      for q in params[index + 1:]):
                        optional.discard(key(p))
                        changed = True
        return optional

    def is_optional(self, param: headers.Param) -> bool:
        return (self.bare(param.type), param.name) in self.optional and param.type.endswith("&") \
            and not param.type.startswith("const ")

    @staticmethod
    def is_path(param: headers.Param) -> bool:
        return param.type == "const std::string&" and bool(PATH_NAME.search(param.name))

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
            # A wrapped C function pointer, which no Python callable converts to: a checker
            # refuses a callable here (the *_wrapper adapters take those).
            return "_%s | None" % bare
        return self.py(cpp)

    def py_param(self, param: headers.Param) -> str:
        """Python type a caller may pass for `param`."""
        if self.is_path(param):
            return "str | os.PathLike[str]"
        return self.py_input(param.type)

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


def output_default(model: Model, param: headers.Param) -> str:
    """The value an optional output starts from when it is left out."""
    return INITIAL.get(model.py(param.type), "0")


def describe_param(model: Model, function: headers.Function, param: headers.Param) -> str:
    kind = model.kind(function, param)
    scalar = "%s, an initial value%s; the value after the call is appended to the result" % (
        model.py(param.type), " (%s when left out)" % output_default(model, param) if model.is_optional(param) else "")
    what = {
        "in": "%s" % model.py_param(param),
        "scalar": scalar,
        "text": "not passed: the text is appended to the result",
        "container": "%s, filled in place" % model.py(param.type),
        "record": "%s, filled in place" % model.py(param.type),
        "callback": "a wrapped C function pointer or None (not a Python callable)",
    }[kind]
    return "  %s (%s): %s" % (param.name, param.type, what)


def function_docstring(model: Model, function: headers.Function) -> str:
    params = model.flat_params(function)
    defaults = [output_default(model, p) if model.is_optional(p) else py_default(p.default) for p in params]
    signature_ok = all(d is not None for p, d in zip(params, defaults) if p.default is not None or model.is_optional(p))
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


def write_applies(model: Model, path: str) -> None:
    """The interface's typemaps applied by parameter name: paths, and values read that may be
    left out (common.i defines both)."""
    out = ["// Generated by gen_python.py from the public headers: do not edit.", ""]
    calls = list(model.decl.functions) + [m for r in model.decl.records for m in r.methods]
    paths = sorted({p.name for f in calls for p in f.params if model.is_path(p)})
    if paths:
        out.append("%%apply const std::string& QOR_PATH { %s };" % ", ".join("const std::string& " + n for n in paths))
    for bare, name in sorted(model.optional):
        pattern = "enum SWIGTYPE&" if bare in model.enums else bare + "&"
        out.append("%%apply %s QOR_OPTIONAL_OUTPUT { %s& %s };" % (pattern, bare, name))
    write(path, "\n".join(out) + "\n")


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
           "import os",
           "from typing import Any, Callable, Iterable, Iterator, MutableSequence, Sequence, final, overload", "",
           "__version__: str", "",
           "class _ConstantVariables:", "    const_robotNum: int", "", "cvar: _ConstantVariables", ""]
    # The C callback types: wrapped C function pointers, which the module offers no way to make
    # from a Python callable. Not published; here so that a checker refuses a callable where
    # one is expected (recv_message_wrapper and the other adapters take callables).
    for name in sorted(CALLBACKS):
        out += ["@final", "class _%s:" % name,
                '    """A wrapped C function pointer of the library\'s %s type; not a Python callable."""' % name, ""]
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
            # An inner list comes out as a tuple (a copy) and goes in as any sequence.
            inner = py_element[5:-1]
            py_element = "tuple[%s, ...]" % inner
            element_in = "Sequence[%s]" % inner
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
                                         else model.py_param(p), " = ..." if p.default or model.is_optional(p) else "")
                           for p in model.flat_params(function))
        out.append("def %s(%s) -> %s: ..." % (function.name, params, model.flat_result(function)))
    out += ["def recv_message_wrapper(handle: int, callable: Callable[[int, str], object]) -> int: ...",
            "def set_error_warning_message_callback_wrapper(handle: int, callable: Callable[[int, str, int], object]) -> int: ...",
            "def set_connection_state_callback_wrapper(handle: int, callable: Callable[[int, str], object] | None) -> int: ...",
            "def set_log_callback_wrapper(callable: Callable[[int, str], object] | None) -> int: ...",
            "def use_logging(enable: bool = ...) -> None: ...",
            "def _release_python_callbacks(handle: int) -> None: ...", ""]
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


class Method:
    """One method of the layer, as both the blocking Robot and the asyncio Robot write it."""

    def __init__(self) -> None:
        self.name = ""
        self.target = ""           # the flat function called
        self.robot_argument = ""   # "self.robot, " for the per-robot forms
        self.signature: List[str] = []   # positional-or-keyword parameters, with annotations
        self.keywords: List[str] = []    # keyword-only parameters (the move forms)
        self.passed: List[str] = []      # names of the parameters, in signature order
        self.doc: List[str] = []
        self.body: List[str] = []        # the blocking method's body
        self.result_type = "None"
        self.waits = False
        self.transfer = False


def write_robot(model: Model, path: str, template: str, aio_path: Optional[str] = None,
                aio_template: Optional[str] = None) -> None:
    methods: List[Method] = []
    aliases: List[Tuple[str, str]] = []
    taken = set(re.findall(r"^    (?:async )?def (\w+)\(", open(template).read(), re.M))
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
        methods.append(method_spec(model, function, name, target, rest, robot_argument))
        short = name[len("robot_"):] if name.startswith("robot_") else None
        if short and short not in model.names and short not in taken and short.isidentifier():
            aliases.append((short, name))
    text = open(template, encoding="utf-8").read()
    blocking = "".join(render_blocking(m) + alias_lines(m, aliases) for m in methods)
    write(path, text.replace("    # @GENERATED_METHODS@\n", blocking))
    if aio_path and aio_template:
        aio_text = open(aio_template, encoding="utf-8").read()
        aio_taken = set(re.findall(r"^    (?:async )?def (\w+)\(", aio_text, re.M))
        coroutines = "".join(render_async(m) + alias_lines(m, aliases) for m in methods if m.name not in aio_taken)
        write(aio_path, aio_text.replace("    # @GENERATED_METHODS@\n", coroutines))


def alias_lines(method: Method, aliases: List[Tuple[str, str]]) -> str:
    return "".join("    %s = %s\n\n" % (short, name) for short, name in aliases if name == method.name)


def move_record_param(model: Model, function: headers.Function, params: List[headers.Param]) -> Optional[str]:
    """The name of the motion record when it is the last argument a caller passes."""
    passed = [p for p in params if model.kind(function, p) == "in"]
    if passed and model.bare(passed[-1].type) == MOVE_RECORD and passed == params[-len(passed):] \
            and MOVE_RECORD in model.records:
        return passed[-1].name
    return None


def method_spec(model: Model, function: headers.Function, name: str, target: headers.Function,
                params: List[headers.Param], robot_argument: str) -> Method:
    # A parameter named like a Python keyword or like the method's own names gets a "_".
    own = {"self", "wait", "wait_timeout", "start_timeout", "result", "mark"}
    if move_record_param(model, function, params):
        # The keywords of a move: target= and the record's fields.
        own |= {"target"} | {f.name for f in model.records[MOVE_RECORD].fields}
    params = [headers.Param(p.type, p.name + "_" if keyword.iskeyword(p.name) or p.name in own else p.name, p.default)
              for p in params]
    m = Method()
    m.name, m.target, m.robot_argument = name, target.name, robot_argument
    doc = target.doc if robot_argument and target.doc else function.doc
    unanswered = bool(NO_REPLY_IS_SUCCESS.search(doc))
    move = move_record_param(model, function, params)
    call, outputs, prepare, initial = [], [], [], []
    for p in params:
        kind = model.kind(function, p)
        if kind == "in":
            default = py_default(p.default)
            if p.name == move:
                m.signature.append("%s: Optional[%s] = None" % (p.name, MOVE_RECORD))
            else:
                m.signature.append("%s: %s%s" % (p.name, model.py_param(p), " = " + default if default is not None and p.default is not None else ""))
            m.passed.append(p.name)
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
    m.waits = bool(function.header == "qor_host/motion.h" and re.search(r"move|go_home|reset_position", name)
                   and "servo" not in name)
    m.transfer = function.header == "qor_host/file_transfer.h"
    if m.waits:
        m.signature += ["wait: bool = False", "wait_timeout: float = 60.0", "start_timeout: float = START_TIMEOUT"]
    fields = []
    if move:
        fields = [f for f in model.records[MOVE_RECORD].fields if f.name != "targetPosValue"]
        m.keywords.append("target: Optional[Sequence[float]] = None")
        m.keywords += ["%s: %s = _MOVE.%s" % (f.name, model.py(f.type), f.name) for f in fields]
        m.passed += ["target"] + [f.name for f in fields]
    returned = []
    for how, p in outputs:
        if how == "appended":
            returned.append(model.py(p.type))
        elif how == "container":
            element = model.element_py(model.bare(p.type)[len("std::vector<"):-1])
            returned.append("Positions" if is_position(model, p) else "list[%s]" % element)
        else:
            returned.append(model.py(p.type))
    m.result_type = "None" if not returned else returned[0] if len(returned) == 1 else "tuple[%s]" % ", ".join(returned)
    doc = doc.replace("\\", "\\\\").replace('"""', "'''")
    doc_lines = doc.split("\n") if doc else ["Runs %s." % target.name]
    if robot_argument:
        doc_lines += ["", "Addresses the Robot's robot number."]
    if move:
        doc_lines += ["", "Takes a %s, or target= (any sequence of numbers) and the record's fields as" % MOVE_RECORD,
                      "keywords, with the record's defaults."]
    if returned:
        doc_lines += ["", "Returns %s." % ", ".join(p.name for _, p in outputs)]
        if any(is_position(model, p) for how, p in outputs if how == "container"):
            doc_lines += ["A position is a list of floats, or a numpy array with Robot(..., numpy=True)."]
    if unanswered:
        doc_lines += ["Raises Timeout when no reply came (the flat function then reports success)."]
    if m.waits:
        doc_lines += ["With wait=True, returns once the robot has moved and stands still again: raises",
                      "MotionNotStarted when no motion shows within start_timeout s, MotionRefused when",
                      "the controller reports an error or warning meanwhile, Timeout when the robot still",
                      "moves after wait_timeout s."]
    doc_lines += ["Raises QorError (a subclass per result code) when the operation fails."]
    m.doc = doc_lines
    body = list(prepare)
    if move:
        body.append("        %s = self._move_command(%r, %s, target, {%s})" % (
            move, target.name, move, ", ".join("%r: %s" % (f.name, f.name) for f in fields)))
    if m.waits:
        body.append("        mark = self._motion_mark(%r, wait_timeout, start_timeout) if wait else None" % target.name)
    extra = ", unanswered=(%s,)" % ", ".join(initial) if unanswered and initial else ""
    if NO_REPLY_IS_DISCONNECT.search(doc):
        extra += ", no_reply_is_disconnect=True"
    body.append("        result = self._call(%r, _q.%s, %s%s%s)" % (target.name, target.name, robot_argument, ", ".join(call), extra))
    if m.waits:
        body.append("        if mark is not None:")
        body.append("            self._await_motion(%r, mark, wait_timeout, start_timeout)" % target.name)
    values = []
    index = 0
    for how, p in outputs:
        if how == "appended":
            values.append("result[%d]" % index)
            index += 1
        elif how == "container":
            values.append("self._position(%s)" % p.name if is_position(model, p) else "_plain(%s)" % p.name)
        else:
            values.append(p.name)
    if values:
        body.append("        return %s" % (values[0] if len(values) == 1 else "(" + ", ".join(values) + ")"))
    m.body = body
    return m


def is_position(model: Model, param: headers.Param) -> bool:
    return model.bare(param.type) == "std::vector<double>" and bool(POSITION_NAME.search(param.name))


def def_line(m: Method, prefix: str = "") -> str:
    parameters = m.signature + (["*"] + m.keywords if m.keywords else [])
    return "    %sdef %s(self%s) -> %s:" % (prefix, m.name, "".join(", " + p for p in parameters), m.result_type)


def doc_block(m: Method, extra: Optional[List[str]] = None) -> List[str]:
    doc = m.doc + (extra or [])
    return ['        """' + doc[0]] + [("        " + d) if d else "" for d in doc[1:]] + ['        """']


def render_blocking(m: Method) -> str:
    return "\n".join([def_line(m)] + doc_block(m) + m.body) + "\n\n"


def render_async(m: Method) -> str:
    """The coroutine of a method: the blocking method runs on the Robot's worker threads; a
    move waits for its motion here, on the event loop, so that cancelling the wait stops it."""
    arguments = ", ".join(m.passed)
    keyword = ", ".join("%s=%s" % (name, name) for name in m.passed)
    if m.waits:
        call = "self._move(%r, wait, wait_timeout, start_timeout, self.sync.%s, %s)" % (m.target, m.name, keyword)
        extra = ["Cancelling the call, also while it waits, stops the robot (servo power off; see the", "module's documentation)."]
    elif m.keywords:
        call = "self._run(self.sync.%s, %s)" % (m.name, keyword)
        extra = []
    elif m.transfer:
        call = "self._transfer(self.sync.%s%s)" % (m.name, ", " + arguments if arguments else "")
        extra = []
    else:
        call = "self._run(self.sync.%s%s)" % (m.name, ", " + arguments if arguments else "")
        extra = []
    lines = [def_line(m, "async ")] + doc_block(m, extra)
    lines.append("        return await %s" % call if m.result_type != "None" else "        await %s" % call)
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
    parser.add_argument("--applies")
    parser.add_argument("--aio")
    parser.add_argument("--aio-template")
    args = parser.parse_args()
    model = Model(args.include_dir, args.interface, args.extra_header)
    if args.docstrings:
        write_docstrings(model, args.docstrings, os.path.dirname(os.path.abspath(args.interface)))
    if args.stub:
        write_stub(model, args.stub)
    if args.applies:
        write_applies(model, args.applies)
    if args.robot:
        write_robot(model, args.robot, args.robot_template, args.aio, args.aio_template)
    return 0


if __name__ == "__main__":
    sys.exit(main())
