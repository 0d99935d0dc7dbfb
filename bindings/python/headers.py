"""Reads the library's public headers into plain declarations: operations, records and
enumerations, with the doc comments that precede them.

The headers follow one layout (see include/qor_host): "///" comments before a declaration,
"///<" after a field or enumerator, exported operations introduced by QOR_API, records as
structs. Only that layout is understood; anything else at file level is skipped.
"""

import re
from dataclasses import dataclass, field
from typing import List, Optional


@dataclass
class Param:
    type: str     # C++ type as written, spaces normalised ("const std::string&")
    name: str
    default: Optional[str] = None


@dataclass
class Function:
    name: str
    result: str
    params: List[Param]
    doc: str
    header: str


@dataclass
class Field:
    type: str
    name: str
    doc: str


@dataclass
class Record:
    name: str
    doc: str
    fields: List[Field]
    constructors: List[List[Param]]
    methods: List[Function]
    header: str


@dataclass
class Enum:
    name: str
    doc: str
    values: List[tuple]  # (name, value text, doc)
    header: str


@dataclass
class Declarations:
    functions: List[Function] = field(default_factory=list)
    records: List[Record] = field(default_factory=list)
    enums: List[Enum] = field(default_factory=list)


def _normalise(text: str) -> str:
    text = re.sub(r"\s+", " ", text).strip()
    text = re.sub(r"\s*([&*<>,])\s*", r"\1", text)
    text = text.replace(",", ", ")
    return re.sub(r"\b(const|unsigned|struct|enum)(?=[A-Za-z_])", r"\1 ", text)


def _split_top(text: str, separator: str = ",") -> List[str]:
    """Splits at `separator` outside brackets of any kind and outside string literals."""
    parts, depth, current, quote = [], 0, [], None
    for ch in text:
        if quote:
            current.append(ch)
            if ch == quote:
                quote = None
            continue
        if ch in "\"'":
            quote = ch
        elif ch in "(<{[":
            depth += 1
        elif ch in ")>}]":
            depth -= 1
        elif ch == separator and depth == 0:
            parts.append("".join(current))
            current = []
            continue
        current.append(ch)
    if "".join(current).strip():
        parts.append("".join(current))
    return parts


def _parse_params(text: str) -> List[Param]:
    params = []
    for part in _split_top(text):
        part = part.strip()
        if not part or part == "void":
            continue
        default = None
        pieces = _split_top(part, "=")
        if len(pieces) > 1:
            part, default = pieces[0].strip(), "=".join(pieces[1:]).strip()
        match = re.match(r"(.*?)([A-Za-z_]\w*)$", part, re.S)
        if not match:
            continue
        params.append(Param(_normalise(match.group(1)), match.group(2), default))
    return params


def _statements(body: str):
    """Yields (doc, statement, trailing doc) for each statement of a file or record body.
    A statement ends at a ';' outside brackets, or at the '}' closing a function body."""
    i, n = 0, len(body)
    doc: List[str] = []
    while i < n:
        if body.startswith("///<", i) or body.startswith("//", i):
            end = body.find("\n", i)
            end = n if end < 0 else end
            line = body[i:end]
            if line.startswith("///") and not line.startswith("///<"):
                doc.append(line[3:].strip())
            elif not line.startswith("///"):
                doc = []
            i = end + 1
            continue
        if body[i] == "#":
            # A comment ahead of a preprocessor line (the file's "@file" overview ahead of
            # "#pragma once") belongs to no declaration.
            doc = []
            end = body.find("\n", i)
            while end > 0 and body[end - 1] == "\\":
                end = body.find("\n", end + 1)
            i = n if end < 0 else end + 1
            continue
        if body[i].isspace():
            if body[i] == "\n" and body.startswith("\n", i + 1):
                pass
            i += 1
            continue
        # One statement.
        start, depth, quote, function_body = i, 0, None, False
        while i < n:
            ch = body[i]
            if quote:
                if ch == "\\":
                    i += 2
                    continue
                if ch == quote:
                    quote = None
            elif body.startswith("//", i):
                i = body.find("\n", i)
                i = n if i < 0 else i
                continue
            elif ch in "\"'":
                quote = ch
            elif ch in "({[":
                if ch == "{" and depth == 0:
                    head = body[start:i]
                    function_body = "(" in head.split("=")[0] and not head.lstrip().startswith(("struct", "enum"))
                depth += 1
            elif ch in ")}]":
                depth -= 1
                if ch == "}" and depth == 0 and function_body:
                    i += 1
                    break
            elif ch == ";" and depth == 0:
                i += 1
                break
            i += 1
        statement = body[start:i]
        trailing = ""
        rest = re.match(r"[ \t]*///<(.*)", body[i:])
        if rest:
            trailing = rest.group(1).strip()
            i += rest.end()
        yield "\n".join(doc), statement, trailing
        doc = []


