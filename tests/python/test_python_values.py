"""Python values in and out of the flat module, over every function at once: each list input
takes a list, a tuple or an array-like object (numpy's arrays and scalars, or a stand-in with
the same protocols when numpy is missing) with the same result; each path takes an
os.PathLike; containers equal lists; values read at the end of a call may be left out.

Which parameters are lists and paths is read from the module's own type stubs, so a function
added later is swept without a change here. Calls go to an unknown handle: the arguments are
converted and the operation answers DISCONNECT without waiting for anyone."""

import ast
import inspect
import os
import pathlib

import pytest

import qor_host

UNKNOWN = 999
STUB = pathlib.Path(inspect.getfile(qor_host)).with_name("__init__.pyi")
SAMPLES = {"int": [3, -1, 7], "float": [1.5, -2.0, 3.25], "str": ["A", "b", "c"], "bool": [True, False, True]}


class IntScalar:
    """An integer that is no int, as numpy's integer scalars are: it knows its index."""

    def __init__(self, value):
        self.value = value

    def __index__(self):
        return self.value

    def __float__(self):
        return float(self.value)


class FloatScalar:
    """A number that is no float, as numpy's float32 is: it converts to float."""

    def __init__(self, value):
        self.value = value

    def __float__(self):
        return float(self.value)


def Scalar(value):
    return IntScalar(value) if isinstance(value, int) else FloatScalar(value)


class ArrayLike:
    """A sequence that is no list or tuple and hands out Scalars, as a numpy array does."""

    def __init__(self, values):
        self._values = list(values)

    def __len__(self):
        return len(self._values)

    def __getitem__(self, index):
        value = self._values[index]
        return Scalar(value) if isinstance(value, (int, float)) and not isinstance(value, bool) else value


def stub_functions():
    """name -> [(parameter name, annotation text)] of every module function in the stubs."""
    tree = ast.parse(STUB.read_text())
    return {node.name: [(a.arg, ast.unparse(a.annotation)) for a in node.args.args]
            for node in tree.body if isinstance(node, ast.FunctionDef) and not node.name.startswith("_")
            and hasattr(qor_host, node.name)}


def element_of(annotation):
    """The element type of a list input ("X | Sequence[E]"), else None."""
    for part in annotation.split(" | "):
        if part.startswith("Sequence[") and part.endswith("]"):
            return part[len("Sequence["):-1]
    return None


def sample(element):
    """Three values of a list's element type (nested lists for Sequence[Sequence[...]])."""
    inner = element_of(element)
    if inner is not None:
        return [sample(inner)[:2], sample(inner)[1:]]
    if element in SAMPLES:
        return list(SAMPLES[element])
    cls = getattr(qor_host, element.split(" | ")[0])
    return [cls() for _ in range(3)]


def plain_value(annotation):
    """A value of the annotated kind that the function takes."""
    first = annotation.split(" | ")[0]
    if element_of(annotation) is not None:
        return sample(element_of(annotation))
    if first == "int":
        return UNKNOWN
    if first in ("float", "bool", "str"):
        return {"float": 0.5, "bool": False, "str": "JOB"}[first]
    if first.startswith("_"):
        return None  # a C callback: refused with PARAM_ERR before the handle is looked up
    return getattr(qor_host, first)()


def as_kinds(values):
    """The same list as a tuple and as an array-like object, nested lists alike."""
    nested = bool(values) and isinstance(values[0], list)
    yield "tuple", tuple(tuple(v) for v in values) if nested else tuple(values)
    yield "array-like", ArrayLike([ArrayLike(v) for v in values] if nested else values)
    try:
        import numpy
    except ImportError:
        return
    if all(isinstance(v, (int, float)) for v in (sum(values, []) if nested else values)):
        yield "numpy", numpy.array(values)


FUNCTIONS = stub_functions()
LISTS = [(name, index) for name, params in FUNCTIONS.items() for index, (_, annotation) in enumerate(params)
         if element_of(annotation) is not None]
PATHS = [(name, index) for name, params in FUNCTIONS.items() for index, (_, annotation) in enumerate(params)
         if "os.PathLike" in annotation]


def arguments(name):
    return [plain_value(annotation) for _, annotation in FUNCTIONS[name]]


