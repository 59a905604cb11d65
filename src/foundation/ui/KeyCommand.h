// Key commands: one readable model per screen, bound to Qt shortcuts on that screen.
#pragma once

#include <QKeySequence>
#include <Qt>

#include <functional>
#include <vector>

class QAction;
class QWidget;

namespace orbiscribe {

/// Declared here so that moc never parses the text table's headers.
enum class LocalizedString;

/// One key command: the key, its modifiers, the titles shown in menus and help, and what it
/// does. Ctrl stands for the command key of other desktops.
struct KeyCommand
{
    Qt::Key input = Qt::Key_unknown;
    Qt::KeyboardModifiers modifiers = Qt::NoModifier;
    LocalizedString title{};
    LocalizedString discoverabilityTitle{};
    std::function<void()> action;

    bool sameKeys(const KeyCommand &other) const
    {
        return input == other.input && modifiers == other.modifiers;
    }
};

/// A command whose title is also its discoverability title, the usual case.
KeyCommand makeKeyCommand(Qt::Key input, Qt::KeyboardModifiers modifiers, LocalizedString title,
                          std::function<void()> action);

/// The shortcuts of a command; Return also answers to the keypad's Enter.
QList<QKeySequence> shortcuts(const KeyCommand &command);

/// Adds an action for the command to `screen`, live while the focus is inside the screen.
/// The action runs the command's action; its text is the localized title.
QAction *addKeyCommandAction(QWidget &screen, const KeyCommand &command);

/// Enables exactly the actions whose keys appear in `present`.
void updateKeyCommandActions(const std::vector<QAction *> &actions,
                             const std::vector<KeyCommand> &present);

} // namespace orbiscribe
