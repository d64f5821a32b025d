#include "archive/io/readchange.h"

#include "archive/io/filefailure.h"

#include <QStringList>

#include <atomic>
#include <csignal>
#include <mutex>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <sys/mman.h>
#include <sys/stat.h>
#endif

namespace {

// Far more files than a command holds open at once to read from: one archive or two, or the few
// large files of a folder that pack's reader hands over open.
constexpr int maxWatches = 64;

// What the signal handler reads: plain atomics and a flag, no lock, no allocation.
struct WatchedRange
{
    std::atomic<quintptr> start{0};
    std::atomic<size_t> length{0};
    volatile sig_atomic_t faulted = 0;
};
WatchedRange ranges[maxWatches];
// Set once a change is among the changed files.
std::atomic<bool> changeSeen{false};

// What the rest of the tool knows of each watch, under the mutex.
struct WatchedFile
{
    bool used = false;
    int fd = -1;
    qint64 size = 0;
    QString shownPath;
};

struct Changes
{
    std::mutex mutex;
    WatchedFile files[maxWatches];
    QStringList changed;
};

Changes &changes()
{
    static Changes state;
    return state;
}


// Called with the mutex held: adds a change the watch saw to the changed files, by a fault in its
// mapping, and when bySize by the file's size now too.
void takeChangeOf(int watch, bool bySize)
{
    Changes &state = changes();
    WatchedFile &file = state.files[watch];
    bool changed = ranges[watch].faulted != 0;
#ifdef Q_OS_UNIX
    struct stat info;
    if (!changed && bySize && file.fd >= 0 && ::fstat(file.fd, &info) == 0)
        changed = qint64(info.st_size) != file.size;
#else
    Q_UNUSED(bySize);
#endif
    if (changed && !state.changed.contains(file.shownPath))
        state.changed.append(file.shownPath);
    changeSeen = changeSeen || changed;
}

#ifdef Q_OS_UNIX
// A read of a watched mapping past its file's end: zero pages take the mapping's place, so that
// the read goes on and sees zeros, and the file is marked changed. Any other fault, or a signal
// sent, ends the process as it would have.
void onBusError(int, siginfo_t *info, void *)
{
    const int savedErrno = errno;
    const quintptr address = quintptr(info->si_addr);
    for (WatchedRange &range : ranges) {
        const quintptr start = range.start.load();
        const size_t length = range.length.load();
        if (start == 0 || address < start || address - start >= length)
            continue;
        void *zeros = ::mmap(reinterpret_cast<void *>(start), length, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0);
        if (zeros != MAP_FAILED) {
            range.faulted = 1;
            errno = savedErrno;
            return;
        }
    }
    ::signal(SIGBUS, SIG_DFL);
    ::raise(SIGBUS);
}
#endif

} // namespace

namespace ReadChange {

void guardMappings()
{
#ifdef Q_OS_UNIX
    static std::once_flag installed;
    std::call_once(installed, [] {
        struct sigaction action = {};
        action.sa_sigaction = onBusError;
        action.sa_flags = SA_SIGINFO;
        sigemptyset(&action.sa_mask);
        ::sigaction(SIGBUS, &action, nullptr);
    });
#endif
}

int watch(int fd, qint64 size, const QString &shownPath)
{
    Changes &state = changes();
    std::lock_guard<std::mutex> lock(state.mutex);
    for (int i = 0; i < maxWatches; ++i) {
        if (state.files[i].used)
            continue;
        state.files[i] = {true, fd, size, shownPath};
        ranges[i].faulted = 0;
        return i;
    }
    return noWatch;
}

bool watchMapping(int watch, const void *start, size_t length)
{
    if (watch < 0 || watch >= maxWatches)
        return false;
    guardMappings();
    ranges[watch].length.store(length);
    ranges[watch].start.store(quintptr(start));
    return true;
}

void unwatch(int watch)
{
    if (watch < 0 || watch >= maxWatches)
        return;
    Changes &state = changes();
    std::lock_guard<std::mutex> lock(state.mutex);
    ranges[watch].start.store(0);
    ranges[watch].length.store(0);
    // A change after every read was done is none of this run's: only a fault counts.
    takeChangeOf(watch, false);
    state.files[watch] = WatchedFile();
}

void noteChanged(const QString &shownPath)
{
    Changes &state = changes();
    std::lock_guard<std::mutex> lock(state.mutex);
    if (!state.changed.contains(shownPath))
        state.changed.append(shownPath);
    changeSeen = true;
}

bool anyChangeSeen()
{
    if (changeSeen)
        return true;
    for (const WatchedRange &range : ranges) {
        if (range.faulted != 0)
            return true;
    }
    return false;
}

bool anyChanged()
{
    Changes &state = changes();
    std::lock_guard<std::mutex> lock(state.mutex);
    for (int i = 0; i < maxWatches; ++i) {
        if (state.files[i].used)
            takeChangeOf(i, true);
    }
    return !state.changed.isEmpty();
}

Failure changedFile()
{
    if (!anyChanged())
        return Failure();
    Changes &state = changes();
    std::lock_guard<std::mutex> lock(state.mutex);
    return FileFailure::changed(state.changed.first());
}

Failure changedFile(const QString &shownPath)
{
    Changes &state = changes();
    std::lock_guard<std::mutex> lock(state.mutex);
    if (!state.changed.contains(shownPath))
        state.changed.append(shownPath);
    changeSeen = true;
    return FileFailure::changed(shownPath);
}

QString changedFileMessage()
{
    const Failure changed = changedFile();
    return changed ? FileFailure::wording(changed) : QString();
}

void forgetChanges()
{
    Changes &state = changes();
    std::lock_guard<std::mutex> lock(state.mutex);
    state.changed.clear();
    changeSeen = false;
    for (int i = 0; i < maxWatches; ++i)
        ranges[i].faulted = 0;
}

} // namespace ReadChange
