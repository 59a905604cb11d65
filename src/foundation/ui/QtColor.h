// Theme colours as Qt colours.
#pragma once

#include "platform/graphics/Color.h"

#include <QColor>

namespace orbiscribe {

inline QColor toQColor(const Color &color)
{
    return QColor::fromRgbF(float(color.red), float(color.green), float(color.blue),
                            float(color.alpha));
}

} // namespace orbiscribe
