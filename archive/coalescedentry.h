#pragma once

#include <QByteArray>
#include <QString>

/// One file held in a coalesced archive.
struct CoalescedEntry
{
    /// The name as stored, normally a relative Windows path such as "..\..\Game\Config\Base.ini".
    QString name;
    /// The content bytes as stored, without the terminating NUL; never decoded.
    QByteArray data;
    /// The loaded file's buffer when data views it: the entries of a file share its one buffer
    /// instead of each copying its bytes, and this keeps the buffer alive for as long as any copy
    /// of the entry needs it. Empty when data owns its bytes.
    QByteArray buffer = {};
};
