// Gallery scenes of the latest-exposure preview and the camera configuration screens.
#pragma once

#include "LibraryScenes.h"

namespace orbiscribe {

class Logger;

/// preview-*.png: the simulated camera's frame with the focus verdict, before any frame, and
/// after data that did not decode. configuration-*.png: the property list beside a detail, and
/// the role list open over it.
bool previewScenes(const RenderScene &render, Logger &logger, ThemeManager &themeManager,
                   const Theme &theme);

} // namespace orbiscribe
