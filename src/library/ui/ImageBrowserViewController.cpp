// The exposure browser: one folder of the Documents folder as a grid of folders and exposures.
#include "library/ui/ImageBrowserViewController.h"

#include "foundation/LocalizedString.h"
#include "foundation/Logger.h"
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
#include "library/FileManager.h"
#include "library/FileReader.h"
#include "library/FileWriter.h"
#include "library/ThumbnailService.h"
#include "library/ui/FolderNamePrompt.h"
#include "library/ui/QtImage.h"
#include "navigation/Router.h"
#include "navigation/ui/NavigationController.h"
#include "platform/dispatch/OperationQueue.h"
#include "platform/imaging/ImageIO.h"

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QDrag>
#include <QDragEnterEvent>
#include <QFile>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QMimeDatabase>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QShowEvent>
#include <QTemporaryDir>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <expected>
#include <utility>

namespace orbiscribe {

namespace {

namespace fs = std::filesystem;

// Points shared by the tile and layoutCells. Every tile is 150 wide, with its picture and name 8
// in from its edges. Each section is inset 16, and tiles stand 10 apart across and down.
constexpr int tileWidth = 150;
constexpr int tileMargin = 8;
constexpr int sectionInset = 16;
constexpr int tileSpacing = 10;
/// Marks a drag that started in a browser of this very program: its items move.
constexpr auto localDragFormat = "application/x-orbiscribe-exposures";

// Takes the last component only; a path ending in a separator yields an empty name.
QString fileName(const fs::path &path)
{
    return QString::fromStdString(path.filename().string());
}

/// The name as the tile shows it: long camera names ("m42_orion_000001_light.NEF") may break
/// after "_", "-" and "." as well as at spaces, so they wrap inside the tile.
QString tileText(const fs::path &path)
{
    // Example: "m42_orion.NEF" becomes "m42_" + zero-width space + "orion." + zero-width space +
    // "NEF". The marks are invisible but let word wrap break there. itemSize measures this same
    // text, so the tile heights match what the label shows.
    QString text;
    for (const QChar c : fileName(path)) {
        text += c;
        if (c == u'_' || c == u'-' || c == u'.')
            text += QChar(0x200B);
    }
    return text;
}

// The action drives the icon, tooltip and enabled state. NoFocus leaves the keyboard with the
// grid.
QToolButton *barButton(QAction *action, QWidget *parent)
{
    auto *button = new QToolButton(parent);
    button->setDefaultAction(action);
    button->setAutoRaise(true);
    button->setFocusPolicy(Qt::NoFocus);
    button->setIconSize(QSize(20, 20));
    return button;
}

// This process's id as decimal digits. A drop compares it with the drag's data, so only a drag
// from this very process counts as local and moves its items; a drag from another running copy
// copies them.
QByteArray processMarker()
{
    return QByteArray::number(static_cast<qlonglong>(::getpid()));
}

// The error's own message text, used in the failure lines of a drop.
QString reasonText(const std::error_code &error)
{
    return QString::fromStdString(error.message());
}

} // namespace

// MARK: - The tile

ImagePreviewCollectionViewCell::ImagePreviewCollectionViewCell(IndexPath indexPath,
                                                               std::filesystem::path url,
                                                               QWidget *parent)
    : QWidget(parent)
    , indexPath_(indexPath)
    , url_(std::move(url))
    , label_(new QLabel(this))
{
    // The name uses the body style, is centred and wraps inside the tile.
    label_->setFont(preferredFont(TextStyle::body));
    label_->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    label_->setWordWrap(true);
    label_->setText(tileText(url_));
    // The label lets mouse events through, so a press anywhere on the tile reaches the tile's own
    // handlers.
    label_->setAttribute(Qt::WA_TransparentForMouseEvents);
    // Screen readers get the plain file name, without the break marks.
    setAccessibleName(fileName(url_));
    setFocusPolicy(Qt::NoFocus);
    setCursor(Qt::PointingHandCursor);
    // Starts without a theme, so paintEvent falls back to the application palette until the
    // browser passes one.
    setTheme(nullptr);
}

void ImagePreviewCollectionViewCell::setImage(const QImage &image, bool folderSymbol)
{
    // With folderSymbol set, paintEvent draws the folder symbol instead of the image.
    image_ = image;
    folderSymbol_ = folderSymbol;
    update();
}

void ImagePreviewCollectionViewCell::setSelected(bool selected)
{
    selected_ = selected;
    // Screen readers hear "selected"; the repaint shows the selected background.
    setAccessibleDescription(selected ? QStringLiteral("selected") : QString());
    update();
}

void ImagePreviewCollectionViewCell::setTheme(std::shared_ptr<const Theme> theme)
{
    // paintEvent reads theme_ for the tile's background and outline.
    theme_ = std::move(theme);
    QPalette palette = label_->palette();
    palette.setColor(QPalette::WindowText,
                     theme ? toQColor(theme->label)
                           : QApplication::palette().color(QPalette::WindowText));
    label_->setPalette(palette);
    update();
}

void ImagePreviewCollectionViewCell::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // The label keeps the name's height at the bottom, 8 points in; the picture takes the
    // rest above it (the tile is the name's height + 108.5 points high).
    const int labelHeight = std::max(0, height() - 108);
    // Example: a tile 158 high gets a label 50 high whose top is at 100 (158 - 8 - 50).
    label_->setGeometry(tileMargin, height() - tileMargin - labelHeight, width() - 2 * tileMargin,
                        labelHeight);
}

QRect ImagePreviewCollectionViewCell::pictureRect() const
{
    // The space above the label less the top and bottom margins. With the label's top at 100, the
    // picture is 84 high starting 8 down, and as wide as the tile less 16.
    const int labelTop = height() - tileMargin - label_->height();
    return QRect(tileMargin, tileMargin, width() - 2 * tileMargin,
                 std::max(0, labelTop - 2 * tileMargin));
}

void ImagePreviewCollectionViewCell::paintEvent(QPaintEvent *)
{
    // The signal fires on each paint until loadThumbnail marks the tile. A tile's thumbnail is
    // therefore requested at its first paint, not when the tile is created.
    if (!thumbnailRequested_)
        emit firstShown(indexPath_);

    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Without a theme the background is AlternateBase, or Highlight when the tile is selected.
    QColor background = QApplication::palette().color(QPalette::AlternateBase);
    if (theme_)
        background = selected_ ? legibleSelection(*theme_) : toQColor(theme_->cellColor);
    else if (selected_)
        background = QApplication::palette().color(QPalette::Highlight);
    QPainterPath tile;
    tile.addRoundedRect(QRectF(rect()), 4, 4);
    painter.fillPath(tile, background);
    if (selected_ && theme_) {
        // A selected tile also gets an outline in the button colour, visible on dim screens.
        painter.setPen(QPen(toQColor(theme_->button), 2));
        painter.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 4, 4);
    }

    const QRect area = pictureRect();
    if (folderSymbol_) {
        const QColor tint = theme_ ? toQColor(theme_->button) : palette().color(QPalette::Text);
        // The symbol takes three quarters of the picture area's shorter side: a 134 by 84 area
        // gives a symbol 63 on a side, drawn centred.
        const int side = std::min(area.width(), area.height()) * 3 / 4;
        const QPixmap symbol = symbolPixmap(QStringLiteral("folder"), tint, side);
        const QSizeF symbolSize = symbol.deviceIndependentSize();
        painter.drawPixmap(QPointF(area.center().x() - symbolSize.width() / 2 + 0.5,
                                   area.center().y() - symbolSize.height() / 2 + 0.5),
                           symbol);
        // A folder tile never draws an image, even one that was set.
        return;
    }
    // Until a thumbnail arrives, the tile shows only its background and name.
    if (image_.isNull())
        return;
    // Fitted whole, never stretched: a star field keeps its proportions.
    QSizeF fitted = QSizeF(image_.size()).scaled(QSizeF(area.size()), Qt::KeepAspectRatio);
    // Example: a 6000 by 4000 image fitted into 134 by 84 becomes 126 by 84, centred with 4 to
    // spare on either side.
    QRectF target(QPointF(area.center().x() - fitted.width() / 2 + 0.5,
                          area.center().y() - fitted.height() / 2 + 0.5),
                  fitted);
    // Clips the image to the rounded corners of the fitted rectangle.
    QPainterPath clip;
    clip.addRoundedRect(target, 4, 4);
    painter.setClipPath(clip);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(target, image_);
}

