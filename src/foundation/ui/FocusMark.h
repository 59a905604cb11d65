// The mark keyboard focus leaves on a control, the same on every screen.
#pragma once

class QWidget;

namespace orbiscribe {

/// From the first call on, whichever control takes keyboard focus in any window of the
/// application wears a ring in the palette's highlight colour (the theme's button colour),
/// drawn above it by the application's style: flat and custom-painted controls show none of
/// their own. Controls reached only by a click (no tab focus), and screens that take focus for
/// their key commands while holding controls of their own, wear none. A dialog that closes
/// gives the keyboard back to the window it was opened over, where no window manager does.
/// Return and Enter press the focused button or row as Space does, ahead of any key command of
/// its screen: switches, check boxes and radio buttons are left to the screen or dialog, whose
/// Return is its default action. Later calls do nothing.
void markKeyboardFocus();

/// The control the ring is around now; null when none.
QWidget *focusMarkedWidget();

/// Whether the ring goes around `widget` when it has the keyboard: a control reached by Tab, not
/// a screen that takes focus for its key commands and holds controls of its own.
bool wearsFocusMark(const QWidget *widget);

/// The first control inside `area` in its window's tab order (shown, enabled, reached by Tab);
/// null when `area` holds none.
QWidget *firstControlIn(QWidget &area);

/// Gives the keyboard to firstControlIn(area), as a column or a screen that comes forward takes
/// it; false when `area` holds no such control.
bool focusFirstControlIn(QWidget &area);

} // namespace orbiscribe
