#pragma once

#include "archive/failure.h"
#include "archive/format/byteorder.h"
#include "archive/format/bytewriter.h"
#include "archive/format/sectionedformat.h"
#include "archive/format/stringkinds.h"

#include <QByteArray>
#include <QString>

/// Writes the records of a sectioned archive (see SectionedFormat) to a sink as the archive's
/// writer hands over its files one by one: the file count, then each file's bytes, made from its
/// structure. Which files, in which order, and where each comes from (its structure, its text
/// read from a file, its bytes as they were stored, which the caller writes itself) are the
/// caller's.
class SectionedWriter
{
public:
    SectionedWriter(ByteSink sink, ByteOrder order);

    /// The file count that begins an archive of fileCount files. As every write: false when the
    /// format cannot store it (failure() says why) or the sink refused the bytes (failure() is
    /// empty: the sink's owner says why).
    [[nodiscard]] bool writeCount(qsizetype fileCount);
    /// The bytes of file under name, the name of its entry (see SectionedFormat::writeFileNamed()).
    [[nodiscard]] bool writeFile(const SectionedFile &file, const QString &name);
    /// The bytes of file parsed from text, its strings given kinds, one file's (see
    /// SectionedFormat::writeFileWithKinds()).
    [[nodiscard]] bool writeFile(SectionedFile file, const StringKinds &kinds);
    /// Why the last write was false, when the format refused what it was given.
    const Failure &failure() const { return m_failure; }

    /// Makes *stored the bytes the text of a file named name is stored as, its strings given
    /// kinds (one file's), parsed straight into them. A text that cannot be parsed fails as
    /// ParseFailure says, its path shownPath; one that cannot be stored as the writer of its
    /// structure says. It touches nothing but its arguments, so that it may run on any thread.
    static Failure storedFromText(const QByteArray &text, const QString &name, const QString &shownPath,
                                  const StringKinds &kinds, ByteOrder order, QByteArray *stored);

private:
    bool written(Failure failure);

    ByteSink m_sink;
    ByteOrder m_order;
    QByteArray m_bytes;
    Failure m_failure;
};
