// Gallery scenes of the exposure library: the image viewer and the zooming image view.
#pragma once

#include <QSize>
#include <QString>

#include <functional>

class QWidget;

namespace orbiscribe {

struct Theme;
class ThemeManager;

/// Renders one window to NAME.png at the size; false when the file could not be written.
using RenderScene = std::function<bool(const QString &name, QWidget &window, QSize size)>;

bool libraryScenes(const RenderScene &render, ThemeManager &themeManager, const Theme &theme);

} // namespace orbiscribe
