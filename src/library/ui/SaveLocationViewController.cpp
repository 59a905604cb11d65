// The small screen that picks a folder inside the Documents folder and a name to save under.
#include "library/ui/SaveLocationViewController.h"

#include "foundation/LocalizedString.h"
#include "foundation/Theme.h"
#include "foundation/ThemeManager.h"
#include "foundation/ui/FocusReturn.h"
#include "foundation/ui/LayoutHelpers.h"
#include "foundation/ui/LocalizedText.h"
#include "foundation/ui/QtColor.h"
#include "foundation/ui/ThemePalette.h"
#include "foundation/ui/SpinnerModal.h"
#include "foundation/ui/Symbol.h"
#include "foundation/ui/TextStyles.h"
#include "library/FileReader.h"
#include "library/FileWriter.h"
#include "library/ItemName.h"
#include "library/ThumbnailService.h"
#include "library/ui/FolderNamePrompt.h"
#include "library/ui/QtImage.h"
#include "navigation/ui/PresentedScreen.h"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>

namespace orbiscribe {

namespace {

namespace fs = std::filesystem;

/// The path's components; "/" alone and empty pieces never count.
std::vector<std::string> components(const std::string &path)
{
    // Splits on every '/' and drops empty pieces: "/a//b/" gives ["a", "b"], while "/" and "" give
    // an empty list.
    std::vector<std::string> parts;
    std::string part;
    for (const char c : path) {
        if (c == '/') {
            if (!part.empty())
                parts.push_back(std::move(part));
            part.clear();
            continue;
        }
        part += c;
    }
    if (!part.empty())
        parts.push_back(std::move(part));
    return parts;
}

// An empty list gives nullopt, which the rest of the screen uses for the top level rather than an
// empty string; otherwise the parts are joined with single slashes and no slash at either end.
std::optional<std::string> joined(const std::vector<std::string> &parts)
{
    if (parts.empty())
        return std::nullopt;
    std::string path = parts.front();
    for (std::size_t i = 1; i < parts.size(); ++i)
        path += "/" + parts[i];
    return path;
}

// Only the ends are stripped: "//a/b//" becomes "a/b", an inner "//" stays, and a string of
// slashes alone, or an empty one, becomes empty.
std::string trimmingSlashes(std::string path)
{
    const auto first = path.find_first_not_of('/');
    if (first == std::string::npos)
        return {};
    const auto last = path.find_last_not_of('/');
    return path.substr(first, last - first + 1);
}

// Marks folder rows; rows that never get this role read back false.
constexpr int folderRole = Qt::UserRole + 1;

/// Where the program keeps files while they are written (see TemporaryItemFolder).
constexpr const char *temporaryFolderName = ".temporary";

} // namespace

SaveLocationViewController::SaveLocationViewController(
    Logger &logger, std::shared_ptr<FileReader> fileReader, std::shared_ptr<FileWriter> fileWriter,
    ThemeManager &themeManager, std::shared_ptr<ThumbnailService> thumbnailService,
    std::string startLocation, OnSelect onSelect, QWidget *parent)
    : QWidget(parent)
    , logger_(logger)
    , fileReader_(std::move(fileReader))
    , fileWriter_(std::move(fileWriter))
    , themeManager_(themeManager)
    , thumbnailService_(std::move(thumbnailService))
    , startLocation_(std::move(startLocation))
    , onSelect_(std::move(onSelect))
    , currentPath_(new QPushButton(this))
    , createFolderButton_(new QPushButton(this))
    , tableView_(new QListWidget(this))
    , zeroStateLabel_(new QLabel(this))
    , prefixLabel_(new QLabel(this))
    , prefixField_(new QLineEdit(this))
    , prefixExampleField_(new QLabel(this))
    , saveButton_(new QPushButton(this))
    , cancelButton_(new QPushButton(this))
    , spinner_(new SpinnerModal(themeManager, this))
{
    // "Shots/Night/dawn" starts in folder "Shots/Night" with the name "dawn"; "dawn" alone starts
    // at the top level (nullopt), and an empty start gives neither a folder nor a name.
    const auto parts = components(startLocation_);
    currentPrefix_ = parts.empty() ? std::string() : parts.back();
    currentDirectory_ = parentDirectory(startLocation_);

    setAutoFillBackground(true);
    setFocusPolicy(Qt::StrongFocus);
    setMinimumWidth(360);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 12, 16, 12);
    layout->setSpacing(8);
    auto *top = new QHBoxLayout;
    currentPath_->setFlat(true);
    currentPath_->setFont(preferredFont(TextStyle::headline));
    top->addWidget(currentPath_);
    top->addStretch(1);
    createFolderButton_->setFlat(true);
    createFolderButton_->setText(text(LocalizedString::saveLocationCreateFolderAlert));
    createFolderButton_->setAccessibleName(text(LocalizedString::saveLocationKeyCommandNewFolder));
    top->addWidget(createFolderButton_);
    layout->addLayout(top);

