#include "archive/io/readahead.h"

#include "archive/io/inputfile.h"
#include "archive/io/parallel.h"
#include "archive/io/readchange.h"
#include "archive/io/sourcefile.h"

#include <QList>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <new>

namespace {

// Asked for a file after the last one.
const QLatin1String noFileLeft("No file left to read");

constexpr qint64 chunkSize = 1 << 20;
// The file the consumer is at may run this far ahead of it beyond the budget, so that a file
// larger than the budget still flows while the files after it wait.
constexpr qint64 headAllowance = 4 * chunkSize;
static_assert(ReadAhead::defaultThreads <= ReadAhead::maxOpenFiles, "each reading thread holds one file open");

// The threads start this many files before the first one they read.
constexpr qsizetype threadHeadStart = 200;

// Chunk buffers come in sizes of a power of two from 4 KiB to chunkSize, and are used again.
constexpr qint64 smallestBuffer = 4096;
constexpr int bufferClasses = 9;
static_assert(smallestBuffer << (bufferClasses - 1) == chunkSize, "the largest class holds a whole chunk");

int bufferClassFor(qint64 length)
{
    int sizeClass = 0;
    while ((smallestBuffer << sizeClass) < length)
        ++sizeClass;
    return sizeClass;
}


// True when bytes holds the only reference to its data. The copy taken first changes the count
// atomically, so whatever the thread that let go of the other reference did with the data is
// done before the data is used again; isDetached() alone reads the count without that promise.
bool isOnlyCopy(const QByteArray &bytes)
{
    {
        const QByteArray probe = bytes;
        Q_UNUSED(probe);
    }
    return bytes.isDetached();
}

// Reads length bytes of input into data, for the reading threads and the consumer alike.
Failure readChunk(InputFile &input, char *data, qint64 length, const QString &shownPath)
{
    qint64 done = 0;
    while (done < length) {
        const qint64 got = input.read(data + done, length - done);
        if (got < 0)
            return unreadableFile(shownPath, input);
        // A file that shrank after it was opened has no system error to tell.
        if (got == 0)
            return ReadChange::changedFile(shownPath);
        done += got;
    }
    return Failure();
}

// Reads the whole of input and hands it to transform, when there is one, for the reading threads
// and the consumer alike: *bytes is then what the consumer takes, *fileSize the bytes read from
// the file.
Failure readWholeFile(InputFile &input, const ReadAhead::Source &source, const ReadAhead::Transform &transform,
                      qsizetype index, QByteArray *bytes, qint64 *fileSize)
{
    if (!input.readAll(bytes))
        return unreadableFile(source.shownPath, input);
    input.close();
    *fileSize = bytes->size();
    return transform ? transform(index, bytes) : Failure();
}

} // namespace

struct ReadAhead::Shared
{
    struct Chunk
    {
        QByteArray bytes;
        // What it counts against the budget: the size of its buffer.
        qint64 cost = 0;
    };
    struct Slot
    {
        // Allocates only once a chunk waits: thousands of files have a state each.
        QList<Chunk> chunks;
        // Bytes counted against the budget: queued chunks and the one being read.
        qint64 reserved = 0;
        qint64 size = -1;
        qint64 fileSize = -1;
        bool done = false;
        // Set when the file could not be read or transformed; problem says why. Held apart: a
        // folder of thousands of files has a slot each, and few ever fail.
        bool failed = false;
        std::unique_ptr<Failure> problem;
        // Set when an allocation failed on the reading thread: the consumer throws it again.
        bool outOfMemory = false;
        // A file handed over open instead of read, and what it counts against the budget.
        std::shared_ptr<SourceFile> openFile;
        qint64 openFileCost = 0;
    };

    Shared(std::vector<Source> sources, Transform transform)
        : sources(std::move(sources)), transform(std::move(transform)), states(this->sources.size())
    {
    }

