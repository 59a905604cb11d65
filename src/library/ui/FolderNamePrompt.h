// The small window that asks for a new folder's name.
#pragma once

#include "foundation/ThemeSubscriber.h"

#include <QDialog>

#include <functional>
#include <optional>
#include <string>

class QLabel;
class QLineEdit;
class QPushButton;

namespace orbiscribe {

enum class LocalizedString;
class ThemeManager;

/// A window-modal prompt with one text field, a cancel and a confirm button. The confirm button
/// is enabled exactly while the field holds one name that stays in the folder shown (no "/",
/// not "." or ".."); any other text shows why it is refused. Deletes itself when closed.
class FolderNamePrompt final : public QDialog, public ThemeSubscriber
{
    Q_OBJECT

public:
    struct Texts
    {
        LocalizedString title;
        std::optional<LocalizedString> message;
        LocalizedString placeholder;
        LocalizedString confirm;
    };

    FolderNamePrompt(const Texts &texts, ThemeManager &themeManager,
                     std::function<void(const std::string &)> onConfirm, QWidget *parent);

    QLineEdit *textField() const { return field_; }
    QPushButton *confirmButton() const { return confirm_; }
    QPushButton *cancelButton() const { return cancel_; }
    QLabel *problemLabel() const { return problem_; }

    void apply(const Theme &theme) override;

private:
    void textChanged(const QString &text);

    QLineEdit *field_;
    QLabel *problem_;
    QPushButton *cancel_;
    QPushButton *confirm_;
};

} // namespace orbiscribe
