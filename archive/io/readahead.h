#pragma once

#include "archive/failure.h"
#include "archive/io/fileidentity.h"

#include <QByteArray>
#include <QString>

#include <deque>
#include <functional>
#include <memory>
#include <vector>

class SourceFile;

/// Reads a list of files with a few threads, ahead of one consumer that takes them in list order,
/// chunk by chunk: packing a folder of thousands of files waits mostly on opening and reading one
/// file after another, not on writing. Memory stays bounded whatever the files' sizes: what waits
/// for the consumer beyond the file it is at never exceeds a fixed budget, and the file it is at
/// runs at most a few chunks ahead of it. Each file is opened once, and only a few are open at a
/// time. A problem with a file is reported when the consumer reaches that file, so the first
/// problem in list order is the one it sees, whichever thread met its problem first.
class ReadAhead
{
public:
    /// Turns a file's whole content into what the consumer takes (a text parsed into the bytes of
    /// a layout, say), on a reading thread; its failure is kept as it is given (see failure()).
    using Transform = std::function<Failure(qsizetype index, QByteArray *bytes)>;

    struct Source
    {
        /// The file to open, in "/" form.
        QString path;
        /// The file as messages show it.
        QString shownPath;
    };

    /// Four threads keep the kernel busy opening and reading small files; more gained nothing.
    static constexpr int defaultThreads = 4;

    /// Starts reading sources with up to threads threads (at most maxOpenFiles). With a
    /// transform, every file is read whole and handed to it; without one, a file is taken in
    /// chunks of at most 1 MiB. The consumer reads the first inlineFiles files itself when it
    /// comes to them, and every file when there is no thread (0, or none to be had).
    explicit ReadAhead(std::vector<Source> sources, Transform transform = nullptr, int threads = defaultThreads);
    /// Files of at least handOverSize bytes are not read but handed over open (takeOpenFile()),
    /// where the system allows, so that their bytes can go from file to file; without a
    /// transform only. They count against the budget as one chunk each while they wait.
    void handOverLargeFiles();
    static constexpr qint64 handOverSize = 1 << 20;
    /// A source that turns out to be the file identity (as opened: its links followed, any of its
    /// names) fails with problem, unread: the file the consumer writes. Before the first
    /// nextFile().
    void refuse(const FileIdentity &identity, const Failure &problem);
    /// Stops the reading threads, wherever they are.
    ~ReadAhead();
    ReadAhead(const ReadAhead &) = delete;
    ReadAhead &operator=(const ReadAhead &) = delete;

    /// Waits until the next file in order is open and its size known: *size the bytes the
    /// consumer takes from it, *fileSize the bytes read from the file. False when the file cannot
    /// be read or transformed; errorString() then says why.
    [[nodiscard]] bool nextFile(qint64 *size, qint64 *fileSize = nullptr);
    /// After nextFile(): the file itself, open, when it is handed over (see
    /// handOverLargeFiles()); its chunks are then none. nullptr for a file taken in chunks.
    std::shared_ptr<SourceFile> takeOpenFile();
    /// Points *chunk at the next chunk of the file that nextFile() gave, or at nullptr once all
    /// of it was taken. The chunk is the reader's: its bytes may be changed in place, and it is
    /// taken back at the next call. False when the rest cannot be read; errorString() then says
    /// why.
    [[nodiscard]] bool nextChunk(QByteArray **chunk);

    /// Why the last nextFile() or nextChunk() failed, in its parts: the file's failure as
    /// FileFailure makes it, the problem given to refuse(), or the transform's failure as it gave it.
    const Failure &failure() const { return m_failure; }
    /// failure() in the usual wording of its parts.
    QString errorString() const { return m_failure.message(); }

    /// The most bytes that wait for the consumer beyond the file it is at: more gained nothing,
    /// since one writer takes the bytes more slowly than four threads read them.
    static constexpr qint64 budget = 8 << 20;
    /// The most files open at once, far below any system's limit.
    static constexpr int maxOpenFiles = 64;
    /// The first files, which the consumer reads itself: fresh memory and waking the consumer for
    /// each small file cost more than several threads gain on a folder of a few hundred files.
    static constexpr qsizetype inlineFiles = 400;

private:
    void startThreads();
    void takeBackChunk();
    bool nextFileInline(qint64 *size, qint64 *fileSize);
    bool nextChunkInline(QByteArray **chunk);

    struct Shared;
    std::unique_ptr<Shared> m_shared;
    // The files before m_firstThreaded the consumer reads itself, a chunk at a time: the first
    // ones of a folder, and all of them where no thread can be had.
    struct Inline;
    std::unique_ptr<Inline> m_inline;
    int m_threads = 0;
    qsizetype m_firstThreaded = 0;
    bool m_threadsStarted = false;
    qsizetype m_current = -1;
    QByteArray m_taken;
    std::shared_ptr<SourceFile> m_openFile;
    std::deque<QByteArray> m_lent;
    Failure m_failure;
};
