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
};