    tableView_->setFrameShape(QFrame::NoFrame);
    tableView_->setSelectionMode(QAbstractItemView::SingleSelection);
    tableView_->setIconSize(QSize(22, 22));
    tableView_->setFont(preferredFont(TextStyle::body));
    // A click on the list leaves focus in the name field; the arrow-key commands move the
    // selection instead.
    tableView_->setFocusPolicy(Qt::NoFocus);
    tableView_->setUniformItemSizes(true);
    layout->addWidget(tableView_);
    zeroStateLabel_->setFont(preferredFont(TextStyle::body));
    zeroStateLabel_->setAlignment(Qt::AlignCenter);
    zeroStateLabel_->setWordWrap(true);
    zeroStateLabel_->hide();
    layout->addWidget(zeroStateLabel_);

    auto *prefixRow = new QHBoxLayout;
    prefixLabel_->setFont(preferredFont(TextStyle::body));
    prefixRow->addWidget(prefixLabel_);
    prefixField_->setFont(preferredFont(TextStyle::body));
    prefixRow->addWidget(prefixField_, 1);
    layout->addLayout(prefixRow);
    prefixExampleField_->setFont(preferredFont(TextStyle::callout));
    prefixExampleField_->setWordWrap(true);
    layout->addWidget(prefixExampleField_);
    layout->addStretch(1);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(cancelButton_);
    buttons->addWidget(saveButton_);
    saveButton_->setDefault(true);
    layout->addLayout(buttons);

    connect(currentPath_, &QPushButton::clicked, this,
            &SaveLocationViewController::goBackOneDirectory);
    connect(createFolderButton_, &QPushButton::clicked, this,
            &SaveLocationViewController::createNewFolder);
    connect(saveButton_, &QPushButton::clicked, this, &SaveLocationViewController::saveAndExit);
    connect(cancelButton_, &QPushButton::clicked, this, &SaveLocationViewController::cancel);
    connect(prefixField_, &QLineEdit::textEdited, this,
            &SaveLocationViewController::didEditPrefixField);
    // Return is checked against canSave here because it does not go through the Save button's
    // enabled state.
    connect(prefixField_, &QLineEdit::returnPressed, this, [this] {
        if (canSave())
            saveAndExit();
    });
    connect(tableView_, &QListWidget::itemClicked, this, [this](QListWidgetItem *item) {
        // A click on a folder opens it at once; file rows do nothing.
        if (isFolderRow(item))
            enterDirectory(item->text().toStdString());
    });
    // A new selection changes which of the Up, Down and Right commands are offered.
    connect(tableView_, &QListWidget::itemSelectionChanged, this,
            &SaveLocationViewController::updateActions);

    // Commands 1 to 8; updateActions enables those the state offers.
    for (const auto &command : allKeyCommands())
        keyActions_.push_back(addKeyCommandAction(*this, command));

    spinner_->configure(text(LocalizedString::saveLocationSpinnerTitle), std::nullopt,
                        text(LocalizedString::saveLocationSpinnerAccessibilityLabel));
    fillSuperview(*spinner_);

