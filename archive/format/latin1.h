#pragma once

#include <QStringView>

/// True when every character of text is one byte of Latin-1 (U+0000 to U+00FF): what the 8-bit
/// strings of every layout can hold.
inline bool isLatin1(QStringView text)
{
    for (QChar c : text) {
        if (c.unicode() > 0xff)
            return false;
    }
    return true;
}
