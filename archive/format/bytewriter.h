#pragma once

#include "archive/format/byteorder.h"

#include <QByteArray>
#include <QtEndian>

#include <functional>

/// Receives the bytes of a file being written, in every layout; false when they could not be
/// written.
using ByteSink = std::function<bool(const char *data, qint64 size)>;

/// Puts value as the four bytes of a 32-bit integer field in order at field.
inline void putInt32(qint32 value, ByteOrder order, char *field)
{
    if (order == ByteOrder::BigEndian)
        qToBigEndian<qint32>(value, field);
    else
        qToLittleEndian<qint32>(value, field);
}

/// Appends value as a 32-bit integer field in order.
inline void appendInt32(QByteArray *bytes, qint32 value, ByteOrder order)
{
    char field[4];
    putInt32(value, order, field);
    bytes->append(field, 4);
}
