// One documentation page, such as how to connect a camera.
#pragma once

#include "foundation/ThemeSubscriber.h"
#include "navigation/Documentation.h"
#include "support/ui/MarkdownPage.h"

#include <QWidget>

class QTextBrowser;

namespace orbiscribe {

class ThemeManager;

/// The resource of each page: "use_external_camera".
QString resourceName(Documentation documentation);

/// Renders its page when built; the text scrolls on its own. Links open only on the web or in
/// mail; a link within the page scrolls to its anchor. Main thread.
class DocumentationViewController final : public QWidget, public ThemeSubscriber
{
    Q_OBJECT

public:
    /// The manager is borrowed for the life of the screen.
    DocumentationViewController(Documentation documentation, ThemeManager &themeManager,
                                LinkOpener linkOpener = desktopLinkOpener(),
                                const QString &pagesFolder = QStringLiteral(":/docs"),
                                QWidget *parent = nullptr);

    Documentation documentation() const { return documentation_; }
    QTextBrowser *textView() const { return textView_; }

    /// Opens the link when its scheme is one a page may open; answers whether it did.
    bool openLink(const QUrl &url);

    void apply(const Theme &theme) override;

private:
    Documentation documentation_;
    ThemeManager &themeManager_;
    LinkOpener openLink_;
    QString page_;
    QTextBrowser *textView_;
};

} // namespace orbiscribe