    // Before any listing the list reserves three rows; listed() and the failure branch resize it
    // later.
    tableViewHeight_ = 3 * estimatedTableRowHeight();
    tableView_->setFixedHeight(tableViewHeight_);
    // Stays disabled until a listing succeeds, so no folder is created in one that could not be
    // read.
    createFolderButton_->setEnabled(false);
    // The field, labels and save state are set before listing starts, and listing comes last, once
    // every widget it touches is set up.
    updateForMode();
    themeManager_.subscribe(*this);
    loadCurrentDirectory();
}

SaveLocationViewController::~SaveLocationViewController() = default;

void SaveLocationViewController::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Only the first show focuses the name field; later shows keep whatever focus was left.
    if (shownBefore_)
        return;
    shownBefore_ = true;
    focusPrefixField();
}

std::optional<std::string> SaveLocationViewController::parentDirectory(const std::string &path)
{
    // "a/b/c" gives "a/b"; "a" and "" both give nullopt, the top level.
    auto parts = components(path);
    if (!parts.empty())
        parts.pop_back();
    return joined(parts);
}

std::string SaveLocationViewController::selectedPath() const
{
    // In folder "Shots" the name "dawn" gives "Shots/dawn", and an empty name gives "Shots/"
    // trimmed to "Shots", the folder itself. At the top level the name alone is returned, and it
    // may be empty.
    if (!currentDirectory_)
        return currentPrefix_;
    return trimmingSlashes(*currentDirectory_ + "/" + currentPrefix_);
}

bool SaveLocationViewController::canSave() const
{
    // A typed "/" or ".." would file the result outside the folder shown; an empty name hands
    // back the folder itself, which a prefix may be named after, but which one file saved under
    // it would sit beside, not in.
    if (currentPrefix_.empty() && std::holds_alternative<Individual>(mode_))
        return false;
    // The chosen path must also differ from the start: starting at "Shots/dawn" and changing
    // nothing leaves Save disabled.
    const bool nameStaysHere = currentPrefix_.empty() || isSingleItemName(currentPrefix_);
    return nameStaysHere && selectedPath() != startLocation_;
}

int SaveLocationViewController::estimatedTableRowHeight() const
{
    // Computed once and cached in estimatedTableRowHeight_, so a later font change does not alter
    // it; body text 17 px tall beside the 22 px icons gives 22 + 12 = 34.
    if (!estimatedTableRowHeight_) {
        // A sample row: the body text beside the folder symbol, with the list's padding.
        const int text = QFontMetrics(preferredFont(TextStyle::body)).height();
        estimatedTableRowHeight_ = std::max(text, tableView_->iconSize().height()) + 12;
    }
    return *estimatedTableRowHeight_;
}

void SaveLocationViewController::updateForMode()
{
    saveButton_->setText(text(LocalizedString::genericSave));
    saveButton_->setAccessibleName(text(LocalizedString::genericSave));
    cancelButton_->setText(text(LocalizedString::genericCancel));
    cancelButton_->setAccessibleName(text(LocalizedString::genericCancel));
    // The field is filled from the stored name, then updatePrefix recomputes the save state and
    // example from it; the mode only chooses the labels, placeholder and accessible name.
    prefixField_->setText(QString::fromStdString(currentPrefix_));
    if (std::holds_alternative<Individual>(mode_)) {
        prefixField_->setPlaceholderText(text(LocalizedString::saveLocationImageNameTitle));
        prefixLabel_->setText(text(LocalizedString::saveLocationImageNamePlaceholder));
        prefixField_->setAccessibleName(
            text(LocalizedString::saveLocationImageNameAccessibilityLabel));
    } else {
        prefixLabel_->setText(text(LocalizedString::saveLocationPrefixTemplateTitle));
        prefixField_->setPlaceholderText(
            text(LocalizedString::saveLocationPrefixTemplatePlaceholder));
        prefixField_->setAccessibleName(
            text(LocalizedString::saveLocationPrefixTemplateAccessibilityLabel));
    }
    updatePrefix(currentPrefix_);
}

