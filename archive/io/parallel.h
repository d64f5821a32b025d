#pragma once

#include <QtGlobal>

#include <functional>
#include <memory>

/// A thread for one of the tool's short-lived workers, with a small stack: a few of them must fit
/// in whatever address space the tool is given. Joined when destroyed.
class WorkerThread
{
public:
    WorkerThread();
    ~WorkerThread();
    WorkerThread(const WorkerThread &) = delete;
    WorkerThread &operator=(const WorkerThread &) = delete;

    /// Runs work on the thread; false when the system refuses a thread (too little memory or
    /// address space, too many threads), in which case the caller must do the work itself.
    [[nodiscard]] bool start(std::function<void()> work);
    /// Waits until the work is done; does nothing when it never started.
    void join();

private:
    struct Handle;
    std::unique_ptr<Handle> m_handle;
    std::function<void()> m_work;
};

/// Runs work(index) once for every index below count, on up to maxThreads threads (the calling
/// one among them) when there are enough indexes to be worth it: for the many small files of a
/// folder, which the kernel opens, reads and writes for several threads at once. work must not
/// touch what another index's work touches.
/// Below fewest indexes, or when no thread can be had, the calling thread does all the work.
/// An allocation that fails in work, on any thread, stops the work of all of them, and
/// std::bad_alloc is thrown on the calling thread once every thread is through.
void forEachInParallel(qsizetype count, int maxThreads, const std::function<void(qsizetype index)> &work,
                       qsizetype fewest = 64);