def test_the_sweep_finds_the_lists_and_paths():
    assert len(LISTS) > 20 and ("robot_movec", 1) in LISTS
    assert {"job_upload_by_file", "log_download_by_quantity"} <= {name for name, _ in PATHS}


@pytest.mark.parametrize("name, index", LISTS, ids=["%s:%d" % case for case in LISTS])
def test_every_list_input_takes_any_sequence(name, index):
    function = getattr(qor_host, name)
    given = arguments(name)
    expected = function(*given)
    for kind, value in as_kinds(given[index]):
        changed = list(given)
        changed[index] = value
        assert function(*changed) == expected, "%s with a %s as argument %d" % (name, kind, index + 1)


@pytest.mark.parametrize("name, index", PATHS, ids=["%s:%d" % case for case in PATHS])
def test_every_path_takes_a_path_like(name, index, tmp_path):
    function = getattr(qor_host, name)
    given = arguments(name)
    given[index] = str(tmp_path / "jobs")
    expected = function(*given)

    class BytesPath:
        def __fspath__(self):
            return os.fsencode(given[index])

    for value in (pathlib.Path(given[index]), BytesPath()):
        changed = list(given)
        changed[index] = value
        assert function(*changed) == expected, "%s with %r" % (name, value)
    for refused in (None, 5):
        changed = list(given)
        changed[index] = refused
        with pytest.raises((TypeError, ValueError), match="argument %d of type" % (index + 1)):
            function(*changed)


def test_numbers_of_other_kinds_convert_as_numbers_do():
    vector = qor_host.DoubleVector(ArrayLike([1, 2.5]))
    assert vector == [1.0, 2.5]
    assert qor_host.IntVector(ArrayLike([4, 5])) == [4, 5]
    with pytest.raises(TypeError):
        qor_host.IntVector(ArrayLike([1.5]))  # a float is never taken as an integer
    with pytest.raises(TypeError):
        qor_host.IntVector([[1]])  # nor a sequence as a number
    assert qor_host.get_servo_state(Scalar(UNKNOWN), Scalar(4)) == [-2, 4]


def container_classes():
    return [cls for _, cls in inspect.getmembers(qor_host, inspect.isclass)
            if hasattr(cls, "push_back") and hasattr(cls, "__getitem__")]


@pytest.mark.parametrize("cls", container_classes(), ids=lambda cls: cls.__name__)
def test_containers_equal_lists_with_the_same_items(cls):
    items = sample(CONTAINER_ELEMENTS[cls.__name__])
    container = cls(items)
    assert container == items and items == container and not container != items
    assert container == cls(items) and container != items[:-1]
    if items[0] != items[-1]:
        assert container != items[::-1]
    assert container != tuple(items) and container != "text" and container != None  # noqa: E711
    with pytest.raises(TypeError):
        hash(container)


def stub_container_elements():
    """Container class name -> element annotation, from the stubs' MutableSequence[...]."""
    tree = ast.parse(STUB.read_text())
    found = {}
    for node in tree.body:
        if isinstance(node, ast.ClassDef) and node.bases and isinstance(node.bases[0], ast.Subscript):
            element = ast.unparse(node.bases[0].slice)
            if element.startswith("tuple["):
                element = "Sequence[%s]" % element[len("tuple["):-len(", ...]")]
            found[node.name] = element
    return found


CONTAINER_ELEMENTS = stub_container_elements()


def test_values_read_last_may_be_left_out(fake, handle):
    fake.reply(0x2002, 0x2003, {"state": 3})
    fake.reply(0x2E02, 0x2E03, {"type": qor_host.FOUR_AXLE_SCARA})
    assert qor_host.get_servo_state(handle) == [0, 3]
    assert qor_host.get_servo_state_robot(handle, 2) == [0, 3]
    assert qor_host.get_robot_type(handle) == [0, qor_host.FOUR_AXLE_SCARA]
    assert qor_host.get_teachbox_connection_status(UNKNOWN) == [-2, False]
    assert qor_host.get_global_variant(UNKNOWN, "GD001") == [-2, 0.0]
    assert str(inspect.signature(qor_host.get_servo_state)) == "(socketFd, state=0)"
