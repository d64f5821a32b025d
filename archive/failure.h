#pragma once

#include <QString>

#include <utility>

/// Why something could not be done, kept in its parts: what failed, the file or folder it
/// concerns as messages show it, the line of that file where there is one, and the cause (the
/// system's words, or the tool's reason).
///
/// The library fails in two ways only. A class that holds state says false and keeps the text
/// behind errorString(), as QFile does; every other function returns a Failure, which is empty
/// when nothing failed, so that `if (const Failure failure = read(...))` reads as it means. Each
/// layer words its messages from the parts in one place, and code that must tell failures apart
/// reads the parts, never a message's text.
///
/// A header of its own that includes nothing of the archive, so that every floor, the lowest
/// too, can return one.
class [[nodiscard]] Failure
{
public:
    /// No failure.
    Failure() = default;
    explicit Failure(QString what, QString path = QString(), QString cause = QString(), int line = 0)
        : m_what(std::move(what)), m_path(std::move(path)), m_cause(std::move(cause)), m_line(line)
    {
    }

    /// True when something failed.
    explicit operator bool() const { return !m_what.isEmpty(); }

    /// What failed ("Cannot open file"); empty when nothing did.
    const QString &what() const { return m_what; }
    /// The file or folder it concerns, as messages show it; empty when it concerns none.
    const QString &path() const { return m_path; }
    /// The system's words or the tool's reason; empty when there is none to give.
    const QString &cause() const { return m_cause; }
    /// The line of path it concerns, from 1; 0 when it concerns none.
    int line() const { return m_line; }

    /// The same failure concerning another file or line, or with another cause: a lower floor
    /// knows the cause, the floor above the name the user gave.
    Failure withPath(QString path) const { return Failure(m_what, std::move(path), m_cause, m_line); }
    Failure withCause(QString cause) const { return Failure(m_what, m_path, std::move(cause), m_line); }
    Failure withLine(int line) const { return Failure(m_what, m_path, m_cause, line); }

    /// The usual wording, of the parts there are: "<what>: <path>, line <n> (<cause>)".
    QString message() const
    {
        QString text = m_what;
        if (!m_path.isEmpty())
            text += QLatin1String(": ") + m_path;
        if (m_line > 0)
            text += QLatin1String(", line ") + QString::number(m_line);
        if (!m_cause.isEmpty())
            text += QLatin1String(" (") + m_cause + u')';
        return text;
    }

private:
    QString m_what;
    QString m_path;
    QString m_cause;
    int m_line = 0;
};
