// The screen that shows one exposure file, zoomable, with ways to open it elsewhere.
#include "library/ui/ImageViewController.h"

#include "foundation/LocalizedString.h"
#include "foundation/Theme.h"
#include "foundation/ThemeManager.h"
#include "foundation/ui/LayoutHelpers.h"
#include "foundation/ui/LocalizedText.h"
#include "foundation/ui/QtColor.h"
#include "foundation/ui/SpinnerModal.h"
#include "foundation/ui/TextStyles.h"
#include "library/ImageLoader.h"
#include "library/ui/ImageView.h"
#include "library/ui/QtImage.h"
#include "library/ui/ZoomingScrollView.h"
#include "navigation/ui/NavigationController.h"

#include <QAction>
#include <QDesktopServices>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QShowEvent>
#include <QToolButton>
#include <QUrl>

#include <utility>

namespace orbiscribe {

namespace {

// Builds a flat, text-only tool button that follows its action's text, enabled state and trigger;
// with NoFocus, a click on it does not take keyboard focus away from the screen.
QToolButton *barButton(QAction *action, QWidget *parent)
{
    auto *button = new QToolButton(parent);
    button->setDefaultAction(action);
    button->setToolButtonStyle(Qt::ToolButtonTextOnly);
    button->setAutoRaise(true);
    button->setFocusPolicy(Qt::NoFocus);
    return button;
}

} // namespace

// A null openURL falls back to QDesktopServices::openUrl, so openURL_ is always callable. Every
// child widget and action is parented to this screen, which deletes them with itself. Nothing is
// loaded here: the first load waits for showEvent.
ImageViewController::ImageViewController(std::filesystem::path imageURL,
                                         std::shared_ptr<ImageLoader> imageLoader,
                                         ThemeManager &themeManager, URLOpener openURL,
                                         QWidget *parent)
    : QWidget(parent)
    , imageURL_(std::move(imageURL))
    , imageLoader_(std::move(imageLoader))
    , themeManager_(themeManager)
    , openURL_(openURL ? std::move(openURL) : URLOpener(&QDesktopServices::openUrl))
    , imageView_(new ImageView(this))
    , errorLabel_(new QLabel(this))
    , spinner_(new SpinnerModal(themeManager, this))
    , barButtons_(new QWidget(this))
    , openWithAction_(new QAction(text(LocalizedString::imageViewActionOpenWith), this))
    , showInFolderAction_(new QAction(text(LocalizedString::imageViewActionShowInFolder), this))
{
    const QString fileName = QString::fromStdString(imageURL_.filename().string());
    setWindowTitle(fileName);
    setAutoFillBackground(true);

    fillSuperview(*imageView_);

    errorLabel_->setFont(preferredFont(TextStyle::body));
    errorLabel_->setAlignment(Qt::AlignCenter);
    errorLabel_->setWordWrap(true);
    errorLabel_->hide();
    // The label spans the full height and is centred horizontally, so wrapped error text sits in
    // the middle of the screen.
    fillSuperview(*errorLabel_, Edge::top | Edge::bottom);
    centerInSuperview(*errorLabel_);

    connect(openWithAction_, &QAction::triggered, this, &ImageViewController::share);
    connect(showInFolderAction_, &QAction::triggered, this, &ImageViewController::showInFolder);
    auto *buttons = new QHBoxLayout(barButtons_);
    buttons->setContentsMargins(4, 4, 4, 4);
    buttons->addWidget(barButton(showInFolderAction_, barButtons_));
    buttons->addWidget(barButton(openWithAction_, barButtons_));
    barButtons_->setAutoFillBackground(true);
    barButtons_->hide();
    // The bar floats 12 px in from the top and trailing edges above the image view instead of
    // taking room in a layout; showPicture raises it so it stays above the picture.
    pinToSuperview(*barButtons_, Edge::top, 12);
    pinToSuperview(*barButtons_, Edge::trailing, 12);

    spinner_->configure(QString::fromStdString(formatted(LocalizedString::imageViewSpinnerTitle,
                                                         {fileName.toStdString()})),
                        std::nullopt, text(LocalizedString::imageViewSpinnerAccessibilityLabel));
    fillSuperview(*spinner_);

    // These two actions are made once and kept in keyActions_; updateActions later passes them to
    // updateKeyCommandActions with the current keyCommands(), so Ctrl+S follows pictureShown_.
    keyActions_.push_back(addKeyCommandAction(*this, makeKeyCommand(Qt::Key_Escape, Qt::NoModifier,
                                                                    LocalizedString::genericDismiss,
                                                                    [this] { dismissSelf(); })));
    keyActions_.push_back(addKeyCommandAction(
        *this, makeKeyCommand(Qt::Key_S, Qt::ControlModifier,
                              LocalizedString::imageViewActionOpenWith, [this] { share(); })));
    // pictureShown_ is still false, so keyCommands() yields Escape alone.
    updateActions();

    // From here on, theme changes reach this screen through apply().
    themeManager_.subscribe(*this);
}

ImageViewController::~ImageViewController() = default;

// Empty while the spinner or the error shows, so a host bar never offers actions for a file that
// has not loaded.
std::vector<QAction *> ImageViewController::rightBarButtonItems() const
{
    if (!pictureShown_)
        return {};
    return {showInFolderAction_, openWithAction_};
}

std::vector<KeyCommand> ImageViewController::keyCommands() const
{
    // const_cast is needed because the closures call the non-const dismissSelf and share; they
    // capture this raw pointer, so the returned commands must not outlive the screen.
    auto *self = const_cast<ImageViewController *>(this);
    std::vector<KeyCommand> commands{makeKeyCommand(Qt::Key_Escape, Qt::NoModifier,
                                                    LocalizedString::genericDismiss,
                                                    [self] { self->dismissSelf(); })};
    if (pictureShown_)
        commands.push_back(makeKeyCommand(Qt::Key_S, Qt::ControlModifier,
                                          LocalizedString::imageViewActionOpenWith,
                                          [self] { self->share(); }));
    return commands;
}

void ImageViewController::share()
{
    if (!pictureShown_)
        return;
    // The result of the opener is ignored: a failed open leaves the screen as it was.
    openURL_(QUrl::fromLocalFile(QString::fromStdString(imageURL_.string())));
}

void ImageViewController::showInFolder()
{
    if (!pictureShown_)
        return;
    // parent_path of "/data/m31.png" is "/data", so the folder opens, not the file.
    openURL_(QUrl::fromLocalFile(QString::fromStdString(imageURL_.parent_path().string())));
}

void ImageViewController::dismissSelf()
{
    // Inside a navigation stack the stack does the removal, and the window branch below is
    // skipped.
    if (auto *navigation = navigationControllerOf(this)) {
        // Its widget goes later, once this key press has been handled.
        navigation->popViewController();
        return;
    }
    // Presented means shown as a window of its own over a presenter.
    if (!isWindow() || !parentWidget())
        return;
    // Reached only for a top-level window that has a parent; a child embedded in another widget,
    // or a window without a parent, stays open.
    close();
}

void ImageViewController::apply(const Theme &theme)
{
    // Each widget gets a copy of its own palette with only the themed roles changed, so every
    // other role keeps what it had.
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, toQColor(theme.background));
    setPalette(palette);