void SaveLocationViewController::didEditPrefixField()
{
    updatePrefix(prefixField_->text().toStdString());
}

void SaveLocationViewController::updatePrefix(const std::string &typed)
{
    currentPrefix_ = typed;
    // currentPrefix_ must be stored first, because canSave and the example both read it.
    updateSaveState();
    prefixField_->setAccessibleDescription(QString::fromStdString(typed));
    updateExampleLabel();
}

void SaveLocationViewController::updateSaveState()
{
    // The Save button and the Ctrl+S command both come from canSave, so they agree.
    saveButton_->setEnabled(canSave());
    updateActions();
}

void SaveLocationViewController::updateExampleLabel()
{
    std::string example;
    // Four cases in order: nothing typed for a single image shows nothing; a name that is not a
    // single item shows the error text instead of an example; a single image shows folder, name
    // and extension; anything else shows a series example.
    if (currentPrefix_.empty() && std::holds_alternative<Individual>(mode_)) {
        // Nothing is saved until a name is typed: the line names no file meanwhile.
    } else if (!currentPrefix_.empty() && !isSingleItemName(currentPrefix_)) {
        example = localized(LocalizedString::fileNameErrorsSingleName);
    } else if (const auto *individual = std::get_if<Individual>(&mode_)) {
        example = currentDirectory_
                      ? formatted(LocalizedString::saveLocationImageNameExampleDirectory,
                                  *currentDirectory_, currentPrefix_, individual->fileExtension)
                      : formatted(LocalizedString::saveLocationImageNameExampleRootLevel,
                                  currentPrefix_, individual->fileExtension);
    } else {
        // The first frame of a series in an empty folder: its number follows the prefix.
        const std::string firstName = currentPrefix_ + "_000001";
        // The prefix "dawn" in folder "Shots" shows the first frame "dawn_000001" inside "Shots".
        example = currentDirectory_
                      ? formatted(LocalizedString::saveLocationPrefixTemplateExampleDirectory,
                                  *currentDirectory_, firstName)
                      : formatted(LocalizedString::saveLocationPrefixTemplateExampleRootLevel,
                                  {firstName});
    }
    prefixExampleField_->setText(QString::fromStdString(example));
    prefixExampleField_->setAccessibleName(QString::fromStdString(example));
}

// MARK: - Listing

void SaveLocationViewController::loadCurrentDirectory()
{
    // The spinner covers the screen until this listing answers; raise keeps it above the list and
    // labels.
    spinner_->setVisible(true);
    spinner_->raise();
    zeroStateLabel_->hide();
    const bool inFolder = currentDirectory_.has_value();
    currentPath_->setText(inFolder ? QString::fromStdString(*currentDirectory_) : QString());
    // Only inside a folder does the path button show the folder, a back chevron and accept clicks;
    // before the first apply theme_ is null and the palette's ButtonText tints the chevron.
    currentPath_->setIcon(inFolder ? symbolIcon(QStringLiteral("chevron.left"),
                                                theme_ ? toQColor(theme_->button)
                                                       : palette().color(QPalette::ButtonText))
                                   : QIcon());
    currentPath_->setEnabled(inFolder);
    // Updates the commands for the new folder, such as whether Left is offered, without waiting
    // for the listing.
    updateActions();

    // Entering "A" and then "B" quickly leaves generation 2 current, so A's late listing is
    // dropped and cannot replace B's rows.
    const unsigned generation = ++listingGeneration_;
    QPointer<SaveLocationViewController> self(this);
    fileReader_->contentsOfDirectory(currentDirectory_, [self, generation](FileListResult result) {
        if (!self || generation != self->listingGeneration_)
            return;
        self->spinner_->setVisible(false);
        // On failure folders_, files_ and the rows are all cleared, so no row can index an earlier
        // folder's entries, and the list shrinks to 80 px beside the message.
        if (!result) {
            self->zeroStateLabel_->setText(
                text(LocalizedString::saveLocationErrorsUnableToReadFolder));
            self->zeroStateLabel_->show();
            self->folders_.clear();
            self->files_.clear();
            self->tableView_->clear();
            self->tableViewHeight_ = 80;
            self->tableView_->setFixedHeight(80);
        } else {
            self->listed(*result);
        }
        self->updateActions();
        emit self->listingFinished();
    });
}

