// Gallery scenes of the exposure library: the image viewer and the zooming image view.
#pragma once

#include "GalleryWindow.h"

#include <QSize>
#include <QString>

#include <functional>

class QWidget;

namespace orbiscribe {

struct Theme;
class ThemeManager;

bool libraryScenes(const RenderScene &render, ThemeManager &themeManager, const Theme &theme);

} // namespace orbiscribe
