// Binds key-command models to QActions scoped to their screen.
#include "foundation/ui/KeyCommand.h"

#include "foundation/ui/LocalizedText.h"

#include <QAction>
#include <QWidget>

#include <algorithm>
#include <utility>

namespace orbiscribe {

// The key and modifiers are kept on each action as int properties, so updateKeyCommandActions can
// rebuild the keys from the action alone, with no reference back to the command.
static constexpr const char *inputProperty = "orbiscribe.keyCommandInput";
static constexpr const char *modifiersProperty = "orbiscribe.keyCommandModifiers";

KeyCommand makeKeyCommand(Qt::Key input, Qt::KeyboardModifiers modifiers, LocalizedString title,
                          std::function<void()> action)
{
    KeyCommand command;
    command.input = input;
    command.modifiers = modifiers;
    command.title = title;
    command.discoverabilityTitle = title;
    command.action = std::move(action);
    return command;
}

QList<QKeySequence> shortcuts(const KeyCommand &command)
{
    // Modifiers and key are or-ed into one key code: Ctrl with Key_S gives the single sequence
    // Ctrl+S.
    QList<QKeySequence> sequences{QKeySequence(command.modifiers | command.input)};
    // Ctrl+Return thus yields both Ctrl+Return and Ctrl+Enter, so the keypad key runs the same
    // command.
    if (command.input == Qt::Key_Return)
        sequences.append(QKeySequence(command.modifiers | Qt::Key_Enter));
    return sequences;
}

QAction *addKeyCommandAction(QWidget &screen, const KeyCommand &command)
{
    auto *action = new QAction(text(command.title), &screen);
    action->setToolTip(text(command.discoverabilityTitle));
    action->setShortcuts(shortcuts(command));
    // With this context the shortcut fires only while the focus is on the screen or one of its
    // children.
    action->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    action->setProperty(inputProperty, int(command.input));
    action->setProperty(modifiersProperty, int(command.modifiers));
    // The function is copied into the lambda, so the command may go away after this call; an empty
    // function makes the action do nothing.
    QObject::connect(action, &QAction::triggered, &screen, [run = command.action] {
        if (run)
            run();
    });
    screen.addAction(action);
    return action;
}

void updateKeyCommandActions(const std::vector<QAction *> &actions,
                             const std::vector<KeyCommand> &present)
{
    for (QAction *action : actions) {
        KeyCommand keys;
        keys.input = Qt::Key(action->property(inputProperty).toInt());
        keys.modifiers = Qt::KeyboardModifiers(action->property(modifiersProperty).toInt());
        // Only keys are compared, not titles or actions; an action whose keys match no command in
        // present is disabled, not removed.
        const bool isPresent =
            std::any_of(present.begin(), present.end(),
                        [&keys](const KeyCommand &c) { return c.sameKeys(keys); });
        action->setEnabled(isPresent);
    }
}

} // namespace orbiscribe
