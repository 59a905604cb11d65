// A theme as a photographer sets it up for the night in the theme editor: red on black.
#pragma once

#include "foundation/Theme.h"

namespace orbiscribe::test {

/// Every role dark or red: no white or blue light reaches eyes adapted to the dark.
inline Theme nightTheme()
{
    Theme theme = Theme::defaultTheme();
    theme.background = Color{0.0, 0.0, 0.0, 1};
    theme.cellColor = Color{0.08, 0.01, 0.01, 1};
    theme.label = Color{0.95, 0.24, 0.18, 1};
    theme.button = Color{0.98, 0.34, 0.26, 1};
    theme.separator = Color{0.30, 0.05, 0.04, 1};
    theme.selected = Color{0.16, 0.02, 0.02, 1};
    theme.highlighted = Color{0.16, 0.02, 0.02, 1};
    theme.batteryLevel = Color{0.60, 0.10, 0.08, 1};
    theme.progressColor = Color{0.85, 0.20, 0.15, 1};
    theme.progressTrackColor = Color{0.20, 0.03, 0.02, 1};
    return theme;
}

} // namespace orbiscribe::test
