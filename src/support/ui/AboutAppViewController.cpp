// The page, then the footer, in a column that scrolls only vertically.
#include "support/ui/AboutAppViewController.h"

#include "foundation/LocalizedString.h"
#include "foundation/Theme.h"
#include "foundation/ThemeManager.h"
#include "foundation/ui/QtColor.h"
#include "foundation/ui/TextStyles.h"
#include "support/ui/detail/ScreenParts.h"

#include <QDateTime>
#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

namespace orbiscribe {

AboutAppViewController::AboutAppViewController(ThemeManager &themeManager, QString appVersion,
                                               QString buildNumber, DateOracle dateOracle,
                                               LinkOpener linkOpener, const QString &pagesFolder,
                                               QWidget *parent)
    : QWidget(parent)
    , themeManager_(themeManager)
    , appVersion_(std::move(appVersion))
    , buildNumber_(std::move(buildNumber))
    , dateOracle_(std::move(dateOracle))
    , openLink_(std::move(linkOpener))
    , scrollView_(nullptr)
    , container_(new QWidget)
    , content_(new QVBoxLayout(container_))
    , imageView_(new QLabel(container_))
    , contentLabel_(new QLabel(container_))
    , footerLabel_(new QLabel(container_))
{
    // The window title is the localized about title with the version filled in.
    setWindowTitle(QString::fromStdString(
        formatted(LocalizedString::aboutTitle, {appVersion_.toStdString()})));
    // The margins, spacing and trailing stretch keep the image, the page and the footer stacked at
    // the top of the column.
    content_->setContentsMargins(20, 20, 20, 20);
    content_->setSpacing(8);
    content_->addWidget(imageView_, 0, Qt::AlignLeft);
    content_->addWidget(contentLabel_);
    content_->addWidget(footerLabel_);
    content_->addStretch(1);
    imageView_->hide(); // it has no picture to show

    contentLabel_->setTextFormat(Qt::RichText);
    contentLabel_->setWordWrap(true);
    contentLabel_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    contentLabel_->setTextInteractionFlags(Qt::TextBrowserInteraction);
    // Qt does not open links itself; each activation goes through openLink, which filters by
    // scheme.
    contentLabel_->setOpenExternalLinks(false);
    // The page is rendered once here but put into the label only in apply, with the theme's link
    // color. The label stays empty until a theme is applied.
    page_ = renderedPage(QStringLiteral("about"), pagesFolder);
    connect(contentLabel_, &QLabel::linkActivated, this,
            [this](const QString &link) { openLink(QUrl(link)); });

    footerLabel_->setAlignment(Qt::AlignHCenter);
    footerLabel_->setWordWrap(true);
    footerLabel_->setFont(preferredFont(TextStyle::callout));
    footerLabel_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // The clock's time point becomes milliseconds since the epoch, then a local date. 0 ms is 1970
    // in UTC but 1969 in a zone west of UTC, so the footer year follows the user's zone.
    const auto now =
        std::chrono::duration_cast<std::chrono::milliseconds>(dateOracle_().time_since_epoch())
            .count();
    const int year = QDateTime::fromMSecsSinceEpoch(now).toLocalTime().date().year();
    footerLabel_->setText(QString::fromStdString(
        formatted(LocalizedString::aboutFooter,
                  {appVersion_.toStdString(), buildNumber_.toStdString(), std::to_string(year)})));

    scrollView_ = addScrollingColumn(*this, container_);
    // Subscribing comes last, so any apply it triggers finds every widget and the page ready.
    themeManager_.subscribe(*this);
}

bool AboutAppViewController::openLink(const QUrl &url)
{
    // A refused link is not opened, and the answer is false.
    if (!shouldInteractWith(url))
        return false;
    openLink_(url);
    return true;
}

void AboutAppViewController::apply(const Theme &theme)
{
    setBackgroundColor(*this, toQColor(theme.background));
    for (QLabel *label : {contentLabel_, footerLabel_})
        setTextColor(*label, toQColor(theme.label));
    // The link color is written into the HTML, so the text is set again on every theme change.
    contentLabel_->setText(withLinkColor(page_, toQColor(theme.button)));
}

} // namespace orbiscribe
