// The save-location screen over a real Documents folder: start locations, Save, the example
// line, the table's height, the keyboard, new folders and names that would leave the folder.
#include "library/ui/SaveLocationViewController.h"

#include "LibraryScreenTesting.h"
#include "fixtures/common/TestLogger.h"
#include "foundation/ThemeManager.h"
#include "foundation/ui/LocalizedText.h"
#include "foundation_ui/ScreenTesting.h"
#include "library/ui/FolderNamePrompt.h"

#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

namespace orbiscribe {
namespace {

namespace fs = std::filesystem;

// Opens save-location screens over the real Documents fixture. The completion handed to each
// screen records every chosen path in selected.
class SaveLocationTest : public ::testing::Test
{
protected:
    // Replaces any screen open before. It sets the mode before updateForMode, so the screen takes
    // its texts from it, then shows the screen and settles so the first folder listing has arrived
    // before the test looks. Template is the default mode.
    SaveLocationViewController &
    open(const std::string &startLocation,
         SaveLocationViewController::Mode mode = SaveLocationViewController::Template{})
    {
        screen = std::make_unique<SaveLocationViewController>(
            logger, files.reader, files.writer, themeManager, files.thumbnails, startLocation,
            [this](const std::string &path) { selected.push_back(path); });
        screen->setMode(std::move(mode));
        screen->updateForMode();
        screen->resize(420, 400);
        test::showActive(*screen);
        files.settle();
        return *screen;
    }

    std::vector<Qt::Key> offeredKeys() const
    {
        std::vector<Qt::Key> keys;
        for (const auto &command : screen->keyCommands())
            keys.push_back(command.input);
        return keys;
    }

    bool offers(Qt::Key key) const { return std::ranges::count(offeredKeys(), key) > 0; }

    // Sets the field's text and then calls the edit handler, as a typed edit would, so the
    // screen's state follows at once.
    void type(const QString &text)
    {
        screen->prefixField()->setText(text);
        screen->didEditPrefixField();
    }