void ImagePreviewCollectionViewCell::mousePressEvent(QMouseEvent *event)
{
    // Other buttons go to QWidget; a right click reaches contextMenuEvent.
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    // Recording the press arms both a click and a drag.
    pressPosition_ = event->position().toPoint();
    dragging_ = false;
}

void ImagePreviewCollectionViewCell::mouseMoveEvent(QMouseEvent *event)
{
    // Does nothing without an armed left press. A drag starts at most once per press.
    if (!pressPosition_ || dragging_)
        return;
    // Uses Manhattan distance: with a start distance of 10, moving 6 right and 5 down starts the
    // drag.
    if ((event->position().toPoint() - *pressPosition_).manhattanLength() <
        QApplication::startDragDistance())
        return;
    dragging_ = true;
    // Clearing the press means the release that ends a drag emits no click.
    pressPosition_.reset();
    emit dragStarted(indexPath_);
}

void ImagePreviewCollectionViewCell::mouseReleaseEvent(QMouseEvent *event)
{
    // A release without an armed press is ignored, whether it follows a drag or comes from another
    // button.
    if (event->button() != Qt::LeftButton || !pressPosition_)
        return;
    pressPosition_.reset();
    // Releasing outside the tile cancels the click.
    if (!rect().contains(event->position().toPoint()))
        return;
    // Holding Ctrl or Shift asks for multiple selection.
    const bool multiple = event->modifiers().testAnyFlags(Qt::ControlModifier | Qt::ShiftModifier);
    emit clicked(indexPath_, multiple);
}

void ImagePreviewCollectionViewCell::contextMenuEvent(QContextMenuEvent *event)
{
    // Passes the global position, as QMenu::popup expects it.
    emit contextMenuRequested(indexPath_, event->globalPos());
}

// MARK: - The browser

ImageBrowserViewController::ImageBrowserViewController(
    std::shared_ptr<ThumbnailService> thumbnailService, ThemeManager &themeManager,
    std::shared_ptr<FileReader> fileReader, std::shared_ptr<FileWriter> fileWriter,
    std::weak_ptr<Router> router, Logger &logger, std::shared_ptr<const FileManager> fileManager,
    std::shared_ptr<OperationQueue> workQueue, std::shared_ptr<OperationQueue> mainQueue,
    std::optional<std::filesystem::path> url, ScreenFactory imageDisplayer,
    ScreenFactory directoryDisplayer, QWidget *parent)
    : QWidget(parent)
    , thumbnailService_(std::move(thumbnailService))
    , themeManager_(themeManager)
    , fileReader_(std::move(fileReader))
    , fileWriter_(std::move(fileWriter))
    , router_(std::move(router))
    , logger_(logger)
    , fileManager_(std::move(fileManager))
    , workQueue_(std::move(workQueue))
    , mainQueue_(std::move(mainQueue))
    , url_(std::move(url))
    , imageDisplayer_(std::move(imageDisplayer))
    , directoryDisplayer_(std::move(directoryDisplayer))
    , barButtons_(new QWidget(this))
    , collectionView_(new QScrollArea(this))
    , content_(new QWidget)
    , zeroStateLabel_(new QLabel(this))
    , spinner_(new SpinnerModal(themeManager, this))
    , editAction_(new QAction(text(LocalizedString::imageBrowserKeyCommandEdit), this))
    , createFolderAction_(new QAction(this))
    , processAction_(new QAction(this))
{
    // The Documents folder itself has no url_ and shows the generic title; a subfolder shows its
    // own name.
    setWindowTitle(url_ ? fileName(*url_) : text(LocalizedString::imageBrowserTitle));
    setAutoFillBackground(true);
    setFocusPolicy(Qt::StrongFocus);
    // Drops anywhere on the browser reach dragEnterEvent, dragMoveEvent and dropEvent.
    setAcceptDrops(true);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(barButtons_);
    layout->addWidget(collectionView_, 1);

    collectionView_->setWidget(content_);
    // Not resizable: layoutCells sizes content_ itself, to the viewport's width and the height of
    // its rows.
    collectionView_->setWidgetResizable(false);
    collectionView_->setFrameShape(QFrame::NoFrame);
    // Rows wrap to the width, so there is never anything to scroll sideways.
    collectionView_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    collectionView_->setFocusPolicy(Qt::NoFocus);
    content_->setAutoFillBackground(false);
    // The viewport paints the background behind the tiles; apply gives it the theme's colour.
    collectionView_->viewport()->setAutoFillBackground(true);

    zeroStateLabel_->setFont(preferredFont(TextStyle::body));
    zeroStateLabel_->setAlignment(Qt::AlignCenter);
    zeroStateLabel_->setWordWrap(true);
    zeroStateLabel_->hide();
    fillSuperview(*zeroStateLabel_, Edge::top | Edge::bottom);
    centerInSuperview(*zeroStateLabel_);

    spinner_->configure(text(LocalizedString::imageBrowserSpinnerTitle), std::nullopt,
                        text(LocalizedString::imageBrowserSpinnerAccessibilityLabel));
    fillSuperview(*spinner_);
    // Hidden until loadFiles shows it above the grid.
    spinner_->setVisible(false);

    // createActions must run first, because updateBarButtons uses the buttons it creates.
    createActions();
    updateBarButtons();
    // Subscribing makes the manager call apply, which sets theme_ and recolours the tiles and
    // icons.
    themeManager_.subscribe(*this);
}

ImageBrowserViewController::~ImageBrowserViewController() = default;

