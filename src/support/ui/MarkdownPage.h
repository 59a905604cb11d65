// The pages' shared parts: loading a bundled Markdown page, and which links may be opened.
#pragma once

#include <QColor>
#include <QString>
#include <QUrl>

#include <functional>

namespace orbiscribe {

/// Opens a link with the desktop's handler for its scheme.
using LinkOpener = std::function<void(const QUrl &)>;
LinkOpener desktopLinkOpener();

/// Only web pages and mail: a page never gets to start a program or open a local file.
bool shouldInteractWith(const QUrl &url);

/// The page as styled HTML, from `<folder>/<name>.md` (the program's own pages by default).
/// Empty when the page is missing, is not UTF-8 or cannot be converted; nothing is reported.
QString renderedPage(const QString &name, const QString &folder = QStringLiteral(":/docs"));

/// The page with its links drawn in `linkColor`. HTML import fixes a link's colour, so a new
/// colour means importing the page again.
QString withLinkColor(const QString &page, const QColor &linkColor);

} // namespace orbiscribe
