// Renders the symbols compiled into the program with the SVG renderer, then tints them.
#include "foundation/ui/Symbol.h"

#include <QFile>
#include <QPainter>
#include <QSvgRenderer>

namespace orbiscribe {

static QString symbolPath(const QString &name)
{
    // The name is inserted as given, so "x.fill" maps to ":/symbols/x.fill.svg".
    return QStringLiteral(":/symbols/%1.svg").arg(name);
}

bool hasSymbol(const QString &name)
{
    return QFile::exists(symbolPath(name));
}

QPixmap symbolPixmap(const QString &name, const QColor &color, int size, double devicePixelRatio)
{
    QSvgRenderer renderer(symbolPath(name));
    // An unknown name or a size of 0 or less returns a null pixmap.
    if (!renderer.isValid() || size <= 0)
        return {};
    // Logical size times ratio gives device pixels: 24 at ratio 2 is 48 by 48.
    const int pixels = qRound(size * devicePixelRatio);
    QPixmap pixmap(pixels, pixels);
    pixmap.fill(Qt::transparent);
    {
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        renderer.render(&painter);
        // SourceIn keeps each pixel's alpha from the rendered symbol and replaces its colour.
        painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
        painter.fillRect(pixmap.rect(), color);
    }
    pixmap.setDevicePixelRatio(devicePixelRatio);
    return pixmap;
}

QIcon symbolIcon(const QString &name, const QColor &color)
{
    QIcon icon;
    // These use the default ratio of 2, so the 16 size yields a 32-pixel image.
    for (int size : {16, 20, 24, 32})
        icon.addPixmap(symbolPixmap(name, color, size));
    return icon;
}

} // namespace orbiscribe
