// The Python-only part: adapters that register Python callables as connection callbacks.
// They are published as module functions too, so a Python program can pass a plain callable.

%{
#include "callback_adapters.h"
#include "qor_host/version.h"
%}

// The package's version, "major.minor.patch" as Python's version rules (and pip) have it; the
// library's whole version text, with its build stamp, is get_library_version().
%constant const char* _qor_version_number = QOR_HOST_VERSION;

// Every library call runs with the interpreter lock released (-threads) and takes it back
// when the call returns. A daemon thread that takes it back while the interpreter exits is
// ended by the interpreter with a forced unwind out of that very call. The runtime's own guard
// marks itself done only after taking the lock back, so during that unwind its destructor
// tried again, from a destructor, and the process ended in std::terminate ("terminate called
// without an active exception", exit status 134). This guard marks itself done first: the
// unwind passes through it and the thread ends quietly, as the interpreter intends.
%header %{
namespace {
class QorAllowThreads {
public:
    QorAllowThreads() : saved_(PyEval_SaveThread()) {}
    QorAllowThreads(const QorAllowThreads&) = delete;
    QorAllowThreads& operator=(const QorAllowThreads&) = delete;
    ~QorAllowThreads() { end(); }
    void end() {
        if (PyThreadState* saved = saved_) {
            saved_ = nullptr;
            PyEval_RestoreThread(saved);
        }
    }

private:
    PyThreadState* saved_;
};
}  // namespace
#undef SWIG_PYTHON_THREAD_BEGIN_ALLOW
#undef SWIG_PYTHON_THREAD_END_ALLOW
#define SWIG_PYTHON_THREAD_BEGIN_ALLOW QorAllowThreads _swig_thread_allow
#define SWIG_PYTHON_THREAD_END_ALLOW _swig_thread_allow.end()
%}

// The adapters need the interpreter lock for the callable's references and release it
// themselves around the library call.
%nothread recv_message_wrapper;
%nothread set_error_warning_message_callback_wrapper;
%nothread set_connection_state_callback_wrapper;
%nothread set_log_callback_wrapper;
%nothread close_python_callbacks;
%rename(_close_python_callbacks) close_python_callbacks;
%nothread release_python_callbacks;
%rename(_release_python_callbacks) release_python_callbacks;

%include "callback_adapters.h"

