#pragma once

#include <QtGlobal>

/// Lowers this process's file size limit (RLIMIT_FSIZE, with SIGXFSZ ignored) until destroyed,
/// so that writes beyond it fail as on a full disk. Does nothing where there is no such limit.
class ScopedFileSizeLimit
{
public:
    explicit ScopedFileSizeLimit(qint64 bytes);
    ~ScopedFileSizeLimit();
    ScopedFileSizeLimit(const ScopedFileSizeLimit &) = delete;
    ScopedFileSizeLimit &operator=(const ScopedFileSizeLimit &) = delete;

private:
    quint64 m_previous = 0;
    bool m_active = false;
};
