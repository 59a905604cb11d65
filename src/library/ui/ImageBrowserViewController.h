// The exposure browser: one folder of the Documents folder as a grid of folders and exposures.
#pragma once

#include "foundation/ThemeSubscriber.h"
#include "foundation/ui/KeyCommand.h"
#include "library/ui/FolderNamePrompt.h"
#include "library/BrowserNavigation.h"
#include "navigation/Screen.h"

#include <QMessageBox>
#include <QPointer>
#include <QWidget>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <type_traits>
#include <vector>

class QAction;
class QLabel;
class QMenu;
class QMimeData;
class QScrollArea;
class QToolButton;

namespace orbiscribe {

class FileManager;
class FileReader;
class FileWriter;
class ImagePreviewCollectionViewCell;
class Logger;
class OperationQueue;
class Router;
class SpinnerModal;
struct Theme;
class ThemeManager;
class ThumbnailService;

/// What a dropped item fails with when it gives neither a file nor image data (a link to a
/// picture elsewhere, say). Its category is named "com.orbiscribe.unknownErrorCopyingImage".
enum class DroppedItemError {
    unknownErrorCopyingImage = 314,
};
const std::error_category &droppedItemErrorCategory();
std::error_code make_error_code(DroppedItemError error);

/// Shows the folder's subfolders first, then its image files, each group in listing order, as
/// tiles with a thumbnail and the name. A click opens a tile (a folder in a browser pushed onto
/// the same navigation stack, an exposure through the router); a second selected tile, or a
/// Ctrl/Shift click on an exposure, enters editing mode, where a selection of exposures can be
/// processed. Lists the folder at every appearance. Main thread only.
class ImageBrowserViewController final : public QWidget, public ThemeSubscriber
{
    Q_OBJECT

public:
    enum class Section { directories, images };
    using ScreenFactory = std::function<Screen(const std::filesystem::path &)>;

    /// `url` absent: the Documents folder itself. The router is held weakly (it keeps the
    /// browser). `fileManager` knows the Documents folder that dropped items are filed under.
    /// A drop's file work runs on `workQueue`; its outcome comes back on `mainQueue`.
    ImageBrowserViewController(std::shared_ptr<ThumbnailService> thumbnailService,
                               ThemeManager &themeManager, std::shared_ptr<FileReader> fileReader,
                               std::shared_ptr<FileWriter> fileWriter, std::weak_ptr<Router> router,
                               Logger &logger, std::shared_ptr<const FileManager> fileManager,
                               std::shared_ptr<OperationQueue> workQueue,
                               std::shared_ptr<OperationQueue> mainQueue,
                               std::optional<std::filesystem::path> url,
                               ScreenFactory imageDisplayer, ScreenFactory directoryDisplayer,
                               QWidget *parent = nullptr);
    ~ImageBrowserViewController() override;

    const std::optional<std::filesystem::path> &url() const { return url_; }
    const std::vector<std::filesystem::path> &directories() const { return directories_; }
    const std::vector<std::filesystem::path> &images() const { return images_; }
    bool hasLoadedFilesAtLeastOnce() const { return hasLoadedFilesAtLeastOnce_; }
    std::optional<IndexPath> mostRecentlySelectedIndexPath() const { return mostRecent_; }
    QScrollArea *collectionView() const { return collectionView_; }
    QLabel *zeroStateLabel() const { return zeroStateLabel_; }
    SpinnerModal *spinner() const { return spinner_; }
    /// The tiles in grid order (folders, then exposures).
    const std::vector<ImagePreviewCollectionViewCell *> &cells() const { return cells_; }
    ImagePreviewCollectionViewCell *cell(IndexPath path) const;

    /// Selected tiles, in the order they were selected.
    const std::vector<IndexPath> &selectedIndexPaths() const { return selection_; }
    bool isEditing() const { return editing_; }
    void setEditing(bool editing);

    /// The bar's buttons, outermost right first: Edit (while the folder has entries), Create
    /// folder (always), Process (while the selection holds exposures only).
    std::vector<QAction *> rightBarButtonItems() const;
    /// Rebuilt on every call from the folder, the selection and the listing state.
    std::vector<KeyCommand> keyCommands() const;
    BrowserState state() const;

    /// Lists the folder again; the answer arrives on the main queue.
    void loadFiles(bool animated);
    void updateBarButtons();
    bool canProcessSelection() const;
    std::optional<IndexPath> lastIndexPath() const;
    /// A folder pushes its browser; an exposure goes to the router's image screen.
    void openItem(IndexPath path);
    void showZeroState();
    /// The tile's size: 150 points wide, the name's wrapped height + 108.5 high.
    QSize itemSize(IndexPath path) const;

    /// A click on a tile; with `multiple` (Ctrl or Shift) on an exposure, the click adds to or
    /// takes from the selection in editing mode instead of opening.
    void clickItem(IndexPath path, bool multiple = false);
    void collectionViewDidSelectItemAt(IndexPath path);
    void collectionViewDidDeselectItemAt(IndexPath path);
    bool shouldBeginMultipleSelectionInteractionAt(IndexPath path) const;

    // Actions of the buttons, the menu and the key commands.
    void createFolder();
    void processImages();
    void dismissSelf();
    void openSelectedItem();
    void moveToNext();
    void moveToPrevious();
    void selectNext();
    void selectPrevious();
    void toggleEditMode();
    /// Asks first, naming what goes; a failure is shown.
    void deleteItem(IndexPath path);
    /// The context menu of a tile: Open (in this column) and Delete; null beyond the lists.
    QMenu *makeContextMenu(IndexPath path);
    /// The screen the context menu's Open pushes: the viewer or the folder's browser.
    Screen previewScreen(IndexPath path) const;

