// The adapters that register Python callables as connection callbacks, driven from C++ with an
// embedded interpreter, so that the thread checker sees them: several connections deliver
// frames and notifications to their callables while other threads query and register again.
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <memory>
#include <thread>

#include "bindings/python/callback_adapters.h"
#include "tests/support/test_helpers.h"

namespace {

using namespace qor::test;
using namespace std::chrono_literals;

constexpr int kFrames = 50;

// Runs `f` with the interpreter lock held.
template <class F>
auto withInterpreter(F&& f) {
    const PyGILState_STATE gil = PyGILState_Ensure();
    auto result = f();
    PyGILState_Release(gil);
    return result;
}

// A Python callable that appends its arguments, tagged, to the list `calls`.
PyObject* recorder(PyObject* globals, const std::string& tag) {
    PyObject* maker = PyDict_GetItemString(globals, "make");
    return PyObject_CallFunction(maker, "s", tag.c_str());
}

long countCalls(PyObject* globals, const std::string& tag) {
    return withInterpreter([&] {
        PyObject* counter = PyDict_GetItemString(globals, "count");
        PyObject* n = PyObject_CallFunction(counter, "s", tag.c_str());
        const long value = n ? PyLong_AsLong(n) : -1;
        Py_XDECREF(n);
        return value;
    });
}

TEST(CallbackAdapters, CallablesOfSeveralConnectionsUnderThreads) {
    Py_InitializeEx(0);
    PyObject* globals = PyDict_New();
    PyDict_SetItemString(globals, "__builtins__", PyEval_GetBuiltins());
    PyObject* defined = PyRun_String(
        "import threading\n"
        "calls = []\n"
        "lock = threading.Lock()\n"
        "def make(tag):\n"
        "    def record(*args):\n"
        "        with lock:\n"
        "            calls.append((tag,) + args)\n"
        "    return record\n"
        "def count(tag):\n"
        "    with lock:\n"
        "        return sum(1 for c in calls if c[0] == tag)\n",
        Py_file_input, globals, globals);
    ASSERT_NE(defined, nullptr);
    Py_DECREF(defined);

    struct Connection {
        FakeController fake;
        SOCKETFD handle = -1;
    };
    std::vector<std::unique_ptr<Connection>> connections;
    for (int i = 0; i < 3; ++i) {
        auto c = std::make_unique<Connection>();
        c->fake.reply(0x2002, 0x2003, R"({"state":1})");
        c->handle = connect_robot(c->fake.ip(), c->fake.port());
        ASSERT_GT(c->handle, 0);
        const std::string tag = std::to_string(c->handle);
        PyObject* raw = recorder(globals, "raw" + tag);
        PyObject* note = recorder(globals, "note" + tag);
        ASSERT_TRUE(raw && note);
        EXPECT_EQ(recv_message_wrapper(c->handle, raw), SUCCESS);
        EXPECT_EQ(set_error_warning_message_callback_wrapper(c->handle, note), SUCCESS);
        Py_DECREF(raw);
        Py_DECREF(note);
        connections.push_back(std::move(c));
    }

    PyThreadState* main = PyEval_SaveThread();
    std::vector<std::future<int>> threads;
    for (auto& c : connections) {
        // The peer sends frames and notifications while a thread queries the same handle.
        threads.push_back(std::async(std::launch::async, [&c] {
            int wrong = 0;
            for (int i = 0; i < kFrames; ++i) {
                c->fake.send(0x0999, "{}\n");
                c->fake.send(0x2B04, R"({"code":7,"data":"e","kind":3})" "\n");
                int state = 0;
                wrong += get_servo_state(c->handle, state) != SUCCESS;
            }
            return wrong;
        }));
    }
    // Meanwhile the last connection's notification callable is replaced again and again.
    const SOCKETFD replaced = connections.back()->handle;
    threads.push_back(std::async(std::launch::async, [&] {
        int wrong = 0;
        for (int i = 0; i < 20; ++i) {
            wrong += withInterpreter([&] {
                PyObject* note = recorder(globals, "note" + std::to_string(replaced));
                const int rc = set_error_warning_message_callback_wrapper(replaced, note);
                Py_DECREF(note);
                return rc;
            }) != SUCCESS;
        }
        return wrong;
    }));
    for (auto& t : threads) EXPECT_EQ(t.get(), 0);

    // Every frame reaches the callable of its own connection (replies included, for raw ones).
    for (auto& c : connections) {
        const std::string tag = std::to_string(c->handle);
        for (auto end = std::chrono::steady_clock::now() + 10s;
             (countCalls(globals, "note" + tag) < kFrames || countCalls(globals, "raw" + tag) < 3 * kFrames) &&
             std::chrono::steady_clock::now() < end;) {
            std::this_thread::sleep_for(10ms);
        }
        EXPECT_EQ(countCalls(globals, "note" + tag), kFrames) << tag;
        EXPECT_EQ(countCalls(globals, "raw" + tag), 3 * kFrames) << tag;
    }
    for (auto& c : connections) disconnect_robot(c->handle);
    PyEval_RestoreThread(main);
    Py_DECREF(globals);
}

}  // namespace
