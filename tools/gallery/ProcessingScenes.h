// Gallery scenes of the processing screens: pipeline selection, imageset and timelapse.
#pragma once

#include "GalleryWindow.h"

namespace orbiscribe {

struct Theme;
class ThemeManager;

bool processingScenes(const RenderScene &render, ThemeManager &themeManager, const Theme &theme);

} // namespace orbiscribe
