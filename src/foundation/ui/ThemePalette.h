// A Qt palette from the theme, for the application and its standard widgets.
#pragma once

#include <QPalette>

namespace orbiscribe {

struct Theme;

/// Window and text from the background and label roles, fields and buttons from the cell
/// colour, accents (selection, focus, switched-on tracks) from the button role. Translucent
/// roles are laid over the background first.
QPalette paletteFor(const Theme &theme);

} // namespace orbiscribe
