// The page fills the screen with a margin of 16 around its text.
#include "support/ui/DocumentationViewController.h"

#include "foundation/LocalizedString.h"
#include "foundation/Theme.h"
#include "foundation/ThemeManager.h"
#include "foundation/ui/LocalizedText.h"
#include "foundation/ui/QtColor.h"
#include "support/ui/detail/ScreenParts.h"

#include <QScrollBar>
#include <QTextBrowser>
#include <QVBoxLayout>

namespace orbiscribe {

// Maps each page to its file name; a value outside the enum gives an empty name.
QString resourceName(Documentation documentation)
{
    switch (documentation) {
    case Documentation::useExternalCamera:
        return QStringLiteral("use_external_camera");
    }
    return {};
}

static LocalizedString title(Documentation documentation)
{
    switch (documentation) {
    case Documentation::useExternalCamera:
        return LocalizedString::documentationTitleUseExternalCamera;
    }
    // A value outside the enum falls back to the only title there is.
    return LocalizedString::documentationTitleUseExternalCamera;
}

DocumentationViewController::DocumentationViewController(Documentation documentation,
                                                         ThemeManager &themeManager,
                                                         LinkOpener linkOpener,
                                                         const QString &pagesFolder,
                                                         QWidget *parent)
    : QWidget(parent)
    , documentation_(documentation)
    , themeManager_(themeManager)
    , openLink_(std::move(linkOpener))
    , textView_(new QTextBrowser(this))
{
    setWindowTitle(text(title(documentation_)));
    // Auto-fill lets the background color set in apply paint the whole widget.
    setAutoFillBackground(true);
    auto *layout = new QVBoxLayout(this);
    // Zero layout margins let the text view fill the screen from edge to edge.
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(textView_);
    textView_->setFrameShape(QFrame::NoFrame);
    textView_->document()->setDocumentMargin(16);
    // QTextBrowser does not navigate by itself; every click comes to anchorClicked.
    textView_->setOpenLinks(false);
    textView_->setOpenExternalLinks(false);
    textView_->setReadOnly(true);
    connect(textView_, &QTextBrowser::anchorClicked, this, [this](const QUrl &url) {
        // A link with no scheme and a fragment, such as "#setup", jumps within the page. Anything
        // else, such as a mailto: link, goes through openLink and its scheme filter.
        if (url.scheme().isEmpty() && url.hasFragment())
            textView_->scrollToAnchor(url.fragment());
        else
            openLink(url);
    });
    // The page is rendered once; apply puts it into the view with the theme's link color.
    page_ = renderedPage(resourceName(documentation_), pagesFolder);
    themeManager_.subscribe(*this);
}

bool DocumentationViewController::openLink(const QUrl &url)
{
    if (!shouldInteractWith(url))
        return false;
    openLink_(url);
    return true;
}

void DocumentationViewController::apply(const Theme &theme)
{
    setBackgroundColor(*this, toQColor(theme.background));
    QPalette palette = textView_->palette();
    // Base is the color behind the text area, so it follows the theme background as well.
    palette.setColor(QPalette::Base, toQColor(theme.background));
    textView_->setPalette(palette);
    setTextColor(*textView_, toQColor(theme.label));
    // setHtml resets the scroll position; saving and restoring it keeps the reader's place across
    // a theme change.
    const int position = textView_->verticalScrollBar()->value();
    textView_->setHtml(withLinkColor(page_, toQColor(theme.button)));
    textView_->verticalScrollBar()->setValue(position);
}

} // namespace orbiscribe
