#include "archive/io/parallel.h"

#include <atomic>
#include <thread>
#include <vector>

void forEachInParallel(qsizetype count, int maxThreads, const std::function<void(qsizetype index)> &work,
                       qsizetype fewest)
{
    // Threads cost more than they give below a few dozen files (the default); on two cores they
    // still do not slow the work down.
    const int threads = count < fewest ? 1 : qBound(1, int(std::thread::hardware_concurrency()), maxThreads);
    std::atomic<qsizetype> next{0};
    auto run = [&next, count, &work] {
        for (qsizetype index = next++; index < count; index = next++)
            work(index);
    };
    std::vector<std::thread> pool;
    for (int i = 1; i < threads; ++i)
        pool.emplace_back(run);
    run();
    for (std::thread &thread : pool)
        thread.join();
}
