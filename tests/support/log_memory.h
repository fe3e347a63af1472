#pragma once

// What the log's memory tests share: the heap in use, and a reply that fills
// a long line.

#include <QString>

#ifdef __GLIBC__
#include <malloc.h>
#endif

// Bytes the heap has handed out and not taken back.
inline qint64 heapInUse()
{
#ifdef __GLIBC__
    const struct mallinfo2 info = mallinfo2();
    return qint64(info.uordblks + info.hblkhd);
#else
    return 0;
#endif
}

inline QString hexReply()
{
    QString text = QStringLiteral("R: ####");
    for (int k = 0; k < 81; ++k) {
        text += QStringLiteral("0x%1 ")
                    .arg((k * 37) & 0xFF, 2, 16, QLatin1Char('0'))
                    .toUpper()
                    .replace(QLatin1String("0X"), QLatin1String("0x"));
    }
    return text;
}
