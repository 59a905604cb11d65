// The small screen that picks a folder inside the Documents folder and a name to save under.
#pragma once

#include "foundation/ThemeSubscriber.h"
#include "foundation/ui/KeyCommand.h"
#include "library/ui/FolderNamePrompt.h"
#include "navigation/Screen.h"

#include <QPointer>
#include <QWidget>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

class QLabel;
class QLineEdit;
class QListWidget;
class QListWidgetItem;
class QPushButton;

namespace orbiscribe {

class FileReader;
class FileWriter;
class Logger;
class SpinnerModal;
struct Theme;
class ThemeManager;
class ThumbnailService;

/// Lists the subfolders (and, greyed, the image files) of one folder of the Documents folder,
/// moves between folders, creates folders, and takes a name: in `individual` mode the name of
/// one file with a given extension, in `template` mode the prefix of numbered exposures. Save
/// hands back the Documents-relative path of folder and name and asks to be dismissed. A name
/// with "/" or "." or ".." is refused with a message, so nothing leaves the chosen folder.
/// Main thread only.
class SaveLocationViewController final : public QWidget, public ThemeSubscriber
{
    Q_OBJECT

public:
    struct Individual
    {
        /// Without a dot, such as "png".
        std::string fileExtension;
    };
    struct Template
    {
    };
    using Mode = std::variant<Individual, Template>;
    using OnSelect = std::function<void(const std::string &)>;

    SaveLocationViewController(Logger &logger, std::shared_ptr<FileReader> fileReader,
                               std::shared_ptr<FileWriter> fileWriter, ThemeManager &themeManager,
                               std::shared_ptr<ThumbnailService> thumbnailService,
                               std::string startLocation, OnSelect onSelect,
                               QWidget *parent = nullptr);
    ~SaveLocationViewController() override;

    const Mode &mode() const { return mode_; }
    /// Callers that change the mode call updateForMode afterwards.
    void setMode(Mode mode) { mode_ = std::move(mode); }
    void updateForMode();

    /// The path's components without the last one, joined by "/"; nothing when none is left.
    static std::optional<std::string> parentDirectory(const std::string &path);

    const std::string &startLocation() const { return startLocation_; }
    const std::string &currentPrefix() const { return currentPrefix_; }
    const std::optional<std::string> &currentDirectory() const { return currentDirectory_; }
    /// What Save hands back: the folder and the name joined, without "/" at either end.
    std::string selectedPath() const;
    /// Save is possible: the path differs from the start and the name is one name.
    bool canSave() const;

    QListWidget *tableView() const { return tableView_; }
    QLabel *zeroStateLabel() const { return zeroStateLabel_; }
    QPushButton *currentPath() const { return currentPath_; }
    QPushButton *createFolderButton() const { return createFolderButton_; }
    QLineEdit *prefixField() const { return prefixField_; }
    QLabel *prefixLabel() const { return prefixLabel_; }
    QLabel *prefixExampleField() const { return prefixExampleField_; }
    QPushButton *saveButton() const { return saveButton_; }
    QPushButton *cancelButton() const { return cancelButton_; }
    SpinnerModal *spinner() const { return spinner_; }
    /// The table's height: 3 rows at most, 80 for an empty or unreadable folder, 0 for a folder
    /// of files only.
    int tableViewHeight() const { return tableViewHeight_; }
    int estimatedTableRowHeight() const;
    /// The subfolders and files shown, folders first.
    const std::vector<std::filesystem::path> &folders() const { return folders_; }
    const std::vector<std::filesystem::path> &files() const { return files_; }
    /// The highlighted folder row, if any.
    std::optional<int> selectedRow() const;
    FolderNamePrompt *presentedPrompt() const { return presentedPrompt_; }

    /// Rebuilt on every call; see the screen's commands in keyCommands().
    std::vector<KeyCommand> keyCommands() const;

    // Actions.
    void cancel();
    void saveAndExit();
    void goBackOneDirectory();
    void createNewFolder();
    void didEditPrefixField();
    void focusPrefixField();
    void moveSelectionUp();
    void moveSelectionDown();
    void selectHighlightedOption();
    void enterDirectory(const std::string &name);
    void loadCurrentDirectory();

    /// Background = background; buttons = button; texts = label.
    void apply(const Theme &theme) override;

    /// Shows the screen as a small window beside `anchor`, which closes when the screen asks
    /// to be dismissed. The window keeps the screen alive until then (see PresentedScreen).
    static void presentAsPopover(std::shared_ptr<SaveLocationViewController> screen,
                                 QWidget &anchor);

protected:
    /// The window opens with the keyboard in the name field, where a name is typed at once.
    void showEvent(QShowEvent *event) override;

signals:
    /// Save or Cancel: whoever presented the screen closes it now.
    void dismissRequested();
    /// A listing answered (for tests that follow the screen's state).
    void listingFinished();

private:
    void updatePrefix(const std::string &text);
    void updateExampleLabel();
    void updateSaveState();
    void updateActions();
    /// Commands 1 to 8 of the screen, offered or not.
    std::vector<KeyCommand> allKeyCommands() const;
    void listed(const std::vector<std::filesystem::path> &entries);
    void highlightRow(int row);
    bool isFolderRow(const QListWidgetItem *item) const;

    Logger &logger_;
    std::shared_ptr<FileReader> fileReader_;
    std::shared_ptr<FileWriter> fileWriter_;
    ThemeManager &themeManager_;
    std::shared_ptr<ThumbnailService> thumbnailService_;
    std::string startLocation_;
    OnSelect onSelect_;
    Mode mode_ = Template{};

    QPushButton *currentPath_;
    QPushButton *createFolderButton_;
    QListWidget *tableView_;
    QLabel *zeroStateLabel_;
    QLabel *prefixLabel_;
    QLineEdit *prefixField_;
    QLabel *prefixExampleField_;
    QPushButton *saveButton_;
    QPushButton *cancelButton_;
    SpinnerModal *spinner_;
    std::vector<QAction *> keyActions_;
    QPointer<FolderNamePrompt> presentedPrompt_;

    std::string currentPrefix_;
    std::optional<std::string> currentDirectory_;
    std::vector<std::filesystem::path> folders_;
    std::vector<std::filesystem::path> files_;
    /// The theme last applied; none before the first.
    std::shared_ptr<const Theme> theme_;
    mutable std::optional<int> estimatedTableRowHeight_;
    int tableViewHeight_ = 0;
    unsigned listingGeneration_ = 0;
    bool shownBefore_ = false;
};

/// The two ways other screens get the save-location screen: the shooting screen's collection
/// row asks for `templateMode` (start location = the current collection), the stacking screen
/// for `individual` (the extension of the file it writes). Each returns a new screen with its
/// mode set; the caller presents it (SaveLocationViewController::presentAsPopover).
struct SaveLocationFactory
{
    std::function<std::shared_ptr<SaveLocationViewController>(
        const std::string &startLocation, SaveLocationViewController::OnSelect onSelect)>
        templateMode;
    std::function<std::shared_ptr<SaveLocationViewController>(
        const std::string &fileExtension, SaveLocationViewController::OnSelect onSelect)>
        individual;
};

} // namespace orbiscribe
