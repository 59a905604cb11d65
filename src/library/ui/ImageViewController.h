// The screen that shows one exposure file, zoomable, with ways to open it elsewhere.
#pragma once

#include "foundation/ThemeSubscriber.h"
#include "foundation/ui/KeyCommand.h"

#include <QWidget>

#include <filesystem>
#include <functional>
#include <memory>
#include <vector>

class QAction;
class QLabel;
class QToolButton;
class QUrl;

namespace orbiscribe {

class ImageLoader;
class ImageView;
class SpinnerModal;
class ThemeManager;

/// Loads the file at every appearance and shows it fitted in an ImageView; until the first
/// answer a spinner covers the screen. A file that does not load shows "Unable to load image".
/// Once a picture is shown, "Open With" hands the file to the desktop's default program for it
/// and "Show in Folder" opens its folder (the desktop has no share sheet). Main thread only.
class ImageViewController final : public QWidget, public ThemeSubscriber
{
    Q_OBJECT

public:
    /// Opens a URL with the desktop (QDesktopServices::openUrl unless tests give another).
    using URLOpener = std::function<bool(const QUrl &)>;

    ImageViewController(std::filesystem::path imageURL, std::shared_ptr<ImageLoader> imageLoader,
                        ThemeManager &themeManager, URLOpener openURL = {},
                        QWidget *parent = nullptr);
    ~ImageViewController() override;

    const std::filesystem::path &imageURL() const { return imageURL_; }
    ImageView *imageView() const { return imageView_; }
    QLabel *errorLabel() const { return errorLabel_; }
    SpinnerModal *spinner() const { return spinner_; }
    /// The bar buttons: none until a picture is shown, then Open With and Show in Folder.
    std::vector<QAction *> rightBarButtonItems() const;

    /// Rebuilt on every call: Escape always, Ctrl+S while a picture is shown.
    std::vector<KeyCommand> keyCommands() const;
    /// Opens the file with the desktop's default program; nothing before a picture is shown.
    void share();
    /// Opens the file's folder; nothing before a picture is shown.
    void showInFolder();
    /// Pops the top screen of the navigation stack that shows this one (a stack never pops its
    /// first screen); closes the screen when it was presented as a window over another.
    void dismissSelf();

    /// Background = background; error text = label.
    void apply(const Theme &theme) override;

signals:
    /// A load answered (for screens and tests that follow the screen's state).
    void loadFinished();

protected:
    void showEvent(QShowEvent *event) override;

private:
    void load();
    void showPicture(const QImage &picture);
    void showError();
    void updateActions();

    std::filesystem::path imageURL_;
    std::shared_ptr<ImageLoader> imageLoader_;
    ThemeManager &themeManager_;
    URLOpener openURL_;
    ImageView *imageView_;
    QLabel *errorLabel_;
    SpinnerModal *spinner_;
    QWidget *barButtons_;
    QAction *openWithAction_;
    QAction *showInFolderAction_;
    std::vector<QAction *> keyActions_;
    /// Answers of earlier loads that arrive after a later one are dropped.
    unsigned loadGeneration_ = 0;
    bool pictureShown_ = false;
};

} // namespace orbiscribe
