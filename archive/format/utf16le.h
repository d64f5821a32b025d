#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>
#include <QtEndian>

/// UTF-16LE, the wide text of the archives and of unpacked files, on a host of either byte order.
/// Code units are taken as they are: lone surrogates and a leading U+FEFF stay.
namespace Utf16Le {

// Nothing to convert is returned before qendian's copy, which must not be given a null pointer.

/// The text of the code units of bytes; an odd last byte is left out.
inline QString decode(QByteArrayView bytes)
{
    if (bytes.size() < 2)
        return QString();
    QString text(bytes.size() / 2, Qt::Uninitialized);
    qFromLittleEndian<quint16>(bytes.data(), bytes.size() / 2, text.data());
    return text;
}

/// The code unit at index of the units at data, read where it lies (unaligned).
inline char16_t unitAt(const uchar *data, qsizetype index)
{
    return qFromLittleEndian<quint16>(data + 2 * index);
}

/// The code units of text.
inline QByteArray encode(QStringView text)
{
    if (text.isEmpty())
        return QByteArray();
    QByteArray bytes(2 * text.size(), Qt::Uninitialized);
    qToLittleEndian<quint16>(text.utf16(), text.size(), bytes.data());
    return bytes;
}

} // namespace Utf16Le