void ImageBrowserViewController::createActions()
{
    createFolderAction_->setToolTip(
        text(LocalizedString::imageBrowserBarButtonsCreateFolderAccessibilityLabel));
    processAction_->setToolTip(
        text(LocalizedString::imageBrowserBarButtonsProcessAccessibilityLabel));
    // The bar's three actions call their slots directly. The key commands are separate actions,
    // created in the loop below.
    connect(editAction_, &QAction::triggered, this, &ImageBrowserViewController::toggleEditMode);
    connect(createFolderAction_, &QAction::triggered, this,
            &ImageBrowserViewController::createFolder);
    connect(processAction_, &QAction::triggered, this, &ImageBrowserViewController::processImages);

    auto *buttons = new QHBoxLayout(barButtons_);
    buttons->setContentsMargins(12, 2, 12, 2);
    buttons->setSpacing(4);
    buttons->addStretch(1);
    processButton_ = barButton(processAction_, barButtons_);
    processButton_->setAccessibleName(
        text(LocalizedString::imageBrowserBarButtonsProcessAccessibilityLabel));
    createFolderButton_ = barButton(createFolderAction_, barButtons_);
    createFolderButton_->setAccessibleName(
        text(LocalizedString::imageBrowserBarButtonsCreateFolderAccessibilityLabel));
    editButton_ = barButton(editAction_, barButtons_);
    editButton_->setToolButtonStyle(Qt::ToolButtonTextOnly);
    // Read from left to right; the first of the list is the outermost on the right.
    buttons->addWidget(processButton_);
    buttons->addWidget(createFolderButton_);
    buttons->addWidget(editButton_);

    // Every command has its action; updateActions enables those the state offers.
    for (const BrowserCommand command :
         {BrowserCommand::dismiss, BrowserCommand::createFolder, BrowserCommand::open,
          BrowserCommand::next, BrowserCommand::previous, BrowserCommand::selectNext,
          BrowserCommand::selectPrevious, BrowserCommand::edit, BrowserCommand::process})
        keyActions_.push_back(addKeyCommandAction(*this, keyCommandFor(command)));
}

KeyCommand ImageBrowserViewController::keyCommandFor(BrowserCommand command) const
{
    // The key lambdas call slots that change the browser, hence the non-const pointer. Right and
    // Left move the selection, and with Shift they extend it.
    auto *self = const_cast<ImageBrowserViewController *>(this);
    switch (command) {
    case BrowserCommand::dismiss:
        return makeKeyCommand(Qt::Key_Escape, Qt::NoModifier, LocalizedString::genericDismiss,
                              [self] { self->dismissSelf(); });
    case BrowserCommand::createFolder:
        return makeKeyCommand(Qt::Key_Plus, Qt::ControlModifier,
                              LocalizedString::imageBrowserKeyCommandCreateFolder,
                              [self] { self->createFolder(); });
    case BrowserCommand::open:
        return makeKeyCommand(Qt::Key_Return, Qt::NoModifier,
                              LocalizedString::imageBrowserKeyCommandOpen,
                              [self] { self->openSelectedItem(); });
    case BrowserCommand::next:
        return makeKeyCommand(Qt::Key_Right, Qt::NoModifier,
                              LocalizedString::imageBrowserKeyCommandNext,
                              [self] { self->moveToNext(); });
    case BrowserCommand::previous:
        return makeKeyCommand(Qt::Key_Left, Qt::NoModifier,
                              LocalizedString::imageBrowserKeyCommandPrevious,
                              [self] { self->moveToPrevious(); });
    case BrowserCommand::selectNext:
        return makeKeyCommand(Qt::Key_Right, Qt::ShiftModifier,
                              LocalizedString::imageBrowserKeyCommandSelectNext,
                              [self] { self->selectNext(); });
    case BrowserCommand::selectPrevious:
        return makeKeyCommand(Qt::Key_Left, Qt::ShiftModifier,
                              LocalizedString::imageBrowserKeyCommandSelectPrevious,
                              [self] { self->selectPrevious(); });
    case BrowserCommand::edit:
        return makeKeyCommand(Qt::Key_E, Qt::ControlModifier,
                              LocalizedString::imageBrowserKeyCommandEdit,
                              [self] { self->toggleEditMode(); });
    case BrowserCommand::process:
        return makeKeyCommand(Qt::Key_P, Qt::ControlModifier,
                              LocalizedString::imageBrowserKeyCommandProcess,
                              [self] { self->processImages(); });
    }
    // Every enumerator returns above, so the end is marked as never reached.
    std::unreachable();
}

std::vector<KeyCommand> ImageBrowserViewController::keyCommands() const
{
    std::vector<KeyCommand> list;
    // Builds only the commands that browser::commands offers for the current state, in its order.
    for (const BrowserCommand command : browser::commands(state()))
        list.push_back(keyCommandFor(command));
    return list;
}

void ImageBrowserViewController::updateActions()
{
    // Enables the key actions for the commands the current state offers. It runs after each change
    // of selection, editing or listing.
    updateKeyCommandActions(keyActions_, keyCommands());
}

BrowserState ImageBrowserViewController::state() const
{
    // A snapshot of counts, selection and flags. Every browser:: decision is computed from it, so
    // it must be taken after the change it is meant to reflect.
    BrowserState state;
    state.directoryCount = static_cast<int>(directories_.size());
    state.imageCount = static_cast<int>(images_.size());
    state.selection = selection_;
    state.mostRecentlySelectedIndexPath = mostRecent_;
    state.isSubfolder = url_.has_value();
    state.hasLoadedFilesAtLeastOnce = hasLoadedFilesAtLeastOnce_;
    state.hasVisibleTiles = !cells_.empty();
    state.isEditing = editing_;
    return state;
}

// MARK: - Appearance and listing

void ImageBrowserViewController::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Spontaneous shows, such as the window system restoring the window, list nothing; only shows
    // that Qt itself triggers list again.
    if (event->spontaneous())
        return;
    if (auto *navigation = navigationControllerOf(this))
        navigation->setPrefersLargeTitles(true);
    // Every appearance lists again, so a browser that comes back shows the folder as it is now.
    loadFiles(/*animated=*/false);
}

void ImageBrowserViewController::loadFiles(bool animated)
{
    // While a listing runs, the zero-state label is hidden and the spinner covers the grid. The
    // keyboard anchor is dropped as well.
    zeroStateLabel_->hide();
    spinner_->setVisible(true);
    spinner_->raise();
    mostRecent_.reset();
    updateActions();

    // Each call takes a new generation, and a result from an older one is dropped. Example: with
    // calls 3 and 4 both outstanding, result 3 arriving after call 4 began is ignored, and only
    // result 4 updates the grid.
    const unsigned generation = ++listingGeneration_;
    QPointer<ImageBrowserViewController> self(this);
    std::optional<std::string> path;
    if (url_)
        path = url_->string();
    fileReader_->contentsOfDirectory(path, [self, generation, animated](FileListResult result) {
        // Nothing happens either once the browser has been destroyed.
        if (!self || generation != self->listingGeneration_)
            return;
        self->hasLoadedFilesAtLeastOnce_ = true;
        self->spinner_->setVisible(false);
        // On failure the previous tiles stay in place, and the label states the reason above them.
        if (!result) {
            const std::string reason = result.error().message();
            self->logger_.error("Error reading contents of documents: " + reason);
            // Says what went wrong: an unreadable folder is not an empty one.
            self->zeroStateLabel_->setText(QString::fromStdString(
                formatted(LocalizedString::imageBrowserErrorsUnableToReadFolder, {reason})));
            self->zeroStateLabel_->show();
            self->zeroStateLabel_->raise();
            self->updateBarButtons();
        } else {
            self->listed(*result, animated);
        }
        // Emitted after a failure and after a success alike, once for each listing that was not
        // dropped.
        emit self->filesLoaded();
    });
}

