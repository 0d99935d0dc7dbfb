"""Child process of test_none_sweep.py: calls every function of the module with None in each
argument position and sets every field of every record to None.

Each argument list is built from values the function accepts (learnt from its conversion errors,
which name the argument they refuse), then None takes each position in turn. Handles are the
unknown handle 999, so no call waits for a controller. A call with None must raise TypeError,
ValueError or OverflowError or return a result; anything else is printed as "UNEXPECTED". Before
each function "TRY name" is printed, so the parent can name the call that ended the process.
"""

import inspect
import re
import sys

import _qor_host
import qor_host

UNKNOWN = 999
MAX_ARGUMENTS = 10
ALLOWED = (TypeError, ValueError, OverflowError)
# Plumbing of the proxy classes (called once by the proxy code as the module loads), and calls that
# would free an object a Python proxy still owns.
PLUMBING = re.compile(r"(_swigregister|_swiginit)$|^SWIG_Py")
NOT_FILLED = re.compile(r"^delete_")
WRONG_COUNT = re.compile(r"expected (at least |at most )?\d+ arguments?, got \d+|takes (no|exactly one) argument")
REFUSED_ARGUMENT = re.compile(r"argument (\d+) of type")


def record_classes():
    return [cls for _, cls in inspect.getmembers(qor_host, inspect.isclass)
            if any(isinstance(value, property) and name != "thisown" for name, value in vars(cls).items())]


def candidates():
    """Fresh values of every kind an argument can take."""
    yield UNKNOWN
    yield 0.5
    yield ""
    yield True
    for name in ["IntVector", "DoubleVector", "StringVector", "VectorChar", "VectorVectorInt",
                 "VectorVectorDouble", "VectorCondition", "VectorVectorCondition"]:
        if hasattr(qor_host, name):
            yield getattr(qor_host, name)()
    for cls in record_classes():
        try:
            yield cls()
        except TypeError:
            pass  # no constructor without arguments
    yield []


def call(function, arguments):
    """The exception the call raised, or None."""
    try:
        function(*arguments)
    except Exception as error:  # judged by the caller
        return error
    return None


def refused_position(error):
    """The 1-based argument a conversion error names, or None."""
    match = REFUSED_ARGUMENT.search(str(error)) if error else None
    return int(match.group(1)) if match else None


def fill(function, count):
    """Values for the first arguments of `function` that it accepts, up to `count`."""
    filled = []
    for position in range(count):
        for value in candidates():
            error = call(function, filled + [value] + [None] * (count - position - 1))
            refused = refused_position(error)
            if refused is None and isinstance(error, TypeError) and WRONG_COUNT.search(str(error)):
                return filled
            if refused is None or refused > position + 1:
                filled.append(value)
                break
        else:
            return filled
    return filled


def judge(name, arguments, error):
    if error is not None and not isinstance(error, ALLOWED):
        shown = ", ".join("None" if argument is None else type(argument).__name__ for argument in arguments)
        print(f"UNEXPECTED {name}({shown}): {type(error).__name__}: {error}", flush=True)


def sweep_function(name, function):
    for count in range(MAX_ARGUMENTS + 1):
        for arguments in ([None] * count, [UNKNOWN] + [None] * (count - 1) if count else []):
            judge(name, arguments, call(function, arguments))
        if NOT_FILLED.search(name):
            continue
        filled = fill(function, count)
        for position in range(len(filled)):
            arguments = filled[:position] + [None] + filled[position + 1:] + [None] * (count - len(filled))
            judge(name, arguments, call(function, arguments))


def sweep_record(cls):
    try:
        record = cls()
    except TypeError:
        return
    for field, attribute in vars(cls).items():
        if not isinstance(attribute, property) or field == "thisown":
            continue
        try:
            setattr(record, field, None)
        except ALLOWED:
            pass
        except Exception as error:
            print(f"UNEXPECTED {cls.__name__}.{field} = None: {type(error).__name__}: {error}", flush=True)
        getattr(record, field)


def main():
    quick = qor_host.Timeouts()
    quick.replyMs, quick.connectMs, quick.pollCount, quick.pollIntervalMs = 20, 200, 1, 0
    assert qor_host.set_default_timeouts(quick) == 0
    functions = {}
    for module in (qor_host, _qor_host):
        for name, value in vars(module).items():
            if (not name.startswith("_") and callable(value) and not inspect.isclass(value)
                    and not PLUMBING.search(name)):
                functions.setdefault(name, value)
    for name in sorted(functions):
        print(f"TRY {name}", flush=True)
        sweep_function(name, functions[name])
    for cls in record_classes():
        print(f"TRY {cls.__name__} fields", flush=True)
        sweep_record(cls)
    print(f"SWEPT {len(functions)} functions", flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
