// Readable Qt values in test failure messages.
#pragma once

#include <QRect>
#include <QString>

#include <ostream>

// Google Test picks up these PrintTo overloads, so failure messages show a QString quoted and a
// QRect as position and size.
inline void PrintTo(const QString &text, std::ostream *out)
{
    *out << '"' << text.toStdString() << '"';
}

inline void PrintTo(const QRect &rect, std::ostream *out)
{
    *out << "QRect(" << rect.x() << ", " << rect.y() << ", " << rect.width() << ", "
         << rect.height() << ")";
}
