// Where the keyboard goes when a window opened over a screen closes: back to the control that
// opened it.
#pragma once

class QWidget;
class QWindow;

namespace orbiscribe {

/// When `window` (a dialog, picker, message box or configuration window opened over a screen)
/// closes, however it closes, the keyboard goes back to `opener`, the control that opened it, and
/// the opener's window takes the keyboard again where no window manager hands it back. Left with
/// the screen itself, the keyboard would give the next Return to the screen's own command (the
/// shooting screen's starts a series). Where the opener has gone with its screen meanwhile (the
/// screen was made anew beneath the window), the control of the same kind and name that took its
/// place in that window takes the keyboard; where another screen came in its screen's place
/// and took the keyboard for its own keys, the first control of that screen takes it. Nothing
/// changes where none of them is shown and enabled, where a control of the opener's window has
/// the keyboard in the opener's stead, or where another window has taken the keyboard since.
/// Main thread only.
void giveFocusBackOnClose(QWidget &window, QWidget &opener);

/// The same for a window that has closed already, one that ran its own event loop (the desktop's
/// file dialogs): `opener` takes the keyboard back now.
void giveFocusBack(QWidget &opener);

/// A window that closes while it has the keyboard and that nobody gave an opener: the window it
/// was opened over takes the keyboard again, unless another window already has. Qt then gives
/// it to that window's last focused control. Only the last window passed is watched: call it as
/// the focused window changes.
void handBackKeyboardWhenHidden(QWindow *focused);

} // namespace orbiscribe