    void run();
    void readFile(qsizetype index);
    void readWhole(qsizetype index, InputFile &input);
#ifdef Q_OS_UNIX
    void handOverOpenFile(qsizetype index, InputFile &input, qint64 size);
#endif
    void readInChunks(qsizetype index, InputFile &input, qint64 size);
    bool reserve(qsizetype index, qint64 bytes);
    void release(qsizetype index, qint64 bytes);
    void finish(qsizetype index);
    void fail(qsizetype index, const Failure &problem);
    QByteArray takeBuffer(qint64 length);
    void keepBuffer(QByteArray buffer);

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
    // Readers waiting in reserve(): waking them costs a system call each time.
    int waitingReaders = 0;
    // Buffers taken back from the consumer, by size class: fresh memory for every chunk, freed
    // by another thread than the one that took it, made reading with several threads slower
    // than reading with one.
    std::vector<QByteArray> freeBuffers[bufferClasses];
    qint64 freeBufferBytes = 0;
    bool stopping = false;
    bool handOver = false;
    FileIdentity refused;
    Failure refusedProblem;
    std::vector<std::unique_ptr<WorkerThread>> threads;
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
        // An allocation that fails here would abort the tool: the file fails instead, and the
        // consumer throws std::bad_alloc when it comes to it, as it would reading the file itself.
        try {
            readFile(index);
        } catch (const std::bad_alloc &) {
            std::lock_guard<std::mutex> lock(mutex);
            Slot &slot = states[size_t(index)];
            slot.failed = true;
            slot.outOfMemory = true;
            slot.done = true;
            consumerWake.notify_all();
        }
    }
}

// Counts bytes of index against the budget once they may be held: at once for the file the
// consumer is at (up to its allowance), else when the budget has room. False when stopping.
bool ReadAhead::Shared::reserve(qsizetype index, qint64 bytes)
{
    std::unique_lock<std::mutex> lock(mutex);
    Slot &slot = states[size_t(index)];
    ++waitingReaders;
    readersWake.wait(lock, [&] {
        if (stopping)
            return true;
        if (index == head)
            return slot.reserved == 0 || slot.reserved + bytes <= headAllowance;
        return buffered + bytes <= budget;
    });
    --waitingReaders;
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
    if (waitingReaders > 0)
        readersWake.notify_all();
}

void ReadAhead::Shared::finish(qsizetype index)
{
    std::lock_guard<std::mutex> lock(mutex);
    states[size_t(index)].done = true;
    if (index == head)
        consumerWake.notify_all();
}

void ReadAhead::Shared::fail(qsizetype index, const Failure &problem)
{
    std::lock_guard<std::mutex> lock(mutex);
    Slot &slot = states[size_t(index)];
    slot.failed = true;
    slot.problem = std::make_unique<Failure>(problem);
    slot.done = true;
    if (index == head)
        consumerWake.notify_all();
}

// Both are called with the mutex held.
QByteArray ReadAhead::Shared::takeBuffer(qint64 length)
{
    const int sizeClass = bufferClassFor(length);
    std::vector<QByteArray> &pool = freeBuffers[sizeClass];
    QByteArray buffer;
    if (!pool.empty()) {
        buffer = std::move(pool.back());
        pool.pop_back();
        freeBufferBytes -= smallestBuffer << sizeClass;
    } else {
        buffer.reserve(qsizetype(smallestBuffer << sizeClass));
    }
    buffer.resize(qsizetype(length));
    return buffer;
}

void ReadAhead::Shared::keepBuffer(QByteArray buffer)
{
    // Only buffers of a class size, and no more of them than the budget holds: the sizes the
    // files ask for change along a folder, so the class that holds most gives way.
    const qint64 capacity = buffer.capacity();
    const int sizeClass = bufferClassFor(capacity);
    if (!isOnlyCopy(buffer) || capacity > chunkSize || (smallestBuffer << sizeClass) != capacity)
        return;
    while (freeBufferBytes + capacity > budget + headAllowance) {
        int fullest = 0;
        for (int c = 1; c < bufferClasses; ++c) {
            if (qint64(freeBuffers[c].size()) << c > qint64(freeBuffers[fullest].size()) << fullest)
                fullest = c;
        }
        if (freeBuffers[fullest].empty())
            return;
        freeBuffers[fullest].pop_back();
        freeBufferBytes -= smallestBuffer << fullest;
    }
    freeBufferBytes += capacity;
    freeBuffers[sizeClass].push_back(std::move(buffer));
}

