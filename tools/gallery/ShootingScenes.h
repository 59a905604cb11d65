// Gallery scenes of the shooting screen: idle, bulb, a series with and without a count, error.
#pragma once

#include "LibraryScenes.h"

namespace orbiscribe {

class Logger;

bool shootingScenes(const RenderScene &render, Logger &logger, ThemeManager &themeManager,
                    const Theme &theme);

} // namespace orbiscribe
