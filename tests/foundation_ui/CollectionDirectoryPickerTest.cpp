// The picker reports each user action once and never decides anything itself.
#include "foundation/ui/CollectionDirectoryPicker.h"

#include "foundation/ui/LayoutHelpers.h"
#include "foundation_ui/QtPrinters.h"

#include <QFileDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

namespace orbiscribe {
namespace {

using Action = CollectionDirectoryPicker::Action;

// Records every action the picker sends. Members are built in order, so `actions` exists before
// the subscription whose sink writes to it, and the subscription is destroyed first. at<T>(i)
// gives null when the index is out of range or the action is of another kind.
struct RecordedActions
{
    explicit RecordedActions(CollectionDirectoryPicker &picker)
        : subscription(picker.actionsSubject().sink(
              [this](const Action &action) { actions.push_back(action); }))
    {}

    template <class T> const T *at(std::size_t index) const
    {
        return index < actions.size() ? std::get_if<T>(&actions[index]) : nullptr;
    }

    std::vector<Action> actions;
    AnyCancellable subscription;
};

// Each click sends a ShowViewController carrying a new folder dialog, set to directory mode and
// not yet shown.
TEST(CollectionDirectoryPicker, EachButtonActivationHandsOverItsOwnFolderDialog)
{
    CollectionDirectoryPicker picker;
    RecordedActions recorded(picker);
    EXPECT_EQ(picker.showDocumentPickerButton()->text(), QStringLiteral("Choose directory"));

    picker.showDocumentPickerButton()->click();
    picker.showDocumentPickerButton()->click();

    ASSERT_EQ(recorded.actions.size(), 2u);
    const auto *first = recorded.at<CollectionDirectoryPicker::ShowViewController>(0);
    const auto *second = recorded.at<CollectionDirectoryPicker::ShowViewController>(1);
    ASSERT_TRUE(first && second);
    ASSERT_NE(first->viewController, nullptr);
    // Two clicks must give two different dialogs.
    EXPECT_NE(first->viewController, second->viewController);
    EXPECT_EQ(first->viewController->fileMode(), QFileDialog::Directory);
    EXPECT_FALSE(first->viewController->isVisible()) << "presenting is the owner's job";
}

// Accepting the dialog sends a DidSelectDirectory with the chosen folder, and the dialog closes.
TEST(CollectionDirectoryPicker, PickingAFolderInTheDialogReportsIt)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    CollectionDirectoryPicker picker;
    RecordedActions recorded(picker);
    picker.showDocumentPickerButton()->click();
    QFileDialog *dialog =
        recorded.at<CollectionDirectoryPicker::ShowViewController>(0)->viewController;

    dialog->setDirectory(folder.path());
    dialog->selectFile(folder.path());
    dialog->open();
    static_cast<QDialog *>(dialog)->accept(); // the dialog's own Choose path

    ASSERT_EQ(recorded.actions.size(), 2u);
    const auto *selected = recorded.at<CollectionDirectoryPicker::DidSelectDirectory>(1);
    ASSERT_NE(selected, nullptr);
    // Both sides are made canonical, so links or dots in the temporary path do not make equal
    // folders differ.
    EXPECT_EQ(std::filesystem::weakly_canonical(selected->url),
              std::filesystem::weakly_canonical(folder.path().toStdString()));
    EXPECT_FALSE(dialog->isVisible());
}

// A rejected dialog and an empty pick send nothing, so only the first ShowViewController is
// recorded. A pick of two URLs sends one action, carrying the first.
TEST(CollectionDirectoryPicker, CancelsAndEmptyPicksSendNothingAndOnlyTheFirstUrlCounts)
{
    CollectionDirectoryPicker picker;
    RecordedActions recorded(picker);
    picker.showDocumentPickerButton()->click();
    QFileDialog *dialog =
        recorded.at<CollectionDirectoryPicker::ShowViewController>(0)->viewController;
    dialog->open();
    dialog->reject();
    picker.documentPickerDidPickDocumentsAtURLs(*dialog, {});
    EXPECT_EQ(recorded.actions.size(), 1u);

    picker.documentPickerDidPickDocumentsAtURLs(*dialog, {"/tmp/first", "/tmp/second"});
    ASSERT_EQ(recorded.actions.size(), 2u);
    EXPECT_EQ(recorded.at<CollectionDirectoryPicker::DidSelectDirectory>(1)->url,
              std::filesystem::path("/tmp/first"));
}

// Typing "M3" gives "M" and then "M3", and select-all with Backspace gives "". Text set by code is
// not counted, so there are three actions in all.
TEST(CollectionDirectoryPicker, EditingTheNameReportsEveryChangeIncludingClearing)
{
    CollectionDirectoryPicker picker;
    RecordedActions recorded(picker);
    QTest::keyClicks(picker.documentNameField(), QStringLiteral("M3"));
    picker.documentNameField()->selectAll();
    QTest::keyClick(picker.documentNameField(), Qt::Key_Backspace);
    // Text set by the owner is not an edit.
    picker.documentNameField()->setText(QStringLiteral("Orion"));

    ASSERT_EQ(recorded.actions.size(), 3u);
    EXPECT_EQ(recorded.at<CollectionDirectoryPicker::DidChangeCollectionName>(0)->name, "M");
    EXPECT_EQ(recorded.at<CollectionDirectoryPicker::DidChangeCollectionName>(1)->name, "M3");
    EXPECT_EQ(recorded.at<CollectionDirectoryPicker::DidChangeCollectionName>(2)->name, "");
}

// The name field spans the full 240 at the top. The button spans the same width, from 4 below the
// field to the bottom: its top is field.bottom()+1 plus 4 of spacing.
TEST(CollectionDirectoryPicker, FieldSitsAboveTheButtonAndTheNameWidthGivesWay)
{
    CollectionDirectoryPicker picker;
    picker.resize(240, picker.sizeHint().height());
    layoutIfNeeded(picker);
    const QRect field = picker.documentNameField()->geometry();
    const QRect button = picker.showDocumentPickerButton()->geometry();
    EXPECT_EQ(field.left(), 0);
    EXPECT_EQ(field.width(), 240);
    EXPECT_EQ(button.top(), field.bottom() + 1 + 4);
    EXPECT_EQ(button.left(), 0);
    EXPECT_EQ(button.right(), 239);
    EXPECT_EQ(button.bottom(), picker.height() - 1);
}

} // namespace
} // namespace orbiscribe
