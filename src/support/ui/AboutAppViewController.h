// The about page: what the program is, its version, build and year.
#pragma once

#include "foundation/ThemeSubscriber.h"
#include "platform/dispatch/Clock.h"
#include "support/ui/MarkdownPage.h"

#include <QWidget>

class QLabel;
class QScrollArea;
class QVBoxLayout;

namespace orbiscribe {

class ThemeManager;

/// Renders the page "about" once, when built. Links open only on the web or in mail. Main
/// thread.
class AboutAppViewController final : public QWidget, public ThemeSubscriber
{
    Q_OBJECT

public:
    /// The manager is borrowed for the life of the screen. `pagesFolder` holds the page.
    AboutAppViewController(ThemeManager &themeManager, QString appVersion, QString buildNumber,
                           DateOracle dateOracle, LinkOpener linkOpener = desktopLinkOpener(),
                           const QString &pagesFolder = QStringLiteral(":/docs"),
                           QWidget *parent = nullptr);

    QLabel *imageView() const { return imageView_; }
    QLabel *contentLabel() const { return contentLabel_; }
    QLabel *footerLabel() const { return footerLabel_; }

    /// Opens the link when its scheme is one a page may open; answers whether it did.
    bool openLink(const QUrl &url);

    void apply(const Theme &theme) override;

private:
    ThemeManager &themeManager_;
    QString appVersion_;
    QString buildNumber_;
    DateOracle dateOracle_;
    LinkOpener openLink_;
    QString page_;
    QScrollArea *scrollView_;
    QWidget *container_;
    QVBoxLayout *content_;
    QLabel *imageView_;
    QLabel *contentLabel_;
    QLabel *footerLabel_;
};

} // namespace orbiscribe
