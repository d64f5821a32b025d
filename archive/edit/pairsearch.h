#pragma once

#include "archive/failure.h"
#include "archive/format/archivelayout.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

class CoalescedFile;
class EntryText;
enum class TextEncoding;

/// The pairs of entries' texts (see EntryText) whose key or value holds a text, ignoring ASCII
/// letter case: what find shows. Only pairs under a section count, as get and patches see them.
/// An entry's bytes are searched first, cheaply, and its text is built only when they may hold a
/// match, so that most entries of a large archive cost one pass over their bytes.
class PairSearch
{
public:
    struct Options
    {
        /// What a key or value must hold; not empty.
        QString text;
        /// Keys only, not values.
        bool keysOnly = false;
        /// Only pairs of sections that compare equal to section as get compares them.
        bool sectionGiven = false;
        QString section;
    };

    /// One pair found, as the entry's text writes it.
    struct Found
    {
        /// The name of its section, between the brackets.
        QString section;
        /// Its "Key=Value" line.
        QString line;
    };

    explicit PairSearch(Options options);

    /// The pairs of content (as CoalescedFile holds an entry of an archive of layout) that hold
    /// the text, in text order; false when a sectioned text cannot be read.
    [[nodiscard]] bool search(const QByteArray &content, Layout layout, QList<Found> *found) const;
    /// Searches count entries of archive from first on, a few at once, and gives each one's pairs
    /// found to report in archive order. Fails once the entries before the first that cannot be
    /// searched were reported: why its bytes or its text could not be read, as the model's
    /// failure (CoalescedFile::wording() words it).
    Failure searchEntries(CoalescedFile &archive, int first, int count,
                          const std::function<void(int index, const QList<Found> &found)> &report) const;
    /// Gives the content of the entry at index as CoalescedFile would hold it, or fails with why
    /// it cannot; called on several threads at once.
    using Reader = std::function<Failure(int index, QByteArray *bytes)>;
    /// The same for entries of an archive of layout, named by names, whose contents read gives,
    /// each read only while it is searched (the files of an unpacked folder).
    Failure searchEntries(Layout layout, const QStringList &names, int first, int count, const Reader &read,
                          const std::function<void(int index, const QList<Found> &found)> &report) const;

private:
    // The text in the bytes of one encoding, ASCII letters in lower case.
    struct Needle
    {
        /// False when the encoding cannot hold the text at all.
        bool storable = false;
        QByteArray bytes;
    };
    static Needle makeNeedle(QByteArray bytes, bool storable);
    Failure searchContents(Layout layout, const QStringList &names, int first, int count, const Reader &read,
                           bool readOnThreads, int threads,
                           const std::function<void(int index, const QList<Found> &found)> &report) const;
    bool searchText(const QByteArray &content, Layout layout, QList<Found> *found) const;
    void searchLines(QByteArrayView body, TextEncoding encoding, Layout layout, const std::vector<qsizetype> &hits,
                     QList<Found> *found) const;
    bool holds(const EntryText &text, QStringView line) const;

    Options m_options;
    Needle m_windows1252;
    Needle m_utf8;
    Needle m_utf16;
    // Invalid UTF-8 reads as U+FFFD, which its bytes do not hold.
    bool m_utf8BytesDecide = true;
};
