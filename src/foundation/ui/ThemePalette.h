// A Qt palette from the theme, for the application and its standard widgets.
#pragma once

#include <QColor>
#include <QPalette>

namespace orbiscribe {

struct Theme;

/// Window and text from the background and label roles, fields and buttons from the cell
/// colour, button titles and accents (focus, switched-on tracks) from the button role.
/// Translucent roles are laid over the background first.
QPalette paletteFor(const Theme &theme);

/// Makes the theme the look of every widget and dialog the application opens, windows of their
/// own included (pop-ups, menus, file, colour and message dialogs): Qt's own style, which draws
/// from the palette (a desktop's style may not), and the theme's palette as the application's;
/// lists, menus and fields show their selection in the selected role; a checked button shows
/// the selected role under a hairline in the button colour, and the control with keyboard focus
/// a ring in the button colour (see markKeyboardFocus); the style's stock icons (message boxes,
/// file dialogs) are drawn in the button and background colours. Call it again whenever the theme changes.
void applyApplicationTheme(const Theme &theme);

/// `top` laid over the opaque `bottom`; the result is opaque.
QColor composited(const QColor &top, const QColor &bottom);

/// The relative luminance of an opaque sRGB colour, from 0 (black) to 1 (white).
double relativeLuminance(const QColor &color);

/// How much lighter the lighter of two opaque colours is, from 1 (equal) to 21 (black and
/// white). Text needs at least 4.5 to be read comfortably.
double contrastRatio(const QColor &a, const QColor &b);

/// The contrast every text needs against what it is painted on.
inline constexpr double legibleContrast = 4.5;

/// `label` faded towards the opaque `background` as far as `alpha` (a secondary text), but never
/// so far that it can no longer be read there: a red-on-black theme has little room to fade.
/// The result is opaque.
QColor legibleFaded(const QColor &label, const QColor &background, double alpha);

/// `fill` laid over the opaque `under` (a selected row, say), thinned as far as `text` needs
/// to stay legible on it: a theme's fill may be too close to its label to be read on. The result
/// is opaque; it is `under` itself when even the faintest fill would take the text below what
/// can be read.
QColor legibleFill(const QColor &fill, const QColor &under, const QColor &text);

/// The theme's selected colour as a selected row or tile shows it under the label: opaque, over
/// the cell colour, and thinned where the label would not be legible on it.
QColor legibleSelection(const Theme &theme);

/// The theme's own colour for the texts of disabled controls: its label faded towards `under`,
/// as far as it can be faded and still be read there and on `alsoOn`. The result is opaque.
QColor dimmedLabel(const QColor &label, const QColor &under, const QColor &alsoOn);

} // namespace orbiscribe