void SaveLocationViewController::listed(const std::vector<std::filesystem::path> &entries)
{
    folders_.clear();
    files_.clear();
    for (const auto &entry : entries) {
        // With an error_code, an entry whose type cannot be read counts as a file instead of
        // throwing.
        std::error_code error;
        const bool folder = fs::is_directory(entry, error);
        // The program's own folder for files on their way: what is saved there is removed with
        // it later, so it is never offered.
        if (folder && entry.filename() == temporaryFolderName)
            continue;
        (folder ? folders_ : files_).push_back(entry);
    }
    // The new-folder button is enabled from this point.
    createFolderButton_->setEnabled(true);
    tableView_->clear();
    // An empty folder leaves an 80 px blank list; the zero-state label shows only for read
    // failures.
    if (folders_.empty() && files_.empty()) {
        tableViewHeight_ = 80;
        tableView_->setFixedHeight(tableViewHeight_);
        return;
    }
    const QColor tint = theme_ ? toQColor(theme_->button) : palette().color(QPalette::ButtonText);
    const QColor textColor = theme_ ? toQColor(theme_->label) : palette().color(QPalette::Text);
    // Folders go in first, so rows 0 up to folders_.size() - 1 are always folders and files
    // follow; moveSelectionDown and selectHighlightedOption index folders_ by row on that basis.
    for (const auto &folder : folders_) {
        auto *item =
            new QListWidgetItem(symbolIcon(QStringLiteral("folder"), tint),
                                QString::fromStdString(folder.filename().string()), tableView_);
        item->setData(folderRole, true);
        item->setForeground(textColor);
    }
    // Each thumbnail request carries the generation of this listing, so one answering after the
    // folder changed is dropped.
    const unsigned generation = listingGeneration_;
    for (const auto &file : files_) {
        const QString name = QString::fromStdString(file.filename().string());
        auto *item = new QListWidgetItem(name, tableView_);
        // Files show where the result will sit among them, but cannot be chosen.
        item->setFlags(Qt::ItemIsEnabled);
        item->setForeground(textColor);
        // The item pointer is not kept; the callback finds its row again by number and checks the
        // name before setting the icon.
        const int row = tableView_->row(item);
        QPointer<SaveLocationViewController> self(this);
        thumbnailService_->thumbnail(file, [self, generation, row, name](ImageResult result) {
            if (!self || generation != self->listingGeneration_)
                return;
            QListWidgetItem *target = self->tableView_->item(row);
            // Only the row that still shows this entry takes the picture.
            if (!target || target->text() != name)
                return;
            // A failed thumbnail or a folder symbol leaves the row without an icon.
            target->setIcon(result && !result->isFolderSymbol()
                                ? QIcon(QPixmap::fromImage(toQImage(*result)))
                                : QIcon());
        });
    }
    // Only folder rows count, three at most: five folders at 34 px give 3 × 34 = 102 px.
    tableViewHeight_ = estimatedTableRowHeight() * std::min(static_cast<int>(folders_.size()), 3);
    tableView_->setFixedHeight(tableViewHeight_);
}

bool SaveLocationViewController::isFolderRow(const QListWidgetItem *item) const
{
    // Null items and file rows, which never get folderRole, read false.
    return item && item->data(folderRole).toBool();
}

std::optional<int> SaveLocationViewController::selectedRow() const
{
    const auto selected = tableView_->selectedItems();
    if (selected.isEmpty())
        return std::nullopt;
    // Single selection means at most one selected item; its row is returned.
    return tableView_->row(selected.front());
}