void ImageBrowserViewController::listed(const std::vector<std::filesystem::path> &entries, bool)
{
    // An empty listing shows the zero state. loadFiles hides it before every listing, so it
    // reflects only the current one.
    if (entries.empty())
        showZeroState();
    std::vector<fs::path> directories;
    std::vector<fs::path> images;
    for (const auto &entry : entries) {
        std::error_code error;
        // is_directory follows links. An entry whose status cannot be read counts as an exposure,
        // and the error is discarded.
        if (fs::is_directory(entry, error))
            directories.push_back(entry);
        else
            images.push_back(entry);
    }
    // The grid changes only where the listing did; an unchanged folder keeps its selection.
    if (directories != directories_ || images != images_) {
        directories_ = std::move(directories);
        images_ = std::move(images);
        // A change of order also rebuilds the grid, and rebuilding clears the selection.
        rebuildCells();
    }
    updateBarButtons();
}

void ImageBrowserViewController::showZeroState()
{
    zeroStateLabel_->setText(text(LocalizedString::imageBrowserNoExposuresFoundTitle));
    zeroStateLabel_->show();
    zeroStateLabel_->raise();
}

void ImageBrowserViewController::rebuildCells()
{
    // With deleteLater the old tiles are freed from the event loop, not in the middle of this
    // call.
    for (auto *cell : cells_)
        cell->deleteLater();
    cells_.clear();
    // Index paths of the old tiles have no meaning in the new grid.
    selection_.clear();
    const auto add = [this](int section, const std::vector<fs::path> &urls) {
        for (int item = 0; item < static_cast<int>(urls.size()); ++item) {
            // The index path is {item, section}. Folders are added before exposures, and cellIndex
            // relies on that order.
            auto *cell = new ImagePreviewCollectionViewCell({item, section}, urls[item], content_);
            cell->setTheme(theme_);
            connect(cell, &ImagePreviewCollectionViewCell::clicked, this,
                    [this](IndexPath path, bool multiple) { clickItem(path, multiple); });
            connect(cell, &ImagePreviewCollectionViewCell::dragStarted, this,
                    &ImageBrowserViewController::startDrag);
            connect(cell, &ImagePreviewCollectionViewCell::contextMenuRequested, this,
                    [this](IndexPath path, QPoint at) {
                        if (QMenu *menu = makeContextMenu(path))
                            menu->popup(at);
                    });
            // A tile's thumbnail is requested when it is first painted.
            connect(cell, &ImagePreviewCollectionViewCell::firstShown, this,
                    [this, cell] { loadThumbnail(*cell); });
            cell->show();
            cells_.push_back(cell);
        }
    };
    add(directoriesSection, directories_);
    add(imagesSection, images_);
    layoutCells();
}

QSize ImageBrowserViewController::itemSize(IndexPath path) const
{
    const auto url = itemURL(path);
    // A path with no item gives an empty size.
    if (!url)
        return {};
    const QFontMetricsF metrics(preferredFont(TextStyle::body));
    const QRectF bounds = metrics.boundingRect(QRectF(0, 0, tileWidth - 2 * tileMargin, 1e6),
                                               Qt::TextWordWrap | Qt::AlignHCenter, tileText(*url));
    // The name is wrapped at the tile's inner width of 134 with no height limit. The tile is 150
    // wide and the text's height plus 108.5 high, rounded up; for example, a name 34.2 high gives
    // ceil(142.7) = 143.
    return QSize(tileWidth, static_cast<int>(std::ceil(bounds.height() + 100.5 + 8)));
}

void ImageBrowserViewController::layoutCells()
{
    // The content is at least one tile plus both insets wide, 182 points, even in a narrower
    // viewport.
    const int width = std::max(collectionView_->viewport()->width(), tileWidth + 2 * sectionInset);
    int y = 0;
    // Each section starts on a row of its own, inset by 16 points all round.
    for (const int section : {directoriesSection, imagesSection}) {
        const auto sectionCells = std::ranges::count_if(
            cells_, [section](auto *cell) { return cell->indexPath().section == section; });
        // An empty section takes no space at all, insets included.
        if (sectionCells == 0)
            continue;
        y += sectionInset;
        int x = sectionInset;
        int rowHeight = 0;
        for (auto *cell : cells_) {
            if (cell->indexPath().section != section)
                continue;
            const QSize size = itemSize(cell->indexPath());
            // Wraps before any tile that would cross the right inset, except the first tile of a
            // row. Example: at width 500 the first tile spans 16 to 166 and the second 176 to 326.
            // A third at 336 would end at 486, past 484, so it starts the next row.
            if (x > sectionInset && x + size.width() > width - sectionInset) {
                x = sectionInset;
                // The next row starts below the tallest tile of this row, plus the spacing.
                y += rowHeight + tileSpacing;
                rowHeight = 0;
            }
            cell->setGeometry(x, y, size.width(), size.height());
            x += size.width() + tileSpacing;
            rowHeight = std::max(rowHeight, size.height());
        }
        // Each section closes with its inset, so two sections stand 32 apart.
        y += rowHeight + sectionInset;
    }
    // At least the viewport's height, so the background fills the view behind a short grid.
    content_->resize(width, std::max(y, collectionView_->viewport()->height()));
}

void ImageBrowserViewController::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // Rows rewrap to the new width.
    layoutCells();
}

void ImageBrowserViewController::loadThumbnail(ImagePreviewCollectionViewCell &cell)
{
    // The flag is set before the request, so later paints ask for nothing. It is never cleared, so
    // a thumbnail that failed is not requested again.
    if (cell.thumbnailRequested())
        return;
    cell.setThumbnailRequested();
    QPointer<ImagePreviewCollectionViewCell> target(&cell);
    const fs::path requested = cell.url();
    // The tile is held through a QPointer and the URL at request time is kept, so the callback can
    // check both.
    thumbnailService_->thumbnail(requested, [target, requested](ImageResult result) {
        // A tile that has gone, or shows another item by now, keeps what it has.
        if (!target || target->url() != requested || !result)
            return;
        target->setImage(toQImage(*result), result->isFolderSymbol());
    });
}

// MARK: - Bar buttons

void ImageBrowserViewController::updateBarButtons()
{
    // The edit button appears only once the folder has items, create-folder always, and process
    // only while canProcessSelection holds.
    const bool hasEntries = !directories_.empty() || !images_.empty();
    const QColor tint = theme_ ? toQColor(theme_->button) : palette().color(QPalette::ButtonText);
    // The icons are redrawn in the theme's button colour on each call, so a theme change recolours
    // them.
    createFolderAction_->setIcon(symbolIcon(QStringLiteral("folder.badge.plus"), tint));
    processAction_->setIcon(symbolIcon(QStringLiteral("slider.horizontal.3"), tint));
    // The edit button reads Done while editing.
    editAction_->setText(text(editing_ ? LocalizedString::genericDone
                                       : LocalizedString::imageBrowserKeyCommandEdit));
    editButton_->setVisible(hasEntries);
    createFolderButton_->setVisible(true);
    processButton_->setVisible(canProcessSelection());
    // Ends by refreshing the key actions, so every caller updates those too.
    updateActions();
}

