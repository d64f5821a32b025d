#pragma once

#include <QString>

/// The original of a file that an edit in place replaces, kept as `<file>.orig` when no such file
/// exists yet (patch(1)'s habit), so that the game's original survives any number of mods. It is
/// made before the new file takes the old one's name, and never over an existing file: as a second
/// name (hard link) of the original where the file system allows (not on Windows, see link()),
/// else as a copy written whole and flushed to the disk under a name of its own, which then
/// becomes `<file>.orig`. For a symbolic
/// link, the file it points to is the one replaced, so the backup lies beside that file, as the
/// lock of an edit does.
class Backup
{
public:
    /// How keep() makes the backup.
    enum class Making {
        /// A hard link where the file system allows, else a copy.
        LinkOrCopy,
        /// Always a copy, as on a file system without hard links.
        Copy,
    };
    explicit Backup(Making making = Making::LinkOrCopy) : m_making(making) {}

    /// Keeps the file at path (as typed, either separator) as its `.orig` unless that exists; on
    /// false, nothing was made and errorString() says why:
    /// `Cannot write backup file: <path>.orig (<reason>)`.
    [[nodiscard]] bool keep(const QString &path);
    /// Removes the backup that keep() made, for an edit that then failed and left the file as it
    /// was; a backup that was there before stays.
    void discard();
    QString errorString() const { return m_errorString; }

private:
    enum class Link { Made, Exists, Refused };
    Link link(const QString &source, const QString &backup);
    bool fail(const QString &shownPath, const QString &reason);
    bool copy(const QString &source, const QString &backup, const QString &shownPath);

    Making m_making;
    // The backup keep() made, in "/" form; empty when it made none.
    QString m_made;
    QString m_errorString;
};
