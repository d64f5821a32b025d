#include "archive/io/parallel.h"

#include <atomic>
#include <new>
#include <thread>
#include <vector>

#ifdef Q_OS_UNIX
#include <pthread.h>
#else
#include <QThread>
#endif

namespace {

// Enough for the workers' few frames; the default (8 MiB on Linux) would spend address space.
constexpr size_t stackSize = 1 << 20;

} // namespace

struct WorkerThread::Handle
{
#ifdef Q_OS_UNIX
    pthread_t thread;
#else
    std::unique_ptr<QThread> thread;
#endif
};

WorkerThread::WorkerThread() = default;

WorkerThread::~WorkerThread()
{
    join();
}

bool WorkerThread::start(std::function<void()> work)
{
    if (m_handle)
        return false;
    m_work = std::move(work);
    auto handle = std::make_unique<Handle>();
#ifdef Q_OS_UNIX
    pthread_attr_t attributes;
    if (pthread_attr_init(&attributes) != 0)
        return false;
    pthread_attr_setstacksize(&attributes, stackSize);
    const int started = pthread_create(&handle->thread, &attributes, [](void *self) -> void * {
        static_cast<WorkerThread *>(self)->m_work();
        return nullptr;
    }, this);
    pthread_attr_destroy(&attributes);
    if (started != 0)
        return false;
#else
    handle->thread.reset(QThread::create([this] { m_work(); }));
    handle->thread->setStackSize(uint(stackSize));
    handle->thread->start();
    if (!handle->thread->isRunning() && !handle->thread->isFinished())
        return false;
#endif
    m_handle = std::move(handle);
    return true;
}

void WorkerThread::join()
{
    if (!m_handle)
        return;
#ifdef Q_OS_UNIX
    pthread_join(m_handle->thread, nullptr);
#else
    m_handle->thread->wait();
#endif
    m_handle.reset();
}

void forEachInParallel(qsizetype count, int maxThreads, const std::function<void(qsizetype index)> &work,
                       qsizetype fewest)
{
    // Threads cost more than they give below a few dozen files (the default); on two cores they
    // still do not slow the work down.
    const int threads = count < fewest ? 1 : qBound(1, int(std::thread::hardware_concurrency()), maxThreads);
    std::atomic<qsizetype> next{0};
    std::atomic<bool> outOfMemory{false};
    // An allocation that fails on a thread would abort the tool there: it stops the work of every
    // thread and is thrown again on the calling one once all are through (see runGuarded() in
    // cli/dispatch.cpp), with no thread left using what the caller gave.
    auto run = [&next, &outOfMemory, count, &work] {
        try {
            for (qsizetype index = next++; index < count; index = next++)
                work(index);
        } catch (const std::bad_alloc &) {
            outOfMemory = true;
            next = count;
        }
    };
    std::vector<std::unique_ptr<WorkerThread>> pool;
    try {
        for (int i = 1; i < threads; ++i) {
            auto thread = std::make_unique<WorkerThread>();
            if (!thread->start(run))
                break;
            pool.push_back(std::move(thread));
        }
    } catch (const std::bad_alloc &) {
        // The threads started so far do the work.
    }
    run();
    for (std::unique_ptr<WorkerThread> &thread : pool)
        thread->join();
    if (outOfMemory)
        throw std::bad_alloc();
}
