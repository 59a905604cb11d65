// The program's own symbols (SVG in resources/symbols), drawn in a chosen colour.
#pragma once

#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <QString>

namespace orbiscribe {

/// The symbol of that name (".fill" variants included) at `size` logical pixels, every opaque
/// part painted in `color`. An unknown name gives a null pixmap.
QPixmap symbolPixmap(const QString &name, const QColor &color, int size,
                     double devicePixelRatio = 2);
/// The same as an icon, sharp at the usual sizes.
QIcon symbolIcon(const QString &name, const QColor &color);
/// True when the program ships a symbol of that name.
bool hasSymbol(const QString &name);

} // namespace orbiscribe
