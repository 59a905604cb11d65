// Sizes come from the program's text styles at the moment a page is rendered.
#include "support/ui/MarkdownPage.h"

#include "foundation/ui/TextStyles.h"
#include "support/Markdown.h"

#include <QDesktopServices>
#include <QFile>
#include <QFontDatabase>
#include <QFontInfo>
#include <QStringDecoder>

namespace orbiscribe {

LinkOpener desktopLinkOpener()
{
    return [](const QUrl &url) { QDesktopServices::openUrl(url); };
}

// The scheme is compared in lowercase, so "HTTPS" passes, while "file" or an invalid URL is
// refused.
bool shouldInteractWith(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    return url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https") ||
                             scheme == QLatin1String("mailto"));
}

// Pixel sizes come from QFontInfo, which reports the font actually resolved rather than the size
// that was asked for. The subheadline is the callout style made demibold, and code uses the
// system's fixed-width font.
static MarkdownFonts pageFonts()
{
    const QFont body = preferredFont(TextStyle::body);
    const QFont headline = preferredFont(TextStyle::headline);
    QFont subheadline = preferredFont(TextStyle::callout);
    subheadline.setWeight(QFont::DemiBold);
    const QFont monospace = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    MarkdownFonts fonts;
    fonts.body = QFontInfo(body).pixelSize();
    fonts.headline = QFontInfo(headline).pixelSize();
    fonts.subheadline = QFontInfo(subheadline).pixelSize();
    fonts.bodyFamily = body.family().toStdString();
    fonts.headlineFamily = headline.family().toStdString();
    fonts.subheadlineFamily = subheadline.family().toStdString();
    fonts.monospaceFamily = monospace.family().toStdString();
    return fonts;
}

// Each failure, whether an unopenable file, bytes that are not valid UTF-8 or a conversion that
// yields nothing, ends in an empty string. The stateless decoder reports bad bytes through
// hasError once the whole file is decoded.
QString renderedPage(const QString &name, const QString &folder)
{
    QFile file(folder + QLatin1Char('/') + name + QStringLiteral(".md"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray bytes = file.readAll();
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = utf8.decode(bytes);
    if (utf8.hasError())
        return {};
    const auto html = markdownToHtml(text.toStdString());
    if (!html)
        return {};
    return QString::fromStdString(styledHtml(*html, markdownStyleSheet(pageFonts())));
}

QString withLinkColor(const QString &page, const QColor &linkColor)
{
    // An empty page stays empty, so a missing page does not become a bare style block.
    if (page.isEmpty())
        return page;
    return QStringLiteral("<style>a { color: %1; }</style>").arg(linkColor.name()) + page;
}

} // namespace orbiscribe
