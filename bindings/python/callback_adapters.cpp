// Registries of Python callables and the C callbacks that dispatch to them.
#include "callback_adapters.h"

#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <utility>

#include "qor_host/connection.h"
#include "qor_host/log.h"
#include "qor_host/notifications.h"

namespace {

// Calls into Python under way from library threads, and whether they are still allowed: at
// interpreter exit close_python_callbacks() stops new calls and waits for those under way, so
// that no I/O thread takes the interpreter lock while the interpreter shuts down (such a
// thread would be ended in the middle of the library and take the process down).
struct PythonCalls {
    std::mutex mutex;
    std::condition_variable idle;
    int running = 0;
    bool closed = false;
};
PythonCalls& python_calls = *new PythonCalls;

// One registered callable. The object holds its own reference to the callable; whoever drops
// the last copy releases that reference with the interpreter lock held. Copies are taken by
// the dispatcher, so a callable replaced while it runs stays alive until the call returns.
class PythonCallable {
public:
    // The caller holds the interpreter lock.
    explicit PythonCallable(PyObject* callable) : callable_(callable) { Py_INCREF(callable_); }
    PythonCallable(const PythonCallable&) = delete;
    PythonCallable& operator=(const PythonCallable&) = delete;

    ~PythonCallable() {
        // After (or during) interpreter shutdown there is no object left to release.
        if (!Py_IsInitialized() || _Py_IsFinalizing()) return;
        {
            std::lock_guard<std::mutex> lock(python_calls.mutex);
            if (python_calls.closed) return;  // the interpreter is exiting: the reference is left
        }
        const PyGILState_STATE gil = PyGILState_Ensure();
        Py_DECREF(callable_);
        PyGILState_Release(gil);
    }

    // Calls the callable with the arguments Py_BuildValue makes from `format`. Runs on a
    // connection's I/O thread, so nothing may escape: a failed call is reported as unraisable,
    // and an argument that cannot be converted (text that is not UTF-8) skips the call.
    template <class... Args>
    void call(const char* format, Args... args) const {
        callWith([&] { return Py_BuildValue(format, args...); });
    }

    // Calls the callable with the tuple `makeArguments()` returns (null with an error set to
    // skip the call), made with the interpreter lock held. Nothing is called once the
    // interpreter is shutting down: a thread taking the lock then would never return.
    template <class MakeArguments>
    void callWith(MakeArguments makeArguments) const {
        {
            std::lock_guard<std::mutex> lock(python_calls.mutex);
            if (python_calls.closed) return;
            ++python_calls.running;
        }
        if (Py_IsInitialized() && !_Py_IsFinalizing()) callLocked(makeArguments);
        std::lock_guard<std::mutex> lock(python_calls.mutex);
        if (--python_calls.running == 0) python_calls.idle.notify_all();
    }

private:
    template <class MakeArguments>
    void callLocked(MakeArguments makeArguments) const {
        const PyGILState_STATE gil = PyGILState_Ensure();
        if (PyObject* arguments = makeArguments()) {
            PyObject* result = PyObject_CallObject(callable_, arguments);
            Py_DECREF(arguments);
            if (result) {
                Py_DECREF(result);
            } else {
                PyErr_WriteUnraisable(callable_);
            }
        } else {
            PyErr_Clear();
        }
        PyGILState_Release(gil);
    }

