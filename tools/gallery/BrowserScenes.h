// Gallery scenes of the exposure browser and the save-location screen.
#pragma once

#include "GalleryWindow.h"

namespace orbiscribe {

class Logger;
struct Theme;
class ThemeManager;

bool browserScenes(const RenderScene &render, Logger &logger, ThemeManager &themeManager,
                   const Theme &theme);

} // namespace orbiscribe
