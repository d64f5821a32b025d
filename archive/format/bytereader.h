#pragma once

#include "archive/format/byteorder.h"

#include <QtEndian>
#include <QtGlobal>

/// Reads 32-bit integers and spans of bytes from memory, front to back, in one byte order. Every
/// read is checked against the bytes that remain and fails without moving when they are too few,
/// so a bogus count or length read from a file can never reach past the data.
class ByteReader
{
public:
    /// Reads the size bytes at data, which must stay valid while the reader is used.
    ByteReader(const char *data, qint64 size, ByteOrder order) : m_data(data), m_size(size), m_order(order) {}

    /// How many bytes have been read.
    qint64 position() const { return m_pos; }
    qint64 remaining() const { return m_size - m_pos; }

    /// Reads an unsigned 32-bit integer; false when fewer than four bytes remain.
    bool readUInt32(quint32 *value)
    {
        if (remaining() < 4)
            return false;
        const uchar *p = reinterpret_cast<const uchar *>(m_data + m_pos);
        *value = m_order == ByteOrder::BigEndian ? qFromBigEndian<quint32>(p) : qFromLittleEndian<quint32>(p);
        m_pos += 4;
        return true;
    }

    /// Reads a signed 32-bit integer; false when fewer than four bytes remain.
    bool readInt32(qint32 *value)
    {
        quint32 bits = 0;
        if (!readUInt32(&bits))
            return false;
        *value = qint32(bits);
        return true;
    }

    /// The next count bytes, which it moves past; nullptr, without moving, when count is negative
    /// or fewer bytes remain.
    const char *take(qint64 count)
    {
        if (count < 0 || count > remaining())
            return nullptr;
        const char *start = m_data + m_pos;
        m_pos += count;
        return start;
    }

private:
    const char *m_data;
    qint64 m_size;
    qint64 m_pos = 0;
    ByteOrder m_order;
};