std::vector<QAction *> ImageBrowserViewController::rightBarButtonItems() const
{
    // Makes the same choice as the visible bar buttons, expressed as actions.
    std::vector<QAction *> items;
    if (!directories_.empty() || !images_.empty())
        items.push_back(editAction_);
    items.push_back(createFolderAction_);
    if (canProcessSelection())
        items.push_back(processAction_);
    return items;
}

bool ImageBrowserViewController::canProcessSelection() const
{
    return browser::canProcessSelection(state());
}

std::optional<IndexPath> ImageBrowserViewController::lastIndexPath() const
{
    return browser::lastIndexPath(state());
}

// MARK: - Selection

int ImageBrowserViewController::cellIndex(IndexPath path) const
{
    // Invalid paths give -1. Otherwise folders come first: with 3 folders, exposure 2 is tile 5.
    if (!browser::isValid(state(), path))
        return -1;
    return path.section == directoriesSection ? path.item
                                              : static_cast<int>(directories_.size()) + path.item;
}

ImagePreviewCollectionViewCell *ImageBrowserViewController::cell(IndexPath path) const
{
    const int index = cellIndex(path);
    // Also checked against the tile list, giving nullptr outside it.
    if (index < 0 || index >= static_cast<int>(cells_.size()))
        return nullptr;
    return cells_[index];
}

std::optional<std::filesystem::path> ImageBrowserViewController::itemURL(IndexPath path) const
{
    // Reads the two lists directly, without consulting browser::isValid.
    if (path.item < 0)
        return std::nullopt;
    if (path.section == directoriesSection && path.item < static_cast<int>(directories_.size()))
        return directories_[path.item];
    if (path.section == imagesSection && path.item < static_cast<int>(images_.size()))
        return images_[path.item];
    return std::nullopt;
}

void ImageBrowserViewController::select(IndexPath path)
{
    // Invalid paths and paths already selected change nothing. selection_ keeps the order in which
    // items were selected.
    if (!browser::isValid(state(), path) || std::ranges::count(selection_, path))
        return;
    selection_.push_back(path);
    if (auto *tile = cell(path))
        tile->setSelected(true);
}

void ImageBrowserViewController::deselect(IndexPath path)
{
    // Removes every equal entry; a path that is not selected is no error.
    std::erase(selection_, path);
    if (auto *tile = cell(path))
        tile->setSelected(false);
}

void ImageBrowserViewController::setEditing(bool editing)
{
    // Every call refreshes the bar and the key actions, even when the value does not change.
    editing_ = editing;
    updateBarButtons();
}

void ImageBrowserViewController::clickItem(IndexPath path, bool multiple)
{
    if (!browser::isValid(state(), path))
        return;
    // A click takes the keyboard focus, so the key commands apply to this browser.
    setFocus(Qt::MouseFocusReason);
    // Clicking a selected tile deselects it, whether or not editing is on.
    if (std::ranges::count(selection_, path)) {
        deselect(path);
        collectionViewDidDeselectItemAt(path);
        return;
    }
    // Only exposures start this gesture; Ctrl or Shift on a folder is handled as a plain click.
    if (multiple && shouldBeginMultipleSelectionInteractionAt(path)) {
        // The multiple-selection gesture: editing first, so the tile is added, not opened.
        if (!editing_)
            setEditing(true);
    }
    select(path);
    collectionViewDidSelectItemAt(path);
}

void ImageBrowserViewController::collectionViewDidSelectItemAt(IndexPath path)
{
    // Becomes the anchor for keyboard moves.
    mostRecent_ = path;
    const auto selected = selection_.size();
    // While editing, a click only adds to the selection and nothing opens. With two selected the
    // refresh goes through setEditing; with one, updateBarButtons refreshes the process button.
    if (editing_) {
        if (selected == 2)
            setEditing(true);
        else if (selected == 1)
            updateBarButtons();
        updateActions();
        return;
    }
    // Outside editing, a second selected item starts editing. A single one is deselected and
    // opened, so a plain click leaves nothing selected.
    if (selected == 2) {
        setEditing(true);
    } else if (selected == 1) {
        // A click opens the item and leaves nothing selected.
        deselect(path);
        openItem(path);
    }
    updateActions();
}

void ImageBrowserViewController::collectionViewDidDeselectItemAt(IndexPath)
{
    // When fewer than two remain, editing ends; a single remaining item stays selected.
    if (selection_.size() < 2)
        setEditing(false);
    updateActions();
}

bool ImageBrowserViewController::shouldBeginMultipleSelectionInteractionAt(IndexPath path) const
{
    // Folders never start multiple selection.
    return path.section == imagesSection && browser::isValid(state(), path);
}

void ImageBrowserViewController::openItem(IndexPath path)
{
    const auto url = itemURL(path);
    if (!url)
        return;
    // A folder opens as a new browser pushed onto the navigation stack, when both a stack and a
    // factory exist.
    if (path.section == directoriesSection) {
        if (auto *navigation = navigationControllerOf(this); navigation && directoryDisplayer_)
            navigation->pushViewController(directoryDisplayer_(*url));
        return;
    }
    // An exposure is shown by the router, if it still exists.
    if (auto router = router_.lock())
        router->showImage(*url);
}

void ImageBrowserViewController::processImages()
{
    // Does nothing unless canProcessSelection allows it for the current state.
    if (!canProcessSelection())
        return;
    std::vector<fs::path> urls;
    // Each selected path is read as an item of images_, in the order of selecting. The router
    // receives the resulting URLs.
    for (const IndexPath path : selection_)
        urls.push_back(images_[path.item]);
    if (auto router = router_.lock())
        router->showImageProcessor(urls);
}

// MARK: - Keyboard

void ImageBrowserViewController::applyMove(const std::optional<BrowserMove> &move)
{
    // None means the key has nothing to do. Otherwise the editing change, if any, is applied
    // before the selection changes.
    if (!move)
        return;
    // Keyboard selection is not a click: nothing opens.
    if (move->setEditing)
        setEditing(*move->setEditing);
    for (const IndexPath path : move->deselect)
        deselect(path);
    // Each newly selected tile is scrolled into view.
    for (const IndexPath path : move->select) {
        select(path);
        scrollToItem(path);
    }
    // The anchor changes only when the move names one.
    if (move->anchor)
        mostRecent_ = move->anchor;
    // Also refreshes the key actions, through updateBarButtons.
    updateBarButtons();
}

void ImageBrowserViewController::scrollToItem(IndexPath path)
{
    // A vertical margin of half the viewport keeps the tile away from the edge where the scroll
    // allows it.
    if (auto *tile = cell(path))
        collectionView_->ensureWidgetVisible(tile, 0, collectionView_->viewport()->height() / 2);
}

void ImageBrowserViewController::moveToNext()
{
    applyMove(browser::moveToNext(state()));
}

void ImageBrowserViewController::moveToPrevious()
{
    applyMove(browser::moveToPrevious(state()));
}

void ImageBrowserViewController::selectNext()
{
    applyMove(browser::selectNext(state()));
}

void ImageBrowserViewController::selectPrevious()
{
    applyMove(browser::selectPrevious(state()));
}

void ImageBrowserViewController::openSelectedItem()
{
    // Return opens an item only when exactly one is selected.
    if (selection_.size() == 1)
        openItem(selection_.front());
}

void ImageBrowserViewController::toggleEditMode()
{
    setEditing(!editing_);
}

