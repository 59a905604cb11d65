// The collection-name field and the "Choose directory" button that opens a folder dialog.
#pragma once

#include "platform/reactive/PassthroughSubject.h"

#include <QWidget>

#include <filesystem>
#include <string>
#include <variant>
#include <vector>

class QFileDialog;
class QLineEdit;
class QPushButton;

namespace orbiscribe {

/// Decides nothing: it reports what the user does on `actionsSubject`, synchronously, and its
/// owner presents the folder dialog, keeps the folder and the name, and fills in the field.
/// Main thread only.
class CollectionDirectoryPicker final : public QWidget
{
    Q_OBJECT

public:
    /// The button was activated: the owner must present this ready-made folder dialog.
    struct ShowViewController
    {
        QFileDialog *viewController = nullptr;
    };
    /// The user picked a folder.
    struct DidSelectDirectory
    {
        std::filesystem::path url;
    };
    /// The field's text changed.
    struct DidChangeCollectionName
    {
        std::string name;
    };
    /// Never sent by the picker; owners read the parent folder and the last component.
    struct DidChangeCollectionPath
    {
        std::string path;
    };
    using Action = std::variant<ShowViewController, DidSelectDirectory, DidChangeCollectionName,
                                DidChangeCollectionPath>;

    explicit CollectionDirectoryPicker(QWidget *parent = nullptr);
    ~CollectionDirectoryPicker() override;

    PassthroughSubject<Action> &actionsSubject() { return actionsSubject_; }
    QLineEdit *documentNameField() const { return documentNameField_; }
    QPushButton *showDocumentPickerButton() const { return showDocumentPickerButton_; }

    /// The folder dialog's answers; its owner dismisses it here.
    void documentPickerDidPickDocumentsAtURLs(QFileDialog &documentPicker,
                                              const std::vector<std::filesystem::path> &urls);
    void documentPickerWasCancelled(QFileDialog &documentPicker);

private:
    void showDocumentPicker();

    PassthroughSubject<Action> actionsSubject_;
    QLineEdit *documentNameField_;
    QPushButton *showDocumentPickerButton_;
};

} // namespace orbiscribe