// MARK: - Moving between folders

void SaveLocationViewController::enterDirectory(const std::string &name)
{
    // From "Shots", entering "Night" gives "Shots/Night"; from the top level, "" + "/" + "Night"
    // trims to "Night"; a name that trims to nothing returns to the top level.
    currentDirectory_ = trimmingSlashes(currentDirectory_.value_or("") + "/" + name);
    if (currentDirectory_->empty())
        currentDirectory_.reset();
    // The save state and example follow the new folder at once while the listing runs;
    // selectedPath changes with the folder, so the same name may become savable.
    updateSaveState();
    loadCurrentDirectory();
    updateExampleLabel();
}

void SaveLocationViewController::goBackOneDirectory()
{
    // Nothing to do at the top level, where the Left command is not offered either.
    if (!currentDirectory_ || currentDirectory_->empty())
        return;
    // "Shots/Night" goes to "Shots", and "Shots" to nullopt, the top level.
    currentDirectory_ = parentDirectory(*currentDirectory_);
    updateSaveState();
    loadCurrentDirectory();
    updateExampleLabel();
}

void SaveLocationViewController::highlightRow(int row)
{
    tableView_->clearSelection();
    QListWidgetItem *item = tableView_->item(row);
    if (!item)
        return;
    item->setSelected(true);
    tableView_->setCurrentItem(item);
    // The first row is pinned to the top; any other row is centred so its neighbours stay visible.
    tableView_->scrollToItem(item, row == 0 ? QAbstractItemView::PositionAtTop
                                            : QAbstractItemView::PositionAtCenter);
    updateActions();
}

void SaveLocationViewController::moveSelectionUp()
{
    // Does nothing without a selection or on the first row.
    const auto row = selectedRow();
    if (!row || *row == 0)
        return;
    highlightRow(*row - 1);
}

void SaveLocationViewController::moveSelectionDown()
{
    const auto row = selectedRow();
    // With nothing selected, Down selects the first folder; otherwise it stops at the last folder
    // and never steps onto file rows.
    if (!row) {
        if (!folders_.empty())
            highlightRow(0);
        return;
    }
    if (*row + 1 < static_cast<int>(folders_.size()))
        highlightRow(*row + 1);
}

void SaveLocationViewController::selectHighlightedOption()
{
    const auto row = selectedRow();
    // Rows past the folders are files and are never entered.
    if (!row || *row >= static_cast<int>(folders_.size()))
        return;
    enterDirectory(folders_[*row].filename().string());
}

// MARK: - Actions

void SaveLocationViewController::cancel()
{
    // presentAsPopover closes the hosting window on this signal; nothing is handed to onSelect_.
    emit dismissRequested();
}

void SaveLocationViewController::saveAndExit()
{
    // Checked again because the button, the Return key and Ctrl+S all lead here.
    if (!canSave())
        return;
    // An empty onSelect_ is skipped and the screen still dismisses; the callback gets the path
    // inside Documents with no slash at either end.
    if (onSelect_)
        onSelect_(selectedPath());
    emit dismissRequested();
}

void SaveLocationViewController::focusPrefixField()
{
    prefixField_->setFocus(Qt::ShortcutFocusReason);
}

void SaveLocationViewController::createNewFolder()
{
    // Ctrl+N calls this directly, so the check keeps it as inert as the disabled button before a
    // listing has succeeded.
    if (!createFolderButton_->isEnabled())
        return;
    QPointer<SaveLocationViewController> self(this);
    // The prompt yields a name, createDirectory makes it in the current folder ("" at the top
    // level), then success enters the new folder and failure relists; the QPointer is checked at
    // each step because the screen may close in between.
    auto *prompt = new FolderNamePrompt(
        {LocalizedString::saveLocationCreateFolderAlert,
         LocalizedString::saveLocationCreateFolderAlertMessage,
         LocalizedString::saveLocationCreateFolderALertPlaceholder, LocalizedString::genericSave},
        themeManager_,
        [self](const std::string &name) {
            if (!self)
                return;
            self->fileWriter_->createDirectory(name, self->currentDirectory_.value_or(""),
                                               [self, name](FileResult result) {
                                                   if (!self)
                                                       return;
                                                   // The screen stays open either way: the
                                                   // photographer still has to save.
                                                   if (result)
                                                       self->enterDirectory(name);
                                                   else
                                                       self->loadCurrentDirectory();
                                               });
        },
        this);
    presentedPrompt_ = prompt;
    // When the prompt closes, focus goes back to the new-folder button.
    giveFocusBackOnClose(*prompt, *createFolderButton_);
    prompt->open();
}