void ImageBrowserViewController::dismissSelf()
{
    auto *navigation = navigationControllerOf(this);
    // Escape pops only while this browser is the top screen of its stack.
    if (navigation && navigation->topViewController() == this)
        navigation->popViewController();
}

// MARK: - Folders, deleting, the context menu

void ImageBrowserViewController::createFolder()
{
    // A QPointer guards both callbacks, since the browser may be gone when the name is confirmed
    // or the folder is made.
    QPointer<ImageBrowserViewController> self(this);
    auto *prompt = new FolderNamePrompt(
        {LocalizedString::imageBrowserCreateFolderTitle, std::nullopt,
         LocalizedString::imageBrowserCreateFolderPlaceholder,
         LocalizedString::imageBrowserCreateFolderAction},
        themeManager_,
        [self](const std::string &name) {
            if (!self)
                return;
            // An empty parent names the Documents folder itself; a subfolder passes its own path.
            const std::string parent = self->url_ ? self->url_->string() : std::string();
            self->fileWriter_->createDirectory(name, parent, [self, name](FileResult result) {
                if (!self)
                    return;
                if (!result)
                    self->showMessage(QString::fromStdString(
                        formatted(LocalizedString::imageBrowserErrorsCreateFolderFailed,
                                  {name, result.error().message()})));
                // Lists again after success and after failure alike, so the grid shows what is on
                // disk.
                self->loadFiles(/*animated=*/true);
            });
        },
        this);
    // Recorded in presentedPrompt_; the prompt deletes itself when closed.
    presentedPrompt_ = prompt;
    // The browser holds the keyboard for its items; it takes it back.
    giveFocusBackOnClose(*prompt, *this);
    // open() shows the prompt window-modally and returns at once.
    prompt->open();
}

void ImageBrowserViewController::deleteItem(IndexPath path)
{
    const auto url = itemURL(path);
    if (!url)
        return;
    const std::string name = url->filename().string();
    // An exposure is asked about at once, by name.
    if (path.section == imagesSection) {
        askToDelete(*url, QString::fromStdString(
                              formatted(LocalizedString::imageBrowserDeleteConfirmFile, {name})));
        return;
    }
    // A folder is looked into first, so the question says how much goes with it.
    QPointer<ImageBrowserViewController> self(this);
    // For a folder, its direct entries are counted first. A failed listing still asks, with zero
    // of each.
    fileReader_->contentsOfDirectory(url->string(), [self, url = *url,
                                                     name](FileListResult result) {
        if (!self)
            return;
        int folders = 0;
        int exposures = 0;
        if (result) {
            for (const auto &entry : *result) {
                std::error_code error;
                // An entry whose status cannot be read counts as an exposure. Nested items are not
                // counted.
                ++(fs::is_directory(entry, error) ? folders : exposures);
            }
        }
        self->askToDelete(
            url, QString::fromStdString(formatted(LocalizedString::imageBrowserDeleteConfirmFolder,
                                                  {name, exposures, folders})));
    });
}

void ImageBrowserViewController::askToDelete(const std::filesystem::path &item,
                                             const QString &question)
{
    // Freed when closed. The Delete button takes the destructive role.
    auto *alert = new QMessageBox(QMessageBox::Warning, text(LocalizedString::genericDelete),
                                  question, QMessageBox::NoButton, this);
    alert->setAttribute(Qt::WA_DeleteOnClose);
    QAbstractButton *remove =
        alert->addButton(text(LocalizedString::genericDelete), QMessageBox::DestructiveRole);
    // Cancel is the default button, so Return cancels.
    alert->setDefaultButton(
        alert->addButton(text(LocalizedString::genericCancel), QMessageBox::RejectRole));
    QPointer<ImageBrowserViewController> self(this);
    connect(alert, &QMessageBox::buttonClicked, this,
            [self, remove, item](QAbstractButton *clicked) {
                // Only the Delete button deletes; Cancel, Escape or closing the window does
                // nothing.
                if (!self || clicked != remove)
                    return;
                // On failure a message names the item and the reason. In either case the folder is
                // listed again.
                self->fileWriter_->delete_(item.string(), [self, item](FileResult result) {
                    if (!self)
                        return;
                    if (!result)
                        self->showMessage(QString::fromStdString(
                            formatted(LocalizedString::imageBrowserErrorsDeleteFailed,
                                      {item.filename().string(), result.error().message()})));
                    self->loadFiles(/*animated=*/true);
                });
            });
    presentedAlert_ = alert;
    giveFocusBackOnClose(*alert, *this);
    alert->open();
}

void ImageBrowserViewController::showMessage(const QString &message)
{
    // The browser's own title heads the message, and a single OK closes it.
    auto *alert =
        new QMessageBox(QMessageBox::Warning, windowTitle(), message, QMessageBox::Ok, this);
    alert->setAttribute(Qt::WA_DeleteOnClose);
    presentedAlert_ = alert;
    giveFocusBackOnClose(*alert, *this);
    alert->open();
}

Screen ImageBrowserViewController::previewScreen(IndexPath path) const
{
    const auto url = itemURL(path);
    if (!url)
        return nullptr;
    // Folders go through directoryDisplayer_ and exposures through imageDisplayer_. A bad path or
    // a missing factory gives nullptr.
    const ScreenFactory &factory =
        path.section == directoriesSection ? directoryDisplayer_ : imageDisplayer_;
    return factory ? factory(*url) : nullptr;
}

QMenu *ImageBrowserViewController::makeContextMenu(IndexPath path)
{
    const auto url = itemURL(path);
    // No menu is made for a path without an item.
    if (!url)
        return nullptr;
    auto *menu = new QMenu(this);
    // The menu frees itself on close and hands focus back to the browser.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    giveFocusBackOnClose(*menu, *this);
    menu->setTitle(fileName(*url));
    auto *title = menu->addSection(fileName(*url));
    Q_UNUSED(title)
    QPointer<ImageBrowserViewController> self(this);
    // Open shows the item in this column, pushed onto the browser's own stack.
    menu->addAction(text(LocalizedString::imageBrowserKeyCommandOpen), this, [self, path] {
        if (!self)
            return;
        Screen screen = self->previewScreen(path);
        // Unlike openItem, an exposure here is pushed as a screen from imageDisplayer_ rather than
        // shown by the router.
        if (auto *navigation = navigationControllerOf(self); navigation && screen)
            navigation->pushViewController(std::move(screen));
    });
    // The trash icon takes the theme's button colour, or else the palette's text colour.
    const QColor tint = theme_ ? toQColor(theme_->button) : palette().color(QPalette::Text);
    menu->addAction(symbolIcon(QStringLiteral("trash"), tint), text(LocalizedString::genericDelete),
                    this, [self, path] {
                        // Deleting still asks first, through deleteItem.
                        if (self)
                            self->deleteItem(path);
                    });
    return menu;
}

// MARK: - Drag and drop

