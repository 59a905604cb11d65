// Helpers for screen tests: a shown, active window so that shortcuts reach the screen.
#pragma once

#include <QApplication>
#include <QWidget>

namespace orbiscribe::test {

/// Shows the window and makes it the active one; no waiting, as the platform is offscreen.
inline void showActive(QWidget &window)
{
    window.show();
    window.activateWindow();
    QApplication::setActiveWindow(&window);
    QApplication::processEvents();
}

} // namespace orbiscribe::test
