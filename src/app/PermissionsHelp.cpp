// A text browser over the Markdown page, in the theme's colours.
#include "app/PermissionsHelp.h"

#include "foundation/LocalizedString.h"
#include "foundation/ThemeManager.h"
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
    }
    window_->show();
    window_->raise();
    window_->activateWindow();
}

} // namespace orbiscribe
