#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>

// Builds archive bytes independently of the code under test, so tests state the format itself.
namespace ArchiveBytes {

enum class Order { Big, Little };

QByteArray int32(qint64 value, Order order = Order::Big);

/// One entry: name length, name, NUL, content length, content, NUL.
QByteArray entry(const QByteArray &name, const QByteArray &content, Order order = Order::Big);

/// A whole archive of (name, content) pairs.
QByteArray archive(const QList<QPair<QByteArray, QByteArray>> &entries, Order order = Order::Big);

/// The 25-byte example: one entry "..\A.ini" holding "x=1".
QByteArray example();

} // namespace ArchiveBytes