    /// The drag of a tile (and the other selected exposures with it); null for a folder.
    std::unique_ptr<QMimeData> makeDragData(IndexPath path) const;
    /// Files the dropped images in this folder: exposures dragged from a browser of this program
    /// move here, files from elsewhere are copied, and image data dropped without a file is
    /// saved here under a free name ("image.png", "image 2.png", ...). The file work runs off the
    /// main thread; the folder is then listed once, and what failed is said (an item that gives
    /// neither a file nor image data fails with `DroppedItemError::unknownErrorCopyingImage`).
    /// Answers whether the drop had anything to file.
    bool performDrop(const QMimeData &dropped);
    /// The folder relative to the Documents folder `documents` ("" for the folder itself), or
    /// nothing when the path lies outside it.
    static std::optional<std::string> documentsRelativePath(const std::filesystem::path &url,
                                                            const std::filesystem::path &documents);

    /// The message or question shown last, while it is open.
    QMessageBox *presentedAlert() const { return presentedAlert_; }
    FolderNamePrompt *presentedPrompt() const { return presentedPrompt_; }

    /// Background = background; tiles take the cell, selected and label colours.
    void apply(const Theme &theme) override;

signals:
    /// A listing answered (for screens and tests that follow the screen's state).
    void filesLoaded();

protected:
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    void createActions();
    KeyCommand keyCommandFor(BrowserCommand command) const;
    void updateActions();
    void listed(const std::vector<std::filesystem::path> &entries, bool animated);
    void rebuildCells();
    void layoutCells();
    void applyMove(const std::optional<BrowserMove> &move);
    void select(IndexPath path);
    void deselect(IndexPath path);
    void scrollToItem(IndexPath path);
    void loadThumbnail(ImagePreviewCollectionViewCell &cell);
    void startDrag(IndexPath path);
    void showMessage(const QString &message);
    void askToDelete(const std::filesystem::path &item, const QString &question);
    std::optional<std::filesystem::path> itemURL(IndexPath path) const;
    int cellIndex(IndexPath path) const;

    std::shared_ptr<ThumbnailService> thumbnailService_;
    ThemeManager &themeManager_;
    std::shared_ptr<FileReader> fileReader_;
    std::shared_ptr<FileWriter> fileWriter_;
    std::weak_ptr<Router> router_;
    Logger &logger_;
    std::shared_ptr<const FileManager> fileManager_;
    std::shared_ptr<OperationQueue> workQueue_;
    std::shared_ptr<OperationQueue> mainQueue_;
    std::optional<std::filesystem::path> url_;
    ScreenFactory imageDisplayer_;
    ScreenFactory directoryDisplayer_;

    QWidget *barButtons_;
    QScrollArea *collectionView_;
    QWidget *content_;
    QLabel *zeroStateLabel_;
    SpinnerModal *spinner_;
    QAction *editAction_;
    QAction *createFolderAction_;
    QAction *processAction_;
    QToolButton *editButton_;
    QToolButton *createFolderButton_;
    QToolButton *processButton_;
    std::vector<QAction *> keyActions_;
    QPointer<QMessageBox> presentedAlert_;
    QPointer<FolderNamePrompt> presentedPrompt_;

    std::vector<ImagePreviewCollectionViewCell *> cells_;
    std::vector<IndexPath> selection_;
    std::optional<IndexPath> mostRecent_;
    std::vector<std::filesystem::path> directories_;
    std::vector<std::filesystem::path> images_;
    /// The theme last applied; none before the first.
    std::shared_ptr<const Theme> theme_;
    bool editing_ = false;
    bool hasLoadedFilesAtLeastOnce_ = false;
    /// Answers of earlier listings that arrive after a later request are dropped.
    unsigned listingGeneration_ = 0;
};

/// One tile: the thumbnail above the name. Reports clicks, drags and its context menu to the
/// browser that made it.
class ImagePreviewCollectionViewCell final : public QWidget
{
    Q_OBJECT

public:
    ImagePreviewCollectionViewCell(IndexPath indexPath, std::filesystem::path url,
                                   QWidget *parent = nullptr);

    IndexPath indexPath() const { return indexPath_; }
    const std::filesystem::path &url() const { return url_; }
    QLabel *label() const { return label_; }
    /// The picture shown; null until a thumbnail arrived.
    const QImage &image() const { return image_; }
    bool showsFolderSymbol() const { return folderSymbol_; }
    bool isSelected() const { return selected_; }
    bool thumbnailRequested() const { return thumbnailRequested_; }

    void setImage(const QImage &image, bool folderSymbol);
    void setSelected(bool selected);
    void setThumbnailRequested() { thumbnailRequested_ = true; }
    void setTheme(std::shared_ptr<const Theme> theme);

signals:
    void clicked(IndexPath path, bool multiple);
    void dragStarted(IndexPath path);
    void contextMenuRequested(IndexPath path, QPoint globalPosition);
    /// Painted for the first time: the moment to ask for the thumbnail.
    void firstShown(IndexPath path);

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;

private:
    QRect pictureRect() const;

    IndexPath indexPath_;
    std::filesystem::path url_;
    QLabel *label_;
    QImage image_;
    std::shared_ptr<const Theme> theme_;
    std::optional<QPoint> pressPosition_;
    bool folderSymbol_ = false;
    bool selected_ = false;
    bool thumbnailRequested_ = false;
    bool dragging_ = false;
};

} // namespace orbiscribe

template <> struct std::is_error_code_enum<orbiscribe::DroppedItemError> : std::true_type
{};
