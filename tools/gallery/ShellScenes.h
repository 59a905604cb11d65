// The main window with its sidebar, and the no-camera screen in each of its states.
#pragma once

#include "GalleryWindow.h"

#include <QSize>
#include <QString>
#include <QWidget>

#include <functional>

namespace orbiscribe {

class ThemeManager;
struct Theme;

bool mainWindowScenes(const RenderScene &render, ThemeManager &themeManager, const Theme &theme);
bool noCameraScenes(const RenderScene &render, ThemeManager &themeManager, const Theme &theme);

} // namespace orbiscribe