    PyObject* callable_;
};

using CallableMap = std::map<int, std::shared_ptr<const PythonCallable>>;

// The registries live until the process ends and are never destroyed: an I/O thread of a
// connection the host left open may still dispatch while static objects are torn down.
CallableMap& callback_registry = *new CallableMap;
std::mutex& callback_registry_mutex = *new std::mutex;
CallableMap& error_warning_callback_registry = *new CallableMap;
std::mutex& error_warning_callback_registry_mutex = *new std::mutex;
CallableMap& state_callback_registry = *new CallableMap;
std::mutex& state_callback_registry_mutex = *new std::mutex;

// The entry of `handle`, taken out of `registry`; the caller releases it with the interpreter
// lock held and no registry mutex held.
std::shared_ptr<const PythonCallable> takeOut(CallableMap& registry, std::mutex& mutex, int handle) {
    std::lock_guard<std::mutex> lock(mutex);
    const auto entry = registry.find(handle);
    if (entry == registry.end()) return nullptr;
    auto taken = std::move(entry->second);
    registry.erase(entry);
    return taken;
}

// Stores `callable` for `handle`, replacing the earlier entry, then runs `install(handle)`
// with the interpreter lock released: installing goes through the connection registry, whose
// lock may be held by a thread that is waiting for an I/O thread that needs the interpreter.
template <class Install>
int registerCallable(CallableMap& registry, std::mutex& mutex, int handle, PyObject* callable,
                     Install install) {
    if (!callable || !PyCallable_Check(callable)) throw std::invalid_argument("Provided callback is not callable!");
    auto entry = std::make_shared<const PythonCallable>(callable);
    {
        std::lock_guard<std::mutex> lock(mutex);
        entry.swap(registry[handle]);
    }
    // `entry` now holds the replaced callable (if any): released here, outside the registry
    // mutex and with the interpreter lock held.
    entry.reset();
    int result;
    Py_BEGIN_ALLOW_THREADS
    result = install(handle);
    Py_END_ALLOW_THREADS
    return result;
}

// Calls the callable registered for the connection whose I/O thread is delivering, and no
// other: a frame of one controller never reaches the handler of another. The entry is copied
// under the registry mutex and called after it is released, so the mutex is never held while
// the interpreter lock is being acquired.
template <class... Args>
void dispatch(const CallableMap& registry, std::mutex& mutex, const char* format, Args... args) {
    const SOCKETFD handle = get_callback_handle();
    std::shared_ptr<const PythonCallable> callable;
    {
        std::lock_guard<std::mutex> lock(mutex);
        const auto entry = registry.find(handle);
        if (entry == registry.end()) return;
        callable = entry->second;
    }
    callable->call(format, args...);
}

// The log bridge: one callable for the whole process, and the number of lines being handed to
// it. Removing the callable waits for those lines (see set_log_callback_wrapper), so that once
// it returns no thread of the library touches the interpreter for logging: removing it at exit
// keeps I/O threads from taking the interpreter lock while the interpreter shuts down, which
// would end them in the middle of the library.
struct LogBridge {
    std::mutex mutex;
    std::condition_variable idle;
    std::shared_ptr<const PythonCallable> callable;
    int calls = 0;
};
LogBridge& log_bridge = *new LogBridge;

void static_log_callback(int level, const char* text, void*) {
    std::shared_ptr<const PythonCallable> callable;
    {
        std::lock_guard<std::mutex> lock(log_bridge.mutex);
        if (!log_bridge.callable) return;
        callable = log_bridge.callable;
        ++log_bridge.calls;
    }
    const std::string line = text ? text : "";
    callable->callWith([&]() -> PyObject* {
        PyObject* decoded = PyUnicode_DecodeUTF8(line.data(), static_cast<Py_ssize_t>(line.size()), "replace");
        return decoded ? Py_BuildValue("(iN)", level, decoded) : nullptr;
    });
    std::lock_guard<std::mutex> lock(log_bridge.mutex);
    if (--log_bridge.calls == 0) log_bridge.idle.notify_all();
}

void static_callback(int code, const char* text) {
    dispatch(callback_registry, callback_registry_mutex, "(is)", code, text);
}

void static_error_warning_callback(int kind, const char* data, int code) {
    dispatch(error_warning_callback_registry, error_warning_callback_registry_mutex, "(isi)", kind, data, code);
}

// The state callback is told its handle, so it needs no lookup of the delivering thread. The
// reason is the system's text, which need not be UTF-8: invalid bytes are replaced rather than
// the event lost. CLOSED is the last event of a handle: its callable is released after it
// (unless it was replaced meanwhile), so a flat-module caller who only disconnects leaves
// nothing behind.
void static_state_callback(SOCKETFD handle, int state, const char* reason) {
    std::shared_ptr<const PythonCallable> callable;
    {
        std::lock_guard<std::mutex> lock(state_callback_registry_mutex);
        const auto entry = state_callback_registry.find(handle);
        if (entry == state_callback_registry.end()) return;
        callable = entry->second;
    }
    const std::string text = reason ? reason : "";
    callable->callWith([&]() -> PyObject* {
        PyObject* decoded = PyUnicode_DecodeUTF8(text.data(), static_cast<Py_ssize_t>(text.size()), "replace");
        return decoded ? Py_BuildValue("(iN)", state, decoded) : nullptr;
    });
    if (state != CLOSED) return;
    {
        std::lock_guard<std::mutex> lock(state_callback_registry_mutex);
        const auto entry = state_callback_registry.find(handle);
        if (entry == state_callback_registry.end() || entry->second != callable) return;
        state_callback_registry.erase(entry);
    }
    // The last reference goes here, outside the registry mutex; PythonCallable takes the
    // interpreter lock to drop it.
    callable.reset();
}

}  // namespace

