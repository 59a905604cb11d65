// LocalizedString texts as Qt strings, for widgets.
#pragma once

#include "foundation/LocalizedString.h"

#include <QString>

namespace orbiscribe {

inline QString text(LocalizedString string)
{
    return QString::fromStdString(localized(string));
}

} // namespace orbiscribe
