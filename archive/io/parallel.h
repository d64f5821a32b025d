#pragma once

#include <QtGlobal>

#include <functional>

/// Runs work(index) once for every index below count, on up to maxThreads threads (the calling
/// one among them) when there are enough indexes to be worth it: for the many small files of a
/// folder, which the kernel opens, reads and writes for several threads at once. work must not
/// touch what another index's work touches.
/// Below fewest indexes the calling thread does all the work.
void forEachInParallel(qsizetype count, int maxThreads, const std::function<void(qsizetype index)> &work,
                       qsizetype fewest = 64);