void ReadAhead::Shared::readFile(qsizetype index)
{
    const Source &source = sources[size_t(index)];
    InputFile input;
    if (!input.open(source.path)) {
        fail(index, unreadableFile(source.shownPath, input));
        return;
    }
    if (refused.isKnown() && input.identity() == refused) {
        fail(index, refusedProblem);
        return;
    }
    const qint64 size = input.knownSize();
    // A file that tells no size is read to its end before its size is known.
    if (transform || size < 0) {
        readWhole(index, input);
        return;
    }
#ifdef Q_OS_UNIX
    if (handOver && size >= handOverSize) {
        handOverOpenFile(index, input, size);
        return;
    }
#endif
    readInChunks(index, input, size);
}

#ifdef Q_OS_UNIX
void ReadAhead::Shared::handOverOpenFile(qsizetype index, InputFile &input, qint64 size)
{
    if (!reserve(index, chunkSize))
        return;
    std::shared_ptr<SourceFile> file = SourceFile::adopt(input.releaseDescriptor(), size, sources[size_t(index)].shownPath);
    std::lock_guard<std::mutex> lock(mutex);
    Slot &slot = states[size_t(index)];
    slot.size = size;
    slot.fileSize = size;
    slot.openFile = std::move(file);
    slot.openFileCost = chunkSize;
    slot.done = true;
    if (index == head)
        consumerWake.notify_all();
}
#endif

void ReadAhead::Shared::readInChunks(qsizetype index, InputFile &input, qint64 size)
{
    {
        std::lock_guard<std::mutex> lock(mutex);
        states[size_t(index)].size = size;
        states[size_t(index)].fileSize = size;
        if (index == head)
            consumerWake.notify_all();
    }
    qint64 left = size;
    while (left > 0) {
        const qint64 length = qMin(left, chunkSize);
        const qint64 cost = smallestBuffer << bufferClassFor(length);
        if (!reserve(index, cost))
            return;
        QByteArray chunk;
        {
            std::lock_guard<std::mutex> lock(mutex);
            chunk = takeBuffer(length);
        }
        if (const Failure problem = readChunk(input, chunk.data(), length, sources[size_t(index)].shownPath)) {
            release(index, cost);
            fail(index, problem);
            return;
        }
        std::lock_guard<std::mutex> lock(mutex);
        states[size_t(index)].chunks.append({std::move(chunk), cost});
        if (index == head)
            consumerWake.notify_all();
        left -= length;
    }
    // A file made longer while it was read holds no one version of its bytes.
    if (!input.hasSizeItWasOpenedAt()) {
        fail(index, ReadChange::changedFile(sources[size_t(index)].shownPath));
        return;
    }
    finish(index);
}

void ReadAhead::Shared::readWhole(qsizetype index, InputFile &input)
{
    const qint64 expected = qMax(input.knownSize(), qint64(0));
    if (!reserve(index, expected))
        return;
    QByteArray bytes;
    qint64 fileSize = 0;
    if (const Failure problem = readWholeFile(input, sources[size_t(index)], transform, index, &bytes, &fileSize)) {
        release(index, expected);
        fail(index, problem);
        return;
    }
    std::lock_guard<std::mutex> lock(mutex);
    Slot &slot = states[size_t(index)];
    slot.reserved += bytes.size() - expected;
    buffered += bytes.size() - expected;
    slot.size = bytes.size();
    slot.fileSize = fileSize;
    if (!bytes.isEmpty()) {
        const qint64 cost = bytes.size();
        slot.chunks.append({std::move(bytes), cost});
    }
    slot.done = true;
    if (index == head)
        consumerWake.notify_all();
}

struct ReadAhead::Inline
{
    InputFile file;
    qint64 left = 0;
    // A file taken whole (transformed, or of no known size), and whether it was given.
    bool whole = false;
    bool given = false;
};

