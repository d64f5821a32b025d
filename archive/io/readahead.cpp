#include "archive/io/readahead.h"

#include "archive/io/inputfile.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace {

constexpr qint64 chunkSize = 1 << 20;
// The file the consumer is at may run this far ahead of it beyond the budget, so that a file
// larger than the budget still flows while the files after it wait.
constexpr qint64 headAllowance = 4 * chunkSize;
// Four threads keep the kernel busy opening and reading small files; more gained nothing.
constexpr int readingThreads = 4;
static_assert(readingThreads <= ReadAhead::maxOpenFiles, "each reading thread holds one file open");

QString openProblem(const QString &shownPath, const QString &cause)
{
    return QStringLiteral("Cannot open file: %1 (%2)").arg(shownPath, cause);
}

} // namespace

struct ReadAhead::Shared
{
    struct Slot
    {
        std::deque<QByteArray> chunks;
        // Bytes counted against the budget: queued chunks and the one being read.
        qint64 reserved = 0;
        qint64 size = -1;
        qint64 fileSize = -1;
        bool done = false;
        QString problem;
    };

    Shared(std::vector<Source> sources, Transform transform)
        : sources(std::move(sources)), transform(std::move(transform)), states(this->sources.size())
    {
    }

    void run();
    void readFile(qsizetype index);
    bool readWhole(qsizetype index, InputFile &input);
    bool reserve(qsizetype index, qint64 bytes);
    void release(qsizetype index, qint64 bytes);
    void finish(qsizetype index, const QString &problem);

    const std::vector<Source> sources;
    const Transform transform;
    std::vector<Slot> states;
    std::mutex mutex;
    // Readers wait here for budget, consumers for chunks.
    std::condition_variable readersWake;
    std::condition_variable consumerWake;
    qsizetype nextToClaim = 0;
    qsizetype head = 0;
    qint64 buffered = 0;
    bool stopping = false;
    std::vector<std::thread> threads;
};

void ReadAhead::Shared::run()
{
    for (;;) {
        qsizetype index = 0;
        {
            std::lock_guard<std::mutex> lock(mutex);
            if (stopping || nextToClaim >= qsizetype(sources.size()))
                return;
            index = nextToClaim++;
        }
        readFile(index);
    }
}

// Counts bytes of index against the budget once they may be held: at once for the file the
// consumer is at (up to its allowance), else when the budget has room. False when stopping.
bool ReadAhead::Shared::reserve(qsizetype index, qint64 bytes)
{
    std::unique_lock<std::mutex> lock(mutex);
    Slot &slot = states[size_t(index)];
    readersWake.wait(lock, [&] {
        if (stopping)
            return true;
        if (index == head)
            return slot.reserved == 0 || slot.reserved + bytes <= headAllowance;
        return buffered + bytes <= budget;
    });
    if (stopping)
        return false;
    slot.reserved += bytes;
    buffered += bytes;
    return true;
}

void ReadAhead::Shared::release(qsizetype index, qint64 bytes)
{
    std::lock_guard<std::mutex> lock(mutex);
    states[size_t(index)].reserved -= bytes;
    buffered -= bytes;
    readersWake.notify_all();
}

void ReadAhead::Shared::finish(qsizetype index, const QString &problem)
{
    std::lock_guard<std::mutex> lock(mutex);
    Slot &slot = states[size_t(index)];
    slot.problem = problem;
    slot.done = true;
    consumerWake.notify_all();
}

void ReadAhead::Shared::readFile(qsizetype index)
{
    const Source &source = sources[size_t(index)];
    InputFile input;
    if (!input.open(source.path)) {
        finish(index, openProblem(source.shownPath, input.errorString()));
        return;
    }
    const qint64 size = input.knownSize();
    // A file that tells no size is read to its end before its size is known.
    if (transform || size < 0) {
        readWhole(index, input);
        return;
    }
    {
        std::lock_guard<std::mutex> lock(mutex);
        states[size_t(index)].size = size;
        states[size_t(index)].fileSize = size;
        consumerWake.notify_all();
    }
    qint64 left = size;
    while (left > 0) {
        const qint64 length = qMin(left, chunkSize);
        if (!reserve(index, length))
            return;
        QByteArray chunk(qsizetype(length), Qt::Uninitialized);
        qint64 done = 0;
        while (done < length) {
            const qint64 got = input.read(chunk.data() + done, length - done);
            if (got <= 0) {
                release(index, length);
                // A file that shrank after it was opened has no system error to tell.
                finish(index, openProblem(source.shownPath, got < 0 ? input.errorString()
                                                                    : QStringLiteral("File changed while it was read")));
                return;
            }
            done += got;
        }
        std::lock_guard<std::mutex> lock(mutex);
        states[size_t(index)].chunks.push_back(std::move(chunk));
        consumerWake.notify_all();
        left -= length;
    }
    finish(index, QString());
}