std::vector<KeyCommand> SaveLocationViewController::allKeyCommands() const
{
    // The order here fixes the indexes keyCommands and updateActions use: 0 Escape, 1 Ctrl+L, 2
    // Ctrl+N, 3 Ctrl+S, 4 Left, 5 Up, 6 Down, 7 Right.
    auto *self = const_cast<SaveLocationViewController *>(this);
    return {
        makeKeyCommand(Qt::Key_Escape, Qt::NoModifier, LocalizedString::genericCancel,
                       [self] { self->cancel(); }),
        makeKeyCommand(Qt::Key_L, Qt::ControlModifier,
                       std::holds_alternative<Individual>(mode_)
                           ? LocalizedString::saveLocationKeyCommandFocusFilename
                           : LocalizedString::saveLocationKeyCommandFocusPrefix,
                       [self] { self->focusPrefixField(); }),
        makeKeyCommand(Qt::Key_N, Qt::ControlModifier,
                       LocalizedString::saveLocationKeyCommandNewFolder,
                       [self] { self->createNewFolder(); }),
        makeKeyCommand(Qt::Key_S, Qt::ControlModifier, LocalizedString::saveLocationKeyCommandSave,
                       [self] { self->saveAndExit(); }),
        makeKeyCommand(Qt::Key_Left, Qt::NoModifier, LocalizedString::saveLocationKeyCommandBackUp,
                       [self] { self->goBackOneDirectory(); }),
        makeKeyCommand(Qt::Key_Up, Qt::NoModifier, LocalizedString::saveLocationKeyCommandPrevious,
                       [self] { self->moveSelectionUp(); }),
        makeKeyCommand(Qt::Key_Down, Qt::NoModifier, LocalizedString::saveLocationKeyCommandNext,
                       [self] { self->moveSelectionDown(); }),
        makeKeyCommand(Qt::Key_Right, Qt::NoModifier, LocalizedString::saveLocationKeyCommandSelect,
                       [self] { self->selectHighlightedOption(); }),
    };
}

std::vector<KeyCommand> SaveLocationViewController::keyCommands() const
{
    const auto row = selectedRow();
    const int folderCount = static_cast<int>(folders_.size());
    // One flag per command in allKeyCommands, in the same order, so a new command needs a flag at
    // the same position; with the second of three folders selected, Up, Down and Right are all
    // offered.
    const bool offered[] = {
        true,
        true,
        createFolderButton_->isEnabled(),
        canSave(),
        currentDirectory_ && !currentDirectory_->empty(),
        row && *row > 0,
        (row && *row + 1 < folderCount) || (!row && folderCount > 0),
        row.has_value(),
    };
    const auto all = allKeyCommands();
    std::vector<KeyCommand> list;
    for (std::size_t i = 0; i < all.size(); ++i)
        if (offered[i])
            list.push_back(all[i]);
    return list;
}

void SaveLocationViewController::updateActions()
{
    // keyActions_[1] is the Ctrl+L action made from allKeyCommands in the constructor; its title
    // is reset so it always matches mode_.
    updateKeyCommandActions(keyActions_, keyCommands());
    // The focus command's title follows the mode.
    keyActions_[1]->setText(text(std::holds_alternative<Individual>(mode_)
                                     ? LocalizedString::saveLocationKeyCommandFocusFilename
                                     : LocalizedString::saveLocationKeyCommandFocusPrefix));
}

