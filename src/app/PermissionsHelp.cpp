// A text browser over the Markdown page, in the theme's colours.
#include "app/PermissionsHelp.h"

#include "foundation/LocalizedString.h"
#include "foundation/ThemeManager.h"
#include "foundation/ui/FocusReturn.h"
#include "foundation/ui/LocalizedText.h"
#include "foundation/ui/ThemePalette.h"

#include <QApplication>
#include <QDialog>
#include <QFile>
#include <QTextBrowser>
#include <QVBoxLayout>

namespace orbiscribe {

PermissionsHelp::PermissionsHelp(std::shared_ptr<ThemeManager> themeManager)
    : themeManager_(std::move(themeManager))
{}

PermissionsHelp::~PermissionsHelp()
{
    delete window_.data();
}

QString PermissionsHelp::markdown()
{
    QFile file(QStringLiteral(":/docs/camera-permissions.md"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll());
}

void PermissionsHelp::openSettings()
{
    if (!window_) {
        // The no-camera screen's button, or the control the screen's key was pressed on.
        QWidget *opener = QApplication::focusWidget();
        window_ = new QDialog(QApplication::activeWindow());
        window_->setAttribute(Qt::WA_DeleteOnClose);
        window_->setWindowTitle(text(LocalizedString::loadingCamerasDeniedTitle));
        window_->setPalette(paletteFor(themeManager_->theme()));
        auto *page = new QTextBrowser(window_);
        page->setOpenExternalLinks(false);
        page->setMarkdown(markdown());
        auto *layout = new QVBoxLayout(window_);
        layout->addWidget(page);
        window_->resize(560, 520);
        // Closed, the page gives the keyboard back to where it was opened, or, where a camera
        // connected meanwhile, to the first control of the shooting screen that took the
        // no-camera screen's place: left with that screen, the keyboard would give the next
        // Return to its start of a series.
        if (opener)
            giveFocusBackOnClose(*window_, *opener);
    }
    window_->show();
    window_->raise();
    window_->activateWindow();
}

} // namespace orbiscribe
