// Long calls that stay interruptible: the work runs without the GIL while
// the main thread looks at Python's signals.
#include <chrono>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>

#include "common.h"

namespace ssfpy {
namespace {

// How often the main thread looks at the signals during a long call.
constexpr std::chrono::milliseconds kSignalCheck{5};

unsigned long mainThread = 0;

}  // namespace

void InitSignals() {
    mainThread = py::module_::import("threading").attr("main_thread")().attr("ident")
                     .cast<unsigned long>();
}

void RunWithoutGil(const std::function<void(const ssfreader::StopToken*)>& work) {
    ssfreader::StopToken stop;
    // Only the main thread runs Python's signal handlers.
    if (PyThread_get_thread_ident() != mainThread) {
        py::gil_scoped_release unlocked;
        work(&stop);
        return;
    }
    std::mutex lock;
    std::condition_variable finished;
    bool done = false;
    bool interrupted = false;
    std::exception_ptr failure;
    PyThreadState* state = PyEval_SaveThread();
    std::thread worker([&] {
        try {
            work(&stop);
        } catch (...) {
            failure = std::current_exception();
        }
        std::lock_guard<std::mutex> hold(lock);
        done = true;
        finished.notify_one();
    });
    {
        std::unique_lock<std::mutex> waiting(lock);
        while (!finished.wait_for(waiting, kSignalCheck, [&] { return done; })) {
            if (interrupted) continue;
            waiting.unlock();
            PyEval_RestoreThread(state);
            // The handler's exception stays set in this thread's state.
            interrupted = PyErr_CheckSignals() != 0;
            state = PyEval_SaveThread();
            if (interrupted) stop.Stop();
            waiting.lock();
        }
    }
    worker.join();
    PyEval_RestoreThread(state);
    if (interrupted) throw py::error_already_set();
    if (failure) std::rethrow_exception(failure);
}

}  // namespace ssfpy