def _without_comments(text: str) -> str:
    return re.sub(r"//[^\n]*", "", text)


def _parse_record(name: str, doc: str, body: str, header: str) -> Record:
    record = Record(name, doc, [], [], [], header)
    for member_doc, statement, trailing in _statements(body):
        text = _without_comments(statement).strip().rstrip(";").strip()
        if not text or text.startswith(("static", "friend", "using", "typedef", "public:", "private:")):
            continue
        head = _split_top(text, "=")[0]
        if "(" in head.split("{")[0]:
            head = head.split("{")[0]
            match = re.match(r"(?:explicit\s+)?(.*?)\b([A-Za-z_]\w*)\s*\((.*?)\)\s*(const)?\s*(:.*)?$",
                             head.strip(), re.S)
            if not match:
                continue
            result, method, params = match.group(1).strip(), match.group(2), match.group(3)
            if "= delete" in text or method.startswith("operator"):
                continue
            if method == name and not result:
                record.constructors.append(_parse_params(params))
            elif result:
                record.methods.append(Function(method, _normalise(result), _parse_params(params),
                                               member_doc, header))
            continue
        declaration = re.split(r"[={]", text, maxsplit=1)[0].strip()
        match = re.match(r"(.*?)([A-Za-z_]\w*)$", declaration, re.S)
        if match:
            record.fields.append(Field(_normalise(match.group(1)), match.group(2), trailing or member_doc))
    if not record.constructors:
        record.constructors.append([])
    return record


def _parse_enum(name: str, doc: str, body: str, header: str) -> Enum:
    enum = Enum(name, doc, [], header)
    previous = -1
    for line_match in re.finditer(r"([A-Za-z_]\w*)\s*(?:=\s*([^,/\n]+))?\s*,?\s*(?:///<\s*([^\n]*))?", body):
        value = line_match.group(2)
        value = value.strip() if value else str(previous + 1)
        try:
            previous = int(value, 0)
        except ValueError:
            pass
        enum.values.append((line_match.group(1), value, (line_match.group(3) or "").strip()))
    return enum


def parse_header(path: str, name: str, declarations: Declarations) -> None:
    with open(path, encoding="utf-8") as handle:
        text = handle.read()
    for doc, statement, _ in _statements(text):
        flat = _without_comments(statement).strip()
        record = re.match(r"struct\s+([A-Za-z_]\w*)\s*\{(.*)\}\s*;?$", statement.strip(), re.S)
        enum = re.match(r"enum\s+(?:class\s+)?([A-Za-z_]\w*)\s*(?::\s*\w+\s*)?\{(.*)\}\s*;?$", statement.strip(), re.S)
        if record:
            declarations.records.append(_parse_record(record.group(1), doc, record.group(2), name))
        elif enum:
            declarations.enums.append(_parse_enum(enum.group(1), doc, _without_comments_keep_trailing(enum.group(2)), name))
        elif flat.startswith("QOR_API") and "(" in flat and "(*" not in flat:
            match = re.match(r"QOR_API\s+(.*?)\b([A-Za-z_]\w*)\s*\((.*)\)\s*;$", flat, re.S)
            if match:
                declarations.functions.append(Function(match.group(2), _normalise(match.group(1)),
                                                       _parse_params(match.group(3)), doc, name))


def _without_comments_keep_trailing(text: str) -> str:
    # Enumerator bodies keep their "///<" comments and lose plain ones.
    return re.sub(r"//(?!/<)[^\n]*", "", text)


def read(headers) -> Declarations:
    """`headers`: (path, include name) pairs, in the order the module includes them."""
    declarations = Declarations()
    for path, name in headers:
        parse_header(path, name, declarations)
    # A declaration without a comment of its own (the plain form after its `_robot` form)
    # shares the comment of the one before it.
    previous = None
    for function in declarations.functions:
        if not function.doc and previous is not None and previous.name == function.name + "_robot":
            function.doc = previous.doc
        previous = function
    return declarations