bool ReadAhead::Shared::readWhole(qsizetype index, InputFile &input)
{
    const Source &source = sources[size_t(index)];
    const qint64 expected = qMax(input.knownSize(), qint64(0));
    if (!reserve(index, expected))
        return false;
    QByteArray bytes;
    if (!input.readAll(&bytes)) {
        release(index, expected);
        finish(index, openProblem(source.shownPath, input.errorString()));
        return false;
    }
    input.close();
    const qint64 fileSize = bytes.size();
    QString problem;
    if (transform && !transform(index, &bytes, &problem)) {
        release(index, expected);
        finish(index, problem);
        return false;
    }
    std::lock_guard<std::mutex> lock(mutex);
    Slot &slot = states[size_t(index)];
    slot.reserved += bytes.size() - expected;
    buffered += bytes.size() - expected;
    slot.size = bytes.size();
    slot.fileSize = fileSize;
    if (!bytes.isEmpty())
        slot.chunks.push_back(std::move(bytes));
    slot.done = true;
    consumerWake.notify_all();
    return true;
}

ReadAhead::ReadAhead(std::vector<Source> sources, Transform transform)
    : m_shared(std::make_unique<Shared>(std::move(sources), std::move(transform)))
{
    const int threads = int(qMin(qsizetype(readingThreads), qsizetype(m_shared->sources.size())));
    for (int i = 0; i < threads; ++i)
        m_shared->threads.emplace_back([shared = m_shared.get()] { shared->run(); });
}

ReadAhead::~ReadAhead()
{
    {
        std::lock_guard<std::mutex> lock(m_shared->mutex);
        m_shared->stopping = true;
    }
    m_shared->readersWake.notify_all();
    for (std::thread &thread : m_shared->threads)
        thread.join();
}

bool ReadAhead::nextFile(qint64 *size, qint64 *fileSize)
{
    Shared &shared = *m_shared;
    std::unique_lock<std::mutex> lock(shared.mutex);
    if (m_current + 1 >= qsizetype(shared.sources.size())) {
        m_errorString = QStringLiteral("No file left to read");
        return false;
    }
    shared.head = ++m_current;
    shared.readersWake.notify_all();
    Shared::Slot &slot = shared.states[size_t(m_current)];
    shared.consumerWake.wait(lock, [&slot] { return slot.size >= 0 || slot.done; });
    if (slot.size < 0) {
        m_errorString = slot.problem;
        return false;
    }
    *size = slot.size;
    if (fileSize)
        *fileSize = slot.fileSize;
    return true;
}

bool ReadAhead::nextChunk(QByteArray *chunk)
{
    Shared &shared = *m_shared;
    std::unique_lock<std::mutex> lock(shared.mutex);
    if (m_current < 0 || m_current >= qsizetype(shared.sources.size())) {
        m_errorString = QStringLiteral("No file left to read");
        return false;
    }
    Shared::Slot &slot = shared.states[size_t(m_current)];
    shared.consumerWake.wait(lock, [&slot] { return !slot.chunks.empty() || slot.done; });
    if (!slot.chunks.empty()) {
        *chunk = std::move(slot.chunks.front());
        slot.chunks.pop_front();
        slot.reserved -= chunk->size();
        shared.buffered -= chunk->size();
        shared.readersWake.notify_all();
        return true;
    }
    if (!slot.problem.isEmpty()) {
        m_errorString = slot.problem;
        return false;
    }
    chunk->clear();
    return true;
}