int recv_message_wrapper(int handle, PyObject* callable) {
    return registerCallable(callback_registry, callback_registry_mutex, handle, callable,
                            [](int h) { return recv_message(h, &static_callback); });
}

int set_error_warning_message_callback_wrapper(int handle, PyObject* callable) {
    return registerCallable(error_warning_callback_registry, error_warning_callback_registry_mutex, handle,
                            callable, [](int h) {
                                return set_receive_error_or_warnning_message_callback(h, &static_error_warning_callback);
                            });
}

int set_log_callback_wrapper(PyObject* callable) {
    if (callable == Py_None) callable = nullptr;
    if (callable && !PyCallable_Check(callable)) throw std::invalid_argument("Provided callback is not callable!");
    auto entry = callable ? std::make_shared<const PythonCallable>(callable) : nullptr;
    {
        std::lock_guard<std::mutex> lock(log_bridge.mutex);
        entry.swap(log_bridge.callable);
    }
    set_log_handler(callable ? &static_log_callback : nullptr, nullptr);
    if (!callable) {
        // Lines already on their way to the removed callable need the interpreter lock: wait
        // for them with it released, for a bounded time (a callable that never returns).
        Py_BEGIN_ALLOW_THREADS
        std::unique_lock<std::mutex> lock(log_bridge.mutex);
        log_bridge.idle.wait_for(lock, std::chrono::seconds(5), [] { return log_bridge.calls == 0; });
        Py_END_ALLOW_THREADS
    }
    entry.reset();  // the replaced callable, released with the interpreter lock held
    return 0;
}

int set_connection_state_callback_wrapper(int handle, PyObject* callable) {
    if (callable == Py_None) {
        // Unregistering: the dispatcher stays installed and finds no callable from now on.
        takeOut(state_callback_registry, state_callback_registry_mutex, handle).reset();
        int state;
        Py_BEGIN_ALLOW_THREADS  // the connection registry's lock, as for installing
        state = get_connection_state(handle);
        Py_END_ALLOW_THREADS
        return state == CLOSED ? DISCONNECT : SUCCESS;
    }
    return registerCallable(state_callback_registry, state_callback_registry_mutex, handle, callable,
                            [](int h) { return set_connection_state_callback(h, &static_state_callback); });
}

void release_python_callbacks(int handle) {
    // Released here, outside the registry mutexes and with the interpreter lock held.
    takeOut(callback_registry, callback_registry_mutex, handle).reset();
    takeOut(error_warning_callback_registry, error_warning_callback_registry_mutex, handle).reset();
    takeOut(state_callback_registry, state_callback_registry_mutex, handle).reset();
}

void close_python_callbacks() {
    Py_BEGIN_ALLOW_THREADS
    std::unique_lock<std::mutex> lock(python_calls.mutex);
    python_calls.closed = true;
    python_calls.idle.wait_for(lock, std::chrono::seconds(5), [] { return python_calls.running == 0; });
    Py_END_ALLOW_THREADS
}
