// Parts the support screens share: the scrolling column, key-command actions, theme colours.
#pragma once

#include "foundation/ui/KeyCommand.h"

#include <QColor>

#include <vector>

class QAction;
class QScrollArea;
class QWidget;

namespace orbiscribe {

/// Fills the screen with a frameless scroll area that scrolls only vertically and shows the
/// screen's background through; `content` becomes its widget, as wide as the screen.
QScrollArea *addScrollingColumn(QWidget &screen, QWidget *content);

/// Replaces the screen's command actions with new ones for `commands`. The old ones are
/// deleted later: one of them may be running right now.
void replaceKeyCommandActions(QWidget &screen, std::vector<QAction *> &actions,
                              const std::vector<KeyCommand> &commands);

/// Sets the widget's window (background) colour.
void setBackgroundColor(QWidget &widget, const QColor &color);
/// Sets the widget's text colours (labels, buttons and text views).
void setTextColor(QWidget &widget, const QColor &color);

} // namespace orbiscribe