std::unique_ptr<QMimeData> ImageBrowserViewController::makeDragData(IndexPath path) const
{
    // Folders are never dragged.
    if (path.section != imagesSection)
        return nullptr;
    const auto url = itemURL(path);
    if (!url)
        return nullptr;
    // A selected tile takes the other selected exposures along.
    std::vector<fs::path> files{*url};
    // An unselected tile drags alone. A selected tile leads, followed by the other selected
    // exposures in the order of selecting.
    if (std::ranges::count(selection_, path))
        for (const IndexPath other : selection_)
            if (other != path && other.section == imagesSection)
                if (const auto otherURL = itemURL(other))
                    files.push_back(*otherURL);
    QList<QUrl> urls;
    for (const auto &file : files)
        urls.push_back(QUrl::fromLocalFile(QString::fromStdString(file.string())));
    auto mimeData = std::make_unique<QMimeData>();
    mimeData->setUrls(urls);
    // The process marker travels with the drag, so a drop can tell that it came from this process.
    mimeData->setData(QString::fromLatin1(localDragFormat), processMarker());
    return mimeData;
}

void ImageBrowserViewController::startDrag(IndexPath path)
{
    auto mimeData = makeDragData(path);
    if (!mimeData)
        return;
    // Parented to the browser. exec runs the drag until the drop ends, offering copy or move with
    // copy as the default.
    auto *drag = new QDrag(this);
    drag->setMimeData(mimeData.release());
    // The drag image is the thumbnail fitted into 96 by 96, when the tile has one.
    if (auto *tile = cell(path); tile && !tile->image().isNull())
        drag->setPixmap(QPixmap::fromImage(
            tile->image().scaled(96, 96, Qt::KeepAspectRatio, Qt::SmoothTransformation)));
    // The result is not used: a move is carried out by the receiving browser's writer.
    drag->exec(Qt::CopyAction | Qt::MoveAction, Qt::CopyAction);
}

namespace {

/// One dropped item as the drop carried it: a file, image data without a file, or neither.
struct DroppedItem
{
    // The name used in failure messages.
    QString name;
    // Set only for a local file URL.
    std::optional<fs::path> file;
    /// Encoded image data and the extension its format is saved under.
    QByteArray data;
    QString extension;
    /// A picture without encoded data (a drop from a program that hands over pixels only).
    QImage image;
};

/// The extension of an image format carried as data, when the browser lists such files.
QString imageExtension(const QString &format)
{
    // Accepts only "image/" types. Example: "image/png" gives "png" when isImageFile accepts
    // "image.png"; a type the browser does not list gives an empty string.
    if (!format.startsWith(QStringLiteral("image/")))
        return {};
    const QString suffix = QMimeDatabase().mimeTypeForName(format).preferredSuffix();
    if (suffix.isEmpty() || !isImageFile(fs::path("image." + suffix.toStdString())))
        return {};
    return suffix;
}

bool looksLikeImage(const QUrl &url)
{
    // Judged by the URL's file name alone.
    return isImageFile(fs::path(url.fileName().toStdString()));
}

/// What a drop offers, read on the main thread, where the drop's data lives.
std::vector<DroppedItem> droppedItems(const QMimeData &data)
{
    std::vector<DroppedItem> items;
    // Local files are taken whatever their type, for fileDroppedItems to judge. A remote URL is
    // taken only when its name looks like an image, carrying neither file nor data, so it later
    // fails with unknownErrorCopyingImage.
    for (const QUrl &url : data.urls()) {
        if (url.isLocalFile())
            items.push_back({url.fileName(), fs::path(url.toLocalFile().toStdString()), {}, {}, {}});
        else if (looksLikeImage(url))
            items.push_back({url.fileName(), std::nullopt, {}, {}, {}});
    }
    // Any URL item wins, and the drop's other formats are then ignored.
    if (!items.empty())
        return items;
    // Image data without a file: the first format the browser can list, else the pixels.
    for (const QString &format : data.formats()) {
        // Formats are tried in the order the drop lists them, and only the first usable one is
        // taken.
        const QString extension = imageExtension(format);
        if (extension.isEmpty())
            continue;
        items.push_back({QStringLiteral("image.") + extension, std::nullopt, data.data(format),
                         extension, {}});
        return items;
    }
    // As a last resort, the pixels, to be saved as PNG.
    if (data.hasImage())
        items.push_back({QStringLiteral("image.png"), std::nullopt, {}, QStringLiteral("png"),
                         qvariant_cast<QImage>(data.imageData())});
    return items;
}

bool hasDroppableImages(const QMimeData &data)
{
    // Accepts when any item is data, a remote image or a local image file; a drop holding only
    // other local files is refused. The drop's data is read afresh on every drag move.
    return std::ranges::any_of(droppedItems(data), [](const DroppedItem &item) {
        return !item.file || isImageFile(*item.file);
    });
}

/// "image.png", else "image 2.png", "image 3.png", ...: a name not taken in `folder`.
fs::path freeName(const fs::path &folder, const QString &extension)
{
    const std::string suffix = "." + extension.toStdString();
    // An existence check that fails counts as a free name.
    std::error_code error;
    fs::path name = "image" + suffix;
    // Tries "image 2" through "image 9999". After that, "image 9999" is returned whether or not it
    // is taken.
    for (int number = 2; fs::exists(folder / name, error) && number < 10000; ++number)
        name = "image " + std::to_string(number) + suffix;
    return name;
}

/// Writes image data that came without a file into a private folder, under the name it will
/// keep, so that the writer files it as it files any other dropped file.
std::expected<fs::path, std::error_code> providedFile(const DroppedItem &item,
                                                      const QTemporaryDir &staging,
                                                      const fs::path &name)
{
    // A staging folder that could not be made answers io_error.
    if (!staging.isValid())
        return std::unexpected(std::make_error_code(std::errc::io_error));
    const fs::path file = fs::path(staging.path().toStdString()) / name;
    // Pixels are encoded as PNG; encoded data is written exactly as it came.
    if (!item.image.isNull()) {
        if (!item.image.save(QString::fromStdString(file.string()), "PNG"))
            return std::unexpected(std::make_error_code(std::errc::io_error));
        return file;
    }
    QFile out(QString::fromStdString(file.string()));
    // A short write or a failed flush answers io_error. The file goes away with its staging folder
    // when that is destroyed.
    if (!out.open(QIODevice::WriteOnly) || out.write(item.data) != item.data.size() ||
        !out.flush())
        return std::unexpected(std::make_error_code(std::errc::io_error));
    return file;
}

/// What a drop's file work came to: whether anything was filed, and what failed and why.
struct DropOutcome
{
    // Set once anything was attempted that may change the folder, so the browser lists again.
    bool acted = false;
    QStringList failures;
};

/// Files the items (on a worker thread): moves exposures of this program's own browsers,
/// copies anything else, saves image data under a free name.
DropOutcome fileDroppedItems(const std::vector<DroppedItem> &items, bool local,
                             FileWriter &writer, const std::optional<fs::path> &shown,
                             const std::optional<fs::path> &documents)
{
    // The folder as the writer reads it: relative to the real Documents folder.
    std::string folder;
    fs::path folderOnDisk;
    // Without a Documents folder, the writer gets "" and the equivalence check below compares
    // against an empty path.
    if (documents) {
        folderOnDisk = *documents;
        if (shown) {
            std::error_code error;
            // weakly_canonical resolves links, so a browser reached through one still yields a
            // path inside Documents. On error the shown path is used as it stands.
            const fs::path real = fs::weakly_canonical(*shown, error);
            const auto relative =
                ImageBrowserViewController::documentsRelativePath(error ? *shown : real,
                                                                  *documents);
            // A shown folder outside Documents leaves `folder` empty and folderOnDisk at Documents
            // itself.
            if (relative) {
                folder = *relative;
                folderOnDisk = *documents / *relative;
            }
        }
    }

    DropOutcome outcome;
    const auto fail = [&](const QString &name, const std::error_code &error) {
        outcome.failures.push_back(name + QStringLiteral(": ") + reasonText(error));
    };
    for (const DroppedItem &item : items) {
        // An item with nothing to file fails with the drop error, and nothing is filed.
        if (!item.file && item.data.isEmpty() && item.image.isNull()) {
            fail(item.name, DroppedItemError::unknownErrorCopyingImage);
            continue;
        }
        if (!item.file) {
            // The staging folder lives until the end of this iteration, so the copy reads the file
            // before it is removed.
            QTemporaryDir staging;
            // The free name is sought in the target folder, so the staged file already bears the
            // name it will keep there.
            const auto provided =
                providedFile(item, staging, freeName(folderOnDisk, item.extension));
            // Counts as acted even when the filing then fails.
            outcome.acted = true;
            if (!provided)
                fail(item.name, provided.error());
            else if (const auto copied = writer.copyIntoFolder(*provided, folder); !copied)
                fail(item.name, copied.error());
            continue;
        }
        const fs::path &source = *item.file;
        // A file the browser does not list is refused with invalid_argument.
        if (!isImageFile(source)) {
            fail(item.name, std::make_error_code(std::errc::invalid_argument));
            continue;
        }
        // Folders are compared by identity, not spelling. An error counts as a different folder,
        // so the item is filed.
        std::error_code error;
        // An exposure dropped on the folder it is already in stays where it is.
        if (local && fs::equivalent(source.parent_path(), folderOnDisk, error))
            continue;
        outcome.acted = true;
        // Items move only for drags from this process; everything else is copied, leaving the
        // source in place.
        if (local) {
            if (const auto moved = writer.moveIntoFolder(source, folder); !moved)
                fail(item.name, moved.error());
        } else if (const auto copied = writer.copyIntoFolder(source, folder); !copied) {
            fail(item.name, copied.error());
        }
    }
    return outcome;
}

class DroppedItemErrorCategory final : public std::error_category
{
public:
    const char *name() const noexcept override
    {
        // A fixed category name; message gives the same text for every value.
        return "com.orbiscribe.unknownErrorCopyingImage";
    }

