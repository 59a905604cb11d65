// The small window that asks for a new folder's name.
#include "library/ui/FolderNamePrompt.h"

#include "foundation/LocalizedString.h"
#include "foundation/Theme.h"
#include "foundation/ThemeManager.h"
#include "foundation/ui/LocalizedText.h"
#include "foundation/ui/QtColor.h"
#include "foundation/ui/TextStyles.h"
#include "library/ItemName.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace orbiscribe {

FolderNamePrompt::FolderNamePrompt(const Texts &texts, ThemeManager &themeManager,
                                   std::function<void(const std::string &)> onConfirm,
                                   QWidget *parent)
    : QDialog(parent)
    , field_(new QLineEdit(this))
    , problem_(new QLabel(this))
    , cancel_(new QPushButton(text(LocalizedString::genericCancel), this))
    , confirm_(new QPushButton(text(texts.confirm), this))
{
    // Closing by accept or reject frees the dialog, together with the onConfirm its button holds.
    setAttribute(Qt::WA_DeleteOnClose);
    // Blocks input only to the parent's window, not to the whole program.
    setWindowModality(Qt::WindowModal);
    setWindowTitle(text(texts.title));

    auto *layout = new QVBoxLayout(this);
    auto *title = new QLabel(text(texts.title), this);
    title->setFont(preferredFont(TextStyle::headline));
    layout->addWidget(title);
    if (texts.message)
        layout->addWidget(new QLabel(text(*texts.message), this));
    field_->setFont(preferredFont(TextStyle::body));
    field_->setPlaceholderText(text(texts.placeholder));
    layout->addWidget(field_);
    problem_->setWordWrap(true);
    problem_->setFont(preferredFont(TextStyle::callout));
    problem_->hide();
    layout->addWidget(problem_);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(cancel_);
    buttons->addWidget(confirm_);
    layout->addLayout(buttons);

    // The button stays off until textChanged first sees a name the check accepts. An empty field
    // never enables it.
    confirm_->setEnabled(false);
    confirm_->setDefault(true);
    connect(field_, &QLineEdit::textChanged, this, &FolderNamePrompt::textChanged);
    connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
    // The name is checked again at the click, so onConfirm only ever receives a name
    // isSingleItemName accepts. The dialog is closed before onConfirm runs.
    connect(confirm_, &QPushButton::clicked, this, [this, onConfirm = std::move(onConfirm)] {
        const std::string name = field_->text().toStdString();
        if (!isSingleItemName(name))
            return;
        accept();
        onConfirm(name);
    });
    // Subscribing makes the manager call apply with its themes.
    themeManager.subscribe(*this);
}

void FolderNamePrompt::textChanged(const QString &typed)
{
    // Example: typing "a/b" turns confirm off and shows the reason. Clearing the field turns
    // confirm off and hides the reason again.
    const std::string name = typed.toStdString();
    const bool valid = isSingleItemName(name);
    confirm_->setEnabled(valid);
    // An empty field only keeps the button off; a typed name that leads elsewhere says why.
    problem_->setVisible(!valid && !name.empty());
    if (!valid && !name.empty())
        problem_->setText(text(LocalizedString::fileNameErrorsSingleName));
}

void FolderNamePrompt::apply(const Theme &theme)
{
    // Only the window, its text and the button text take the theme's colours; the text field keeps
    // the style's own.
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, toQColor(theme.cellColor));
    palette.setColor(QPalette::WindowText, toQColor(theme.label));
    palette.setColor(QPalette::ButtonText, toQColor(theme.button));
    setPalette(palette);
}

} // namespace orbiscribe