ReadAhead::ReadAhead(std::vector<Source> sources, Transform transform, int threads)
    : m_shared(std::make_unique<Shared>(std::move(sources), std::move(transform))),
      m_inline(std::make_unique<Inline>())
{
    // Each reading thread holds one file open at a time.
    m_threads = int(qMin(qsizetype(qBound(0, threads, maxOpenFiles)), qsizetype(m_shared->sources.size())));
    const qsizetype count = qsizetype(m_shared->sources.size());
    m_firstThreaded = m_threads > 0 ? qMin(count, inlineFiles) : count;
    if (m_firstThreaded == 0)
        startThreads();
}

void ReadAhead::handOverLargeFiles()
{
    std::lock_guard<std::mutex> lock(m_shared->mutex);
    m_shared->handOver = !m_shared->transform;
}

void ReadAhead::refuse(const FileIdentity &identity, const Failure &problem)
{
    std::lock_guard<std::mutex> lock(m_shared->mutex);
    m_shared->refused = identity;
    m_shared->refusedProblem = problem;
}

std::shared_ptr<SourceFile> ReadAhead::takeOpenFile()
{
    return std::move(m_openFile);
}

void ReadAhead::startThreads()
{
    {
        std::lock_guard<std::mutex> lock(m_shared->mutex);
        m_shared->nextToClaim = m_firstThreaded;
        m_shared->head = m_firstThreaded;
    }
    for (int i = 0; i < m_threads; ++i) {
        auto thread = std::make_unique<WorkerThread>();
        if (!thread->start([shared = m_shared.get()] { shared->run(); }))
            break;
        m_shared->threads.push_back(std::move(thread));
    }
    m_threadsStarted = true;
    // No thread to be had: the consumer reads every file itself.
    if (m_shared->threads.empty())
        m_firstThreaded = qsizetype(m_shared->sources.size());
}

ReadAhead::~ReadAhead()
{
    {
        std::lock_guard<std::mutex> lock(m_shared->mutex);
        m_shared->stopping = true;
    }
    m_shared->readersWake.notify_all();
    for (std::unique_ptr<WorkerThread> &thread : m_shared->threads)
        thread->join();
}

bool ReadAhead::nextFile(qint64 *size, qint64 *fileSize)
{
    Shared &shared = *m_shared;
    m_openFile.reset();
    if (m_current + 1 >= qsizetype(shared.sources.size())) {
        m_failure = Failure(noFileLeft);
        return false;
    }
    ++m_current;
    // The threads get a head start on the files they read.
    if (!m_threadsStarted && m_threads > 0 && m_current + threadHeadStart >= m_firstThreaded)
        startThreads();
    if (m_current < m_firstThreaded)
        return nextFileInline(size, fileSize);
    std::unique_lock<std::mutex> lock(shared.mutex);
    shared.head = m_current;
    if (shared.waitingReaders > 0)
        shared.readersWake.notify_all();
    Shared::Slot &slot = shared.states[size_t(m_current)];
    shared.consumerWake.wait(lock, [&slot] { return slot.size >= 0 || slot.done; });
    if (slot.size < 0) {
        if (slot.outOfMemory)
            throw std::bad_alloc();
        m_failure = *slot.problem;
        return false;
    }
    *size = slot.size;
    if (fileSize)
        *fileSize = slot.fileSize;
    m_openFile = std::move(slot.openFile);
    if (slot.openFileCost > 0) {
        shared.buffered -= slot.openFileCost;
        slot.reserved -= slot.openFileCost;
        slot.openFileCost = 0;
        if (shared.waitingReaders > 0)
            shared.readersWake.notify_all();
    }
    return true;
}