    // Declared before screen, so these are destroyed after it: members go in reverse declaration
    // order, and the screen is always torn down first.
    test::DocumentsFixture files;
    test::TestLogger logger;
    ThemeManager themeManager{nullptr};
    std::vector<std::string> selected;
    std::unique_ptr<SaveLocationViewController> screen;
};

TEST_F(SaveLocationTest, SplitsTheStartLocationIntoFolderAndName)
{
    struct Case
    {
        const char *start;
        std::optional<std::string> folder;
        std::string name;
    };
    // The start location splits at its last separator into folder and name, with leading and
    // trailing slashes dropped. "/Orion/img/" gives folder Orion and name img. A bare name has no
    // folder, and neither do an empty string or "/".
    const Case cases[] = {{"", std::nullopt, ""},
                          {"img", std::nullopt, "img"},
                          {"Orion/M42/img", "Orion/M42", "img"},
                          {"/Orion/img/", "Orion", "img"},
                          {"/", std::nullopt, ""}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.start);
        // Each open replaces the screen, so every case starts fresh.
        auto &s = open(c.start);
        EXPECT_EQ(s.currentDirectory(), c.folder);
        EXPECT_EQ(s.currentPrefix(), c.name);
        EXPECT_EQ(s.prefixField()->text().toStdString(), c.name);
    }
}

// One file needs a name of its own: without one it would be saved beside the folder shown, under
// the folder's name. A prefix may still be the folder's own name.
TEST_F(SaveLocationTest, OneFileSavesOnlyOnceANameIsTyped)
{
    files.makeFolder("X");
    // At the top of Documents with an empty name there is nothing to save yet.
    auto &s = open("", SaveLocationViewController::Individual{"png"});
    EXPECT_FALSE(s.saveButton()->isEnabled());
    EXPECT_FALSE(offers(Qt::Key_S));

    type("a");
    EXPECT_TRUE(s.saveButton()->isEnabled());
    type("");
    // The folder is entered after the name is cleared, so an empty name inside a folder is checked
    // too; settle completes the listing.
    s.enterDirectory("X");
    files.settle();
    EXPECT_FALSE(s.saveButton()->isEnabled()) << "an empty name saves nothing";
    EXPECT_FALSE(offers(Qt::Key_S));
    EXPECT_FALSE(s.prefixExampleField()->text().contains(".png"))
        << "the example names no file: " << s.prefixExampleField()->text().toStdString();
    // Saving while Save is disabled chooses nothing.
    s.saveAndExit();
    EXPECT_TRUE(selected.empty());

    type("a");
    EXPECT_TRUE(s.saveButton()->isEnabled());
    EXPECT_EQ(s.prefixExampleField()->text(), "Image will be saved in 'X' as 'a.png'.");
    QSignalSpy dismissed(&s, &SaveLocationViewController::dismissRequested);
    s.saveButton()->click();
    // The chosen path joins the folder and the name, without the png extension, and choosing
    // dismisses the screen once.
    EXPECT_EQ(selected, std::vector<std::string>{"X/a"});
    EXPECT_EQ(dismissed.count(), 1);

    // Template mode, where an empty prefix in folder X is accepted.
    auto &prefix = open("");
    prefix.enterDirectory("X");
    files.settle();
    EXPECT_TRUE(prefix.saveButton()->isEnabled()) << "frames may take the folder's name";
}

TEST_F(SaveLocationTest, ChangingBackToTheStartDisablesSaveAgain)
{
    files.makeFolder("Orion/M42/Flats");
    // Save stays off while the folder and name still equal the start location Orion/M42/img. Any
    // change turns it on, and changing back, by name or by folder, turns it off again.
    auto &s = open("Orion/M42/img");
    EXPECT_FALSE(s.saveButton()->isEnabled());
    type("m42");
    EXPECT_TRUE(s.saveButton()->isEnabled());
    type("img");
    EXPECT_FALSE(s.saveButton()->isEnabled());
    // No settle here: the save state follows the folder at once.
    s.enterDirectory("Flats");
    EXPECT_TRUE(s.saveButton()->isEnabled());
    s.goBackOneDirectory();
    EXPECT_FALSE(s.saveButton()->isEnabled());
}

TEST_F(SaveLocationTest, TheCurrentPathButtonGoesBackUpToTheDocumentsFolder)
{
    files.makeFolder("Orion/M42");
    auto &s = open("Orion/M42/img");
    EXPECT_EQ(s.currentPath()->text(), "Orion/M42");
    EXPECT_TRUE(s.currentPath()->isEnabled());
    EXPECT_FALSE(s.currentPath()->icon().isNull());
    EXPECT_TRUE(offers(Qt::Key_Left));

    // Each click steps up one level: Orion/M42 goes to Orion. One more step reaches the top, where
    // the button is empty, has no icon and is disabled, and Left is no longer offered.
    s.currentPath()->click();
    files.settle();
    EXPECT_EQ(s.currentDirectory(), std::optional<std::string>("Orion"));
    s.goBackOneDirectory();
    files.settle();
    EXPECT_EQ(s.currentDirectory(), std::nullopt);
    EXPECT_TRUE(s.currentPath()->text().isEmpty());
    EXPECT_TRUE(s.currentPath()->icon().isNull());
    EXPECT_FALSE(s.currentPath()->isEnabled());
    EXPECT_FALSE(offers(Qt::Key_Left));
}

TEST_F(SaveLocationTest, TheExampleLineShowsTheNameThatWillBeWritten)
{
    files.makeFolder("Stacks");
    auto &s = open("", SaveLocationViewController::Individual{"png"});
    type("m42");
    // Individual mode names one file with its extension, and names the folder once one is entered.
    EXPECT_EQ(s.prefixExampleField()->text(), "Image will be saved as 'm42.png'.");
    s.enterDirectory("Stacks");
    EXPECT_EQ(s.prefixExampleField()->text(), "Image will be saved in 'Stacks' as 'm42.png'.");
    EXPECT_EQ(s.prefixLabel()->text(), "Name");
    EXPECT_EQ(s.prefixField()->placeholderText(), "Image name");

    // Template mode shows the numbering the shooting loop really writes.
    auto &t = open("Orion/m42");
    // Template mode shows the prefix with a six-digit counter starting at 000001; here the folder
    // comes from the start location.
    EXPECT_EQ(t.prefixExampleField()->text(), "Images will be saved in 'Orion' as 'm42_000001'.");
    EXPECT_EQ(t.prefixLabel()->text(), "Prefix");
    EXPECT_EQ(t.prefixField()->placeholderText(), "Image name prefix");
    auto &root = open("m42");
    EXPECT_EQ(root.prefixExampleField()->text(), "Images will be saved as 'm42_000001'.");
}

TEST_F(SaveLocationTest, ANameThatWouldLeaveTheFolderIsRefusedWithAMessage)
{
    files.makeFolder("Orion");
    auto &s = open("Orion/img");
    // Parent steps, a separator and an absolute path are all refused. That includes M42/img, which
    // would stay inside Orion: the entry must be a single name. The example line shows the error
    // in place of a file name.
    for (const char *typed : {"../../escape", "..", "M42/img", "/etc/passwd"}) {
        SCOPED_TRACE(typed);
        type(typed);
        EXPECT_FALSE(s.saveButton()->isEnabled());
        EXPECT_FALSE(offers(Qt::Key_S));
        EXPECT_EQ(s.prefixExampleField()->text(), text(LocalizedString::fileNameErrorsSingleName));
        s.saveAndExit();
        EXPECT_TRUE(selected.empty());
    }
    // A plain name after the refusals enables Save again, so a refusal leaves no lasting state.
    type("m42");
    EXPECT_TRUE(s.saveButton()->isEnabled());
}

TEST_F(SaveLocationTest, TheTableIsThreeRowsAtMostEightyWhenEmptyAndNoneForFilesOnly)
{
    for (const char *name : {"A", "B", "C", "D"})
        files.makeFolder(fs::path("Many") / name);
    files.makeFolder("Empty");
    files.makeFile("Frames/m42_000001.NEF");

    // Four folders would need four rows; the table is capped at three estimated row heights.
    auto &s = open("Many/img");
    EXPECT_EQ(s.folders().size(), 4u);
    EXPECT_EQ(s.tableViewHeight(), 3 * s.estimatedTableRowHeight());

    // An empty but readable folder gets the fixed height 80, with no rows and no zero-state
    // message.
    auto &empty = open("Empty/img");
    EXPECT_EQ(empty.tableViewHeight(), 80);
    EXPECT_FALSE(empty.zeroStateLabel()->isVisible());
    EXPECT_EQ(empty.tableView()->count(), 0);

    // A folder holding only files lists them, yet the table takes no height.
    auto &filesOnly = open("Frames/img");
    EXPECT_EQ(filesOnly.files().size(), 1u);
    EXPECT_TRUE(filesOnly.folders().empty());
    EXPECT_EQ(filesOnly.tableViewHeight(), 0);

    // A folder that does not exist cannot be read: height 80, the zero-state message is shown, and
    // going up stays offered.
    auto &unreadable = open("Missing/img");
    EXPECT_EQ(unreadable.tableViewHeight(), 80);
    EXPECT_TRUE(unreadable.zeroStateLabel()->isVisible());
    EXPECT_EQ(unreadable.zeroStateLabel()->text(), "Unable to read folder contents");
    EXPECT_TRUE(offers(Qt::Key_Left)) << "going back up still works";
}

// Files on their way to the disk wait in the program's own ".temporary" folder, which is
// removed with what it holds: a stack saved there would be lost, so it is never offered. Other
// folders, hidden ones too, are.
TEST_F(SaveLocationTest, TheProgramsTemporaryFolderIsNotOffered)
{
    files.makeFolder(".temporary/aB3xYz");
    files.makeFolder(".stars");
    files.makeFolder("Orion");
    files.makeFile("img_000001.jpg");

    auto &s = open("stack");
    std::vector<std::string> folders;
    for (const auto &folder : s.folders())
        folders.push_back(folder.filename().string());
    // Only .temporary is dropped, while the hidden .stars stays. The file at the top adds no
    // height, which is two rows for the two folders left.
    EXPECT_EQ(folders, (std::vector<std::string>{".stars", "Orion"}));
    QStringList rows;
    for (int row = 0; row < s.tableView()->count(); ++row)
        rows << s.tableView()->item(row)->text();
    EXPECT_FALSE(rows.contains(QStringLiteral(".temporary")));
    EXPECT_EQ(s.tableViewHeight(), 2 * s.estimatedTableRowHeight());
}

TEST_F(SaveLocationTest, ArrowsHighlightFoldersAndRightOpensOne)
{
    files.makeFolder("Orion");
    files.makeFolder("Pleiades");
    files.makeFile("m42_000001.NEF");
    auto &s = open("img");
    // With no row highlighted, Up and Right are not offered; Down is.
    EXPECT_FALSE(offers(Qt::Key_Up));
    EXPECT_TRUE(offers(Qt::Key_Down));
    EXPECT_FALSE(offers(Qt::Key_Right));

    // The first Down highlights row 0, where Up is still not offered; the second highlights row 1,
    // the last folder.
    QTest::keyClick(&s, Qt::Key_Down);
    EXPECT_EQ(s.selectedRow(), std::optional<int>(0));
    EXPECT_FALSE(offers(Qt::Key_Up));
    QTest::keyClick(&s, Qt::Key_Down);
    EXPECT_EQ(s.selectedRow(), std::optional<int>(1));
    EXPECT_FALSE(offers(Qt::Key_Down)) << "the last folder";
    EXPECT_EQ(s.currentDirectory(), std::nullopt) << "highlighting opens nothing";

    // File rows cannot be highlighted.
    EXPECT_FALSE(s.tableView()->item(2)->flags() & Qt::ItemIsSelectable);

    // Right opens the highlighted folder; its listing completes in settle.
    QTest::keyClick(&s, Qt::Key_Right);
    files.settle();
    EXPECT_EQ(s.currentDirectory(), std::optional<std::string>("Pleiades"));
}

TEST_F(SaveLocationTest, NewFolderIsOfferedAfterTheFirstListingAndTheScreenStaysOpen)
{
    // Built by hand, without open, so the keys can be checked before the first listing has run.
    screen = std::make_unique<SaveLocationViewController>(
        logger, files.reader, files.writer, themeManager, files.thumbnails, "img",
        [this](const std::string &path) { selected.push_back(path); });
    EXPECT_FALSE(offers(Qt::Key_N)) << "before the first listing";
    screen->resize(420, 400);
    test::showActive(*screen);
    files.settle();
    EXPECT_TRUE(offers(Qt::Key_N));

    QSignalSpy dismissed(screen.get(), &SaveLocationViewController::dismissRequested);
    screen->createNewFolder();
    FolderNamePrompt *prompt = screen->presentedPrompt();
    ASSERT_NE(prompt, nullptr);
    // The prompt starts empty with Confirm off; a name without a path step turns it on.
    EXPECT_FALSE(prompt->confirmButton()->isEnabled());
    prompt->textField()->setText(" ");
    EXPECT_TRUE(prompt->confirmButton()->isEnabled()) << "a single space is a name";
    prompt->textField()->setText("../Outside");
    EXPECT_FALSE(prompt->confirmButton()->isEnabled());
    prompt->textField()->setText("Andromeda");
    // Confirming creates the folder on disk once the file work settles, and enters it, but leaves
    // the screen open without choosing.
    prompt->confirmButton()->click();
    files.settle();

    EXPECT_TRUE(fs::is_directory(files.documents / "Andromeda"));
    EXPECT_EQ(screen->currentDirectory(), std::optional<std::string>("Andromeda"));
    EXPECT_EQ(dismissed.count(), 0) << "the photographer still has to save";
    EXPECT_TRUE(selected.empty());

    screen->createNewFolder();
    // Cancelling a second prompt dismisses nothing either.
    screen->presentedPrompt()->cancelButton()->click();
    EXPECT_EQ(dismissed.count(), 0);
}

TEST_F(SaveLocationTest, CancelDismissesWithoutChoosing)
{
    auto &s = open("img");
    QSignalSpy dismissed(&s, &SaveLocationViewController::dismissRequested);
    type("m42");
    // Escape dismisses even with a typed name, and the completion is not called.
    QTest::keyClick(&s, Qt::Key_Escape);
    EXPECT_EQ(dismissed.count(), 1);
    EXPECT_TRUE(selected.empty());
}

TEST_F(SaveLocationTest, TheFocusCommandIsNamedAfterTheMode)
{
    open("img", SaveLocationViewController::Individual{"png"});
    // The second key command is the focus command; its title follows the mode.
    EXPECT_EQ(screen->keyCommands()[1].title, LocalizedString::saveLocationKeyCommandFocusFilename);
    open("img");
    EXPECT_EQ(screen->keyCommands()[1].title, LocalizedString::saveLocationKeyCommandFocusPrefix);
    // Ctrl+L moves the focus to the name field.
    QTest::keyClick(screen.get(), Qt::Key_L, Qt::ControlModifier);
    EXPECT_TRUE(screen->prefixField()->hasFocus());
}

} // namespace
} // namespace orbiscribe