    std::string message(int) const override
    {
        return "the dropped item gives neither a file nor image data";
    }
};

} // namespace

const std::error_category &droppedItemErrorCategory()
{
    // One category object for the whole program. error_category compares by address, so a second
    // object would not compare equal.
    static const DroppedItemErrorCategory category;
    return category;
}

std::error_code make_error_code(DroppedItemError error)
{
    // Pairs the enum's value with the single category above.
    return {static_cast<int>(error), droppedItemErrorCategory()};
}

void ImageBrowserViewController::dragEnterEvent(QDragEnterEvent *event)
{
    // Accepts with the action the source proposed.
    if (hasDroppableImages(*event->mimeData()))
        event->acceptProposedAction();
}

void ImageBrowserViewController::dragMoveEvent(QDragMoveEvent *event)
{
    // Checked again on every move over the browser.
    if (hasDroppableImages(*event->mimeData()))
        event->acceptProposedAction();
}

void ImageBrowserViewController::dropEvent(QDropEvent *event)
{
    // Read before performDrop, which makes the same local-or-not decision for the file work.
    const bool local =
        event->mimeData()->data(QString::fromLatin1(localDragFormat)) == processMarker();
    // When nothing is offered, the drop is left unaccepted.
    if (!performDrop(*event->mimeData()))
        return;
    // Reporting a move tells the source its items moved. performDrop has only queued the work, so
    // accepting says nothing of its success.
    event->setDropAction(local ? Qt::MoveAction : Qt::CopyAction);
    event->accept();
}

std::optional<std::string>
ImageBrowserViewController::documentsRelativePath(const std::filesystem::path &url,
                                                  const std::filesystem::path &documents)
{
    // Purely lexical; nothing is read from disk. Examples with Documents at "/d": "/d/a/b" gives
    // "a/b", "/d" gives "", and "/e" gives none.
    if (url.empty() || documents.empty())
        return std::nullopt;
    const fs::path relative =
        url.lexically_normal().lexically_relative(documents.lexically_normal());
    // An empty result, as when one path is absolute and the other relative, or a leading ".."
    // means the path is outside Documents.
    if (relative.empty() || *relative.begin() == "..")
        return std::nullopt;
    if (relative == ".")
        return std::string();
    std::string path = relative.generic_string();
    // Trailing separators are dropped.
    while (!path.empty() && path.back() == '/')
        path.pop_back();
    return path;
}

bool ImageBrowserViewController::performDrop(const QMimeData &dropped)
{
    std::vector<DroppedItem> items = droppedItems(dropped);
    // With nothing usable the answer is false, so the drop is not accepted.
    if (items.empty())
        return false;
    const bool local = dropped.data(QString::fromLatin1(localDragFormat)) == processMarker();

    // Copies of large files, a slow card or a network folder: none of it on the main thread.
    QPointer<ImageBrowserViewController> self(this);
    // The worker captures only copies and shared pointers, never the browser itself. self is used
    // only back on the main queue.
    workQueue_->addOperation([self, items = std::move(items), local, writer = fileWriter_,
                              shown = url_, fileManager = fileManager_, mainQueue = mainQueue_] {
        std::optional<fs::path> documents;
        // The Documents folder is looked up on the worker as well; without it, every item goes to
        // "" as its folder.
        if (const auto found = fileManager->documentsDirectory())
            documents = *found;
        DropOutcome outcome = fileDroppedItems(items, local, *writer, shown, documents);
        mainQueue->addOperation([self, outcome = std::move(outcome)] {
            if (!self)
                return;
            // Lists again whenever something may have changed or failed.
            if (outcome.acted || !outcome.failures.isEmpty())
                self->loadFiles(/*animated=*/true);
            // All failures go into one message, one line each.
            if (!outcome.failures.isEmpty())
                self->showMessage(QString::fromStdString(
                    formatted(LocalizedString::imageBrowserErrorsDropFailed,
                              {outcome.failures.join('\n').toStdString()})));
        });
    });
    // True once the work is queued, before any file has been touched.
    return true;
}

// MARK: - Theme

void ImageBrowserViewController::apply(const Theme &theme)
{
    // One shared copy, which every tile holds as well.
    theme_ = std::make_shared<const Theme>(theme);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, toQColor(theme.background));
    palette.setColor(QPalette::WindowText, toQColor(theme.label));
    palette.setColor(QPalette::ButtonText, toQColor(theme.button));
    setPalette(palette);
    // The viewport fills its own background, so it needs the colour too.
    QPalette gridPalette = collectionView_->viewport()->palette();
    gridPalette.setColor(QPalette::Window, toQColor(theme.background));
    collectionView_->viewport()->setPalette(gridPalette);
    // Each tile repaints with the new theme.
    for (auto *tile : cells_)
        tile->setTheme(theme_);
    // Redraws the bar icons in the new button colour.
    updateBarButtons();
}

} // namespace orbiscribe