// Python-side additions to the proxy module: the version, readable reprs, checked container
// iterators and the bridge of the library's diagnostic lines to the logging module. They apply
// to every record and container class alike; nothing here is written per class.
%pythoncode %{
__version__ = _qor_version_number


def _qor_fields(cls):
    """Names of the fields of a record class, in declaration order."""
    return [name for name, value in vars(cls).items()
            if isinstance(value, property) and name != "thisown"]


def _qor_record_repr(self):
    try:
        fields = ", ".join("%s=%r" % (name, getattr(self, name)) for name in _qor_fields(type(self)))
    except Exception as error:  # a repr never raises
        fields = "<%s>" % error
    return "%s(%s)" % (type(self).__name__, fields)


def _qor_container_repr(self):
    return "%s(%r)" % (type(self).__name__, [element for element in self])


# The runtime's begin() and end() iterators know nothing of the container's bounds:
# `for x in v.begin()` read past the end. Those of iterator() do.
def _qor_checked_begin(self):
    """An iterator at the first element that knows the container's end: advancing it past
    the end raises StopIteration instead of reading outside the container."""
    return self.iterator()


def _qor_checked_end(self):
    iterator = self.iterator()
    if len(self):
        iterator.incr(len(self))
    return iterator


class _QorReverseIterator(object):
    """rbegin()/rend() of a container: walks from the last element towards the first and
    raises StopIteration instead of reading outside the container. `_index` is the element's
    index, -1 at rend()."""

    def __init__(self, container, index):
        self._container = container
        self._index = index

    def value(self):
        if not 0 <= self._index < len(self._container):
            raise StopIteration
        return self._container[self._index]

    def next(self):
        element = self.value()
        self._index -= 1
        return element

    __next__ = next

    def previous(self):
        if self._index + 1 >= len(self._container):
            raise StopIteration
        self._index += 1
        return self.value()

    def __iter__(self):
        return self

    def incr(self, n=1):
        if n < 0 or self._index - n < -1:
            raise StopIteration
        self._index -= n
        return self

    def decr(self, n=1):
        if n < 0 or self._index + n >= len(self._container):
            raise StopIteration
        self._index += n
        return self

    def copy(self):
        return _QorReverseIterator(self._container, self._index)

    def distance(self, other):
        if not isinstance(other, _QorReverseIterator) or other._container is not self._container:
            raise TypeError("iterators of different containers")
        return other._index - self._index

    def __sub__(self, other):
        if isinstance(other, int):
            return self.copy().decr(other)
        return self.distance(other)

    def __add__(self, n):
        return self.copy().incr(n)

    def __eq__(self, other):
        return isinstance(other, _QorReverseIterator) and other._container is self._container \
            and other._index == self._index

    def __ne__(self, other):
        return not self == other

    __hash__ = None


def _qor_rbegin(self):
    return _QorReverseIterator(self, len(self) - 1)


def _qor_rend(self):
    return _QorReverseIterator(self, -1)


# Values compare as Python values do: a container equals a list (or another container) with
# equal items, a record equals a record of its class with equal fields (items read from a
# container are copies, so a container of records can equal a list only so). Like lists and
# dataclasses, both are then unhashable. Inner lists of a nested container compare equal to
# lists or tuples of equal items.
_qor_containers = set()


def _qor_is_container(value):
    return type(value) in _qor_containers


def _qor_same_items(first, second):
    kinds = (list, tuple)
    if (isinstance(first, kinds) or _qor_is_container(first)) and (isinstance(second, kinds) or _qor_is_container(second)):
        return len(first) == len(second) and all(_qor_same_items(a, b) for a, b in zip(first, second))
    return first == second


def _qor_container_eq(self, other):
    if not (isinstance(other, list) or _qor_is_container(other)):
        return NotImplemented
    return _qor_same_items(self, other)


def _qor_record_eq(self, other):
    if type(other) is not type(self):
        return NotImplemented
    return all(_qor_same_items(getattr(self, name), getattr(other, name)) for name in _qor_fields(type(self)))


def _qor_ne(self, other):
    equal = self.__eq__(other)
    return equal if equal is NotImplemented else not equal


def _qor_improve_classes():
    for cls in list(globals().values()):
        if not isinstance(cls, type) or cls.__module__ != __name__ or cls is SwigPyIterator:
            continue
        if hasattr(cls, "__getitem__") and hasattr(cls, "push_back"):
            _qor_containers.add(cls)
            cls.__repr__ = _qor_container_repr
            cls.__eq__ = _qor_container_eq
            cls.__ne__ = _qor_ne
            cls.__hash__ = None
            cls.begin = _qor_checked_begin
            cls.end = _qor_checked_end
            cls.rbegin = _qor_rbegin
            cls.rend = _qor_rend
        elif _qor_fields(cls):
            cls.__repr__ = _qor_record_repr
            cls.__eq__ = _qor_record_eq
            cls.__ne__ = _qor_ne
            cls.__hash__ = None


_qor_improve_classes()


def _qor_close_callbacks_at_exit():
    import atexit
    atexit.register(_close_python_callbacks)


_qor_close_callbacks_at_exit()


def use_logging(enable=True):
    """Sends the library's diagnostic lines to the logging module, logger "qor_host" (errors at
    level ERROR, warnings at WARNING), so that logging's configuration shows, filters or
    silences them; use_logging(False) writes them to the console again, as by default."""
    import atexit
    import logging

    if not enable:
        set_log_callback_wrapper(None)
        return
    logger = logging.getLogger("qor_host")

    def forward(level, text):
        logger.log(level, "%s", text)

    set_log_callback_wrapper(forward)
    global _qor_logging_registered
    if not _qor_logging_registered:
        # Lines produced after the interpreter starts shutting down go to the console.
        atexit.register(set_log_callback_wrapper, None)
        _qor_logging_registered = True


_qor_logging_registered = False
%}

// SWIG starts every docstring of several lines with a line feed. The docstrings generated from
// the headers begin with a text signature ("name($module, ...)" then "--"), which the
// interpreter reads (inspect.signature) only from the very start: the line feed is skipped.
%init %{
  for (PyMethodDef* method = SwigMethods; method->ml_name; ++method) {
    if (method->ml_doc && method->ml_doc[0] == '\n') ++method->ml_doc;
  }
  for (PyMethodDef* method = SwigMethods_proxydocs; method->ml_name; ++method) {
    if (method->ml_doc && method->ml_doc[0] == '\n') ++method->ml_doc;
  }
%}