// MARK: - Theme and presentation

void SaveLocationViewController::apply(const Theme &theme)
{
    // A copy of the theme is kept so rows and the chevron made by later listings use its colours.
    theme_ = std::make_shared<const Theme>(theme);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, toQColor(theme.background));
    palette.setColor(QPalette::Base, toQColor(theme.background));
    palette.setColor(QPalette::WindowText, toQColor(theme.label));
    palette.setColor(QPalette::Text, toQColor(theme.label));
    palette.setColor(QPalette::ButtonText, toQColor(theme.button));
    palette.setColor(QPalette::Highlight, legibleSelection(theme));
    palette.setColor(QPalette::HighlightedText, toQColor(theme.label));
    setPalette(palette);
    // A disabled Save must look disabled: the label colour, dimmed, instead of the button's.
    QColor dimmed = toQColor(theme.label);
    // 35% opacity of the label colour.
    dimmed.setAlphaF(0.35f);
    for (auto *button : {currentPath_, createFolderButton_, saveButton_, cancelButton_}) {
        QPalette buttonPalette = button->palette();
        buttonPalette.setColor(QPalette::Active, QPalette::ButtonText, toQColor(theme.button));
        buttonPalette.setColor(QPalette::Inactive, QPalette::ButtonText, toQColor(theme.button));
        buttonPalette.setColor(QPalette::Disabled, QPalette::ButtonText, dimmed);
        button->setPalette(buttonPalette);
    }
    // The name field stands out from the background as a field.
    QPalette fieldPalette = prefixField_->palette();
    fieldPalette.setColor(QPalette::Base, toQColor(theme.cellColor));
    fieldPalette.setColor(QPalette::Text, toQColor(theme.label));
    prefixField_->setPalette(fieldPalette);
    createFolderButton_->setIcon(
        symbolIcon(QStringLiteral("folder.badge.plus"), toQColor(theme.button)));
    if (currentDirectory_)
        currentPath_->setIcon(symbolIcon(QStringLiteral("chevron.left"), toQColor(theme.button)));
    // Existing rows are recoloured in place; a folder row's symbol is redrawn, and file rows keep
    // their thumbnails.
    for (int row = 0; row < tableView_->count(); ++row) {
        QListWidgetItem *item = tableView_->item(row);
        item->setForeground(toQColor(theme.label));
        if (isFolderRow(item))
            item->setIcon(symbolIcon(QStringLiteral("folder"), toQColor(theme.button)));
    }
}

void SaveLocationViewController::presentAsPopover(
    std::shared_ptr<SaveLocationViewController> screen, QWidget &anchor)
{
    if (!screen)
        return;
    // A raw pointer is kept before the shared_ptr moves into the window, to connect
    // dismissRequested to the window's closing.
    const SaveLocationViewController *shown = screen.get();
    auto *window = new PresentedScreen(std::move(screen), *anchor.window());
    // Window modality blocks input to the anchor's window only, not to other windows.
    window->setWindowModality(Qt::WindowModal);
    window->closeOn(shown, &SaveLocationViewController::dismissRequested);
    window->resize(420, 360);
    // Beside the control that opened it, kept on the screen.
    QPoint at = anchor.mapToGlobal(QPoint(anchor.width(), 0));
    if (QScreen *display = anchor.screen()) {
        const QRect area = display->availableGeometry();
        // Keeps the 420 × 360 window inside the available area: with x from 0 to 1919 and the
        // anchor ending at 1700, x is clamped to 1499. std::max keeps the upper bound at or above
        // the lower one on an area narrower than the window, which std::clamp requires.
        at.setX(std::clamp(at.x(), area.left(), std::max(area.left(), area.right() - 420)));
        at.setY(std::clamp(at.y(), area.top(), std::max(area.top(), area.bottom() - 360)));
    }
    window->move(at);
    // When the window closes, focus returns to the anchor.
    giveFocusBackOnClose(*window, anchor);
    window->show();
}

} // namespace orbiscribe
