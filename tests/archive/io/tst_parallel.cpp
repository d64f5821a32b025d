/*
 * Runs many short tasks through forEachInParallel and counts them with atomics, to check that each
 * index is handled once and that an exception from a worker reaches the caller after the work has
 * stopped.
 */
#include "archive/io/parallel.h"

#include <QTest>

#include <atomic>
#include <new>
#include <thread>

class TestParallel : public QObject
{
    Q_OBJECT

private slots:
    void doesEveryIndexOnce();
    void allocationThatFailsOnAThreadComesBackToTheCaller();
};

void TestParallel::doesEveryIndexOnce()
{
    std::vector<std::atomic<int>> done(1000);
    forEachInParallel(qsizetype(done.size()), 8, [&done](qsizetype index) { ++done[size_t(index)]; });
    for (const std::atomic<int> &count : done)
        QCOMPARE(count.load(), 1);
}

// A failed allocation on a worker thread would abort the tool there: it is thrown again on the
// calling thread, once no thread is working any more.
void TestParallel::allocationThatFailsOnAThreadComesBackToTheCaller()
{
    const std::thread::id caller = std::this_thread::get_id();
    std::atomic<int> working{0};
    std::atomic<int> workedOnThreads{0};
    std::atomic<int> workingWhenThrown{-1};
    bool thrown = false;
    try {
        forEachInParallel(1000, 8, [&](qsizetype) {
            ++working;
            const bool onThread = std::this_thread::get_id() != caller;
            // The pause gives other threads time to take indexes before the caller has done them
            // all.
            std::this_thread::sleep_for(std::chrono::microseconds(200));
            // Counted down before the throw, so the failing task does not count itself: anything
            // above 0 in the catch block means another task was still running.
            --working;
            if (onThread && workedOnThreads++ == 0)
                throw std::bad_alloc();
        });
    } catch (const std::bad_alloc &) {
        thrown = true;
        workingWhenThrown = working.load();
    }
    if (workedOnThreads.load() == 0)
        QSKIP("no worker thread could be had");
    QVERIFY(thrown);
    QCOMPARE(workingWhenThrown.load(), 0);
}

QTEST_GUILESS_MAIN(TestParallel)
#include "tst_parallel.moc"