    QPalette labelPalette = errorLabel_->palette();
    labelPalette.setColor(QPalette::WindowText, toQColor(theme.label));
    errorLabel_->setPalette(labelPalette);

    // The tool buttons are children of barButtons_ and take its ButtonText colour unless they set
    // their own.
    QPalette barPalette = barButtons_->palette();
    barPalette.setColor(QPalette::Window, toQColor(theme.cellColor));
    barPalette.setColor(QPalette::ButtonText, toQColor(theme.button));
    barButtons_->setPalette(barPalette);
}

void ImageViewController::showEvent(QShowEvent *event)
{
    // Spontaneous show events come from the window system, such as restoring a minimized window,
    // and cause no reload; only shows the program itself causes do.
    QWidget::showEvent(event);
    // Every appearance reloads, so a file changed meanwhile is shown as it is now.
    if (!event->spontaneous())
        load();
}

void ImageViewController::load()
{
    // If the screen appears twice while the first read runs, loads 1 and 2 are both in flight;
    // only answer 2 matches loadGeneration_ and is applied.
    const unsigned generation = ++loadGeneration_;
    // The QPointer turns null if the screen is deleted before the loader answers, so the callback
    // never touches a destroyed widget.
    QPointer<ImageViewController> self(this);
    imageLoader_->loadImage(imageURL_, [self, generation](ImageResult result) {
        if (!self || generation != self->loadGeneration_)
            return;
        // The first answer hides the spinner for good.
        self->spinner_->setVisible(false);
        if (result)
            self->showPicture(toQImage(*result));
        else
            self->showError();
        // Emitted only for applied answers; dropped answers from earlier generations emit nothing.
        emit self->loadFinished();
    });
}

// Each answer replaces what the other kind left, so no stale error stays beside a new picture
// and no old picture beside a new error.
void ImageViewController::showPicture(const QImage &picture)
{
    errorLabel_->hide();
    imageView_->imageView()->setImage(picture);
    // The zoom scale is recomputed from each new picture, not kept from the previous one.
    imageView_->updateZoomScale(picture);
    pictureShown_ = true;
    barButtons_->show();
    barButtons_->raise();
    // pictureShown_ is set before updateActions so Ctrl+S is offered at once.
    updateActions();
}

void ImageViewController::showError()
{
    // An empty QImage clears any earlier picture; with pictureShown_ false, share and showInFolder
    // return early and Ctrl+S is withdrawn.
    imageView_->imageView()->setImage(QImage());
    pictureShown_ = false;
    barButtons_->hide();
    errorLabel_->setText(text(LocalizedString::imageViewErrorsUnableToLoad));
    errorLabel_->show();
    errorLabel_->raise();
    updateActions();
}

void ImageViewController::updateActions()
{
    updateKeyCommandActions(keyActions_, keyCommands());
}

} // namespace orbiscribe
