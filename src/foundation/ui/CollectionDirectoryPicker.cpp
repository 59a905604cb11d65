// Builds the picker's field and button and turns the folder dialog's answers into actions.
#include "foundation/ui/CollectionDirectoryPicker.h"

#include "foundation/ui/FocusReturn.h"
#include "foundation/ui/LayoutHelpers.h"
#include "foundation/ui/LocalizedText.h"
#include "foundation/ui/TextStyles.h"

#include <QFileDialog>
#include <QLineEdit>
#include <QPushButton>

namespace orbiscribe {

/// Hides the folder dialog and lets it go; it was made for one pick.
static void dismiss(QFileDialog &documentPicker)
{
    // The dialog is made anew for each click of the button, so it is hidden and released here
    // rather than kept for another pick.
    documentPicker.hide();
    // dismiss runs from inside the dialog's own filesSelected and rejected handlers, so
    // deleteLater waits for control to return to the event loop instead of freeing the sender
    // while it is still emitting.
    documentPicker.deleteLater();
}

CollectionDirectoryPicker::CollectionDirectoryPicker(QWidget *parent)
    : QWidget(parent)
    , documentNameField_(new QLineEdit)
    , showDocumentPickerButton_(new QPushButton)
{
    documentNameField_->setFont(preferredFont(TextStyle::body));
    documentNameField_->setAlignment(Qt::AlignCenter);
    setContentHuggingPriority(*documentNameField_, Qt::Horizontal, 100);
    constrainDimension(*documentNameField_, Dimension::horizontal, 100, 500);

    showDocumentPickerButton_->setFont(preferredFont(TextStyle::body));
    showDocumentPickerButton_->setText(text(LocalizedString::documentPickerChooseDirectoryTitle));
    showDocumentPickerButton_->setCursor(Qt::PointingHandCursor);
    showDocumentPickerButton_->setAttribute(Qt::WA_Hover);

    // Context objects end the connections with the picker, so a freed picker sends nothing.
    connect(documentNameField_, &QLineEdit::textEdited, this, [this](const QString &name) {
        // textEdited fires only for the user's own typing, not for setText, so an owner filling in
        // the field does not get its own name back as a DidChangeCollectionName.
        actionsSubject_.send(DidChangeCollectionName{name.toStdString()});
    });
    connect(showDocumentPickerButton_, &QPushButton::clicked, this,
            &CollectionDirectoryPicker::showDocumentPicker);

    // The field and button are made without a parent in the initializer list; parenting them here
    // makes the picker own and delete them, and gives the layout calls below a superview to pin
    // against.
    documentNameField_->setParent(this);
    showDocumentPickerButton_->setParent(this);
    fillSuperview(*documentNameField_, Edge::bottom);
    fillSuperview(*showDocumentPickerButton_, Edge::leading | Edge::top);
    // The button hangs 4 below the field at required priority, so this spacing holds over the
    // lower-priority leading pin.
    pin(*showDocumentPickerButton_, Edge::top, *documentNameField_, Edge::bottom, 4,
        layoutPriorityRequired);
    pinToSuperview(*showDocumentPickerButton_, Edge::leading, 0, layoutPriorityDefaultHigh);
}

CollectionDirectoryPicker::~CollectionDirectoryPicker() = default;

void CollectionDirectoryPicker::showDocumentPicker()
{
    // Parented to the picker, so a dialog that is never answered still goes when the picker does.
    auto *documentPicker = new QFileDialog(this);
    documentPicker->setFileMode(QFileDialog::Directory);
    documentPicker->setOption(QFileDialog::ShowDirsOnly);
    // Our own dialog, so that it follows the theme and tests can drive it.
    documentPicker->setOption(QFileDialog::DontUseNativeDialog);
    documentPicker->setAcceptMode(QFileDialog::AcceptOpen);
    connect(documentPicker, &QFileDialog::filesSelected, this,
            [this, documentPicker](const QStringList &files) {
                // Qt hands back the chosen paths as strings; each is turned into a filesystem path
                // before the answer is handled.
                std::vector<std::filesystem::path> urls;
                for (const QString &file : files)
                    urls.emplace_back(file.toStdString());
                documentPickerDidPickDocumentsAtURLs(*documentPicker, urls);
            });
    connect(documentPicker, &QFileDialog::rejected, this,
            [this, documentPicker] { documentPickerWasCancelled(*documentPicker); });
    giveFocusBackOnClose(*documentPicker, *showDocumentPickerButton_);
    // Sent synchronously; the picker never shows the dialog itself, so nothing appears unless the
    // owner presents it.
    actionsSubject_.send(ShowViewController{documentPicker});
}

void CollectionDirectoryPicker::documentPickerDidPickDocumentsAtURLs(
    QFileDialog &documentPicker, const std::vector<std::filesystem::path> &urls)
{
    // An empty selection only closes the dialog; no DidSelectDirectory is sent.
    if (urls.empty()) {
        dismiss(documentPicker);
        return;
    }
    // Only the first path is reported; any further paths are ignored.
    actionsSubject_.send(DidSelectDirectory{urls.front()});
    dismiss(documentPicker);
}

void CollectionDirectoryPicker::documentPickerWasCancelled(QFileDialog &documentPicker)
{
    dismiss(documentPicker);
}

} // namespace orbiscribe