// A chunk the consumer passed on (to an output that writes it later) comes back once it is its
// only copy again; they come back in the order they were taken. Called with the mutex held.
void ReadAhead::takeBackChunk()
{
    // An empty file's array holds no buffer (it may point at Qt's shared empty data, never
    // detached): nothing to take back.
    if (m_taken.capacity() > 0)
        m_lent.push_back(std::move(m_taken));
    m_taken = QByteArray();
    while (!m_lent.empty() && isOnlyCopy(m_lent.front())) {
        m_shared->keepBuffer(std::move(m_lent.front()));
        m_lent.pop_front();
    }
    // Far more than are ever passed on at once: an output that holds them all is given no more.
    if (m_lent.size() > 4096)
        m_lent.pop_front();
}

bool ReadAhead::nextChunk(QByteArray **chunk)
{
    Shared &shared = *m_shared;
    if (m_current < m_firstThreaded)
        return nextChunkInline(chunk);
    std::unique_lock<std::mutex> lock(shared.mutex);
    takeBackChunk();
    if (m_current < 0 || m_current >= qsizetype(shared.sources.size())) {
        m_failure = Failure(noFileLeft);
        return false;
    }
    Shared::Slot &slot = shared.states[size_t(m_current)];
    shared.consumerWake.wait(lock, [&slot] { return !slot.chunks.isEmpty() || slot.done; });
    if (!slot.chunks.isEmpty()) {
        Shared::Chunk taken = slot.chunks.takeFirst();
        m_taken = std::move(taken.bytes);
        *chunk = &m_taken;
        slot.reserved -= taken.cost;
        shared.buffered -= taken.cost;
        if (shared.waitingReaders > 0)
            shared.readersWake.notify_all();
        return true;
    }
    if (slot.failed) {
        if (slot.outOfMemory)
            throw std::bad_alloc();
        m_failure = *slot.problem;
        return false;
    }
    *chunk = nullptr;
    return true;
}

bool ReadAhead::nextFileInline(qint64 *size, qint64 *fileSize)
{
    const Source &source = m_shared->sources[size_t(m_current)];
    Inline &file = *m_inline;
    file.left = 0;
    file.whole = false;
    file.given = false;
    {
        std::lock_guard<std::mutex> lock(m_shared->mutex);
        takeBackChunk();
    }
    if (!file.file.open(source.path)) {
        m_failure = unreadableFile(source.shownPath, file.file);
        return false;
    }
    if (m_shared->refused.isKnown() && file.file.identity() == m_shared->refused) {
        m_failure = m_shared->refusedProblem;
        return false;
    }
    const qint64 known = file.file.knownSize();
    if (m_shared->transform || known < 0) {
        file.whole = true;
        qint64 read = 0;
        if (const Failure failure = readWholeFile(file.file, source, m_shared->transform, m_current, &m_taken, &read)) {
            m_failure = failure;
            return false;
        }
        *size = m_taken.size();
        if (fileSize)
            *fileSize = read;
        return true;
    }
    *size = known;
    if (fileSize)
        *fileSize = known;
#ifdef Q_OS_UNIX
    if (m_shared->handOver && known >= handOverSize) {
        m_openFile = SourceFile::adopt(file.file.releaseDescriptor(), known, source.shownPath);
        return true;
    }
#endif
    file.left = known;
    return true;
}

bool ReadAhead::nextChunkInline(QByteArray **chunk)
{
    Inline &file = *m_inline;
    *chunk = nullptr;
    if (file.whole) {
        if (!file.given && !m_taken.isEmpty())
            *chunk = &m_taken;
        file.given = true;
        return true;
    }
    if (file.left == 0)
        return true;
    const qint64 length = qMin(file.left, chunkSize);
    {
        std::lock_guard<std::mutex> lock(m_shared->mutex);
        takeBackChunk();
        m_taken = m_shared->takeBuffer(length);
    }
    const QString &shownPath = m_shared->sources[size_t(m_current)].shownPath;
    if (const Failure failure = readChunk(file.file, m_taken.data(), length, shownPath)) {
        m_failure = failure;
        return false;
    }
    file.left -= length;
    // A file made longer while it was read holds no one version of its bytes.
    if (file.left == 0 && !file.file.hasSizeItWasOpenedAt()) {
        m_failure = ReadChange::changedFile(shownPath);
        return false;
    }
    *chunk = &m_taken;
    return true;
}
