// The few lines every support screen would otherwise repeat.
#include "support/ui/detail/ScreenParts.h"

#include <QAction>
#include <QScrollArea>
#include <QVBoxLayout>
#include <QWidget>

namespace orbiscribe {

QScrollArea *addScrollingColumn(QWidget &screen, QWidget *content)
{
    // The screen paints its own background; the viewport and content stop painting below, so this
    // is the only fill behind the column.
    screen.setAutoFillBackground(true);
    auto *scrollView = new QScrollArea(&screen);
    auto *layout = new QVBoxLayout(&screen);
    // Zero margins let the scroll area reach every edge of the screen.
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(scrollView);
    scrollView->setFrameShape(QFrame::NoFrame);
    scrollView->setWidgetResizable(true);
    scrollView->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scrollView->setWidget(content);
    scrollView->viewport()->setAutoFillBackground(false);
    content->setAutoFillBackground(false);
    return scrollView;
}

void replaceKeyCommandActions(QWidget &screen, std::vector<QAction *> &actions,
                              const std::vector<KeyCommand> &commands)
{
    for (QAction *action : actions) {
        // Removing the action from the screen first stops its shortcut firing again before the
        // deferred deletion runs.
        screen.removeAction(action);
        action->deleteLater();
    }
    // The vector now holds only the new actions, so pointers to the old, soon-deleted ones are not
    // reused.
    actions.clear();
    for (const KeyCommand &command : commands)
        actions.push_back(addKeyCommandAction(screen, command));
}

void setBackgroundColor(QWidget &widget, const QColor &color)
{
    // palette() returns a copy, so the changed palette must be set back on the widget to take
    // effect.
    QPalette palette = widget.palette();
    palette.setColor(QPalette::Window, color);
    widget.setPalette(palette);
}

void setTextColor(QWidget &widget, const QColor &color)
{
    QPalette palette = widget.palette();
    palette.setColor(QPalette::WindowText, color);
    palette.setColor(QPalette::ButtonText, color);
    palette.setColor(QPalette::Text, color);
    widget.setPalette(palette);
}

} // namespace orbiscribe
