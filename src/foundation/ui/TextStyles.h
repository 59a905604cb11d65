// The text styles screens ask for, from the application font.
#pragma once

#include <QApplication>
#include <QFont>

namespace orbiscribe {

enum class TextStyle { body, headline, callout, title };

/// The application font sized and weighted for the style.
inline QFont preferredFont(TextStyle style)
{
    QFont font = QApplication::font();
    const double base = font.pointSizeF() > 0 ? font.pointSizeF() : 10.0;
    switch (style) {
    case TextStyle::body:
        break;
    case TextStyle::headline:
        font.setWeight(QFont::DemiBold);
        font.setPointSizeF(base * 1.1);
        break;
    case TextStyle::callout:
        font.setPointSizeF(base * 0.92);
        break;
    case TextStyle::title:
        font.setWeight(QFont::DemiBold);
        font.setPointSizeF(base * 1.5);
        break;
    }
    return font;
}

} // namespace orbiscribe
