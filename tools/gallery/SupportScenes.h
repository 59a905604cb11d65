// The settings, theme editor, about and documentation pages, log viewer and tip jar.
#pragma once

#include "GalleryWindow.h"

namespace orbiscribe {

class ThemeManager;
struct Theme;

bool supportScenes(const RenderScene &render, ThemeManager &themeManager, const Theme &theme);

} // namespace orbiscribe
