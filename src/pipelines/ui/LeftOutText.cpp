// What the result screens say of the frames a run left out, and of a run that made nothing.
#include "pipelines/ui/LeftOutText.h"

#include "foundation/LocalizedString.h"
#include "foundation/ui/LocalizedText.h"

#include <QLocale>
#include <QObject>
#include <QStringList>

#include <algorithm>

namespace orbiscribe {

QString leftOutText(const std::vector<LeftOutExposure> &leftOut, std::size_t chosen)
{
    if (leftOut.empty())
        return {};
    QStringList lines;
    lines << QObject::tr("Left out %1 of %2 exposures:")
                 .arg(QLocale().toString(qulonglong(leftOut.size())),
                      QLocale().toString(qulonglong(chosen)));
    for (const LeftOutExposure &exposure : leftOut) {
        QString why;
        switch (exposure.reason) {
        case LeftOutReason::notAligned:
            why = QObject::tr("cannot be aligned with the others");
            break;
        case LeftOutReason::tooLarge:
            why = QObject::tr("too large to load");
            break;
        case LeftOutReason::unreadable:
            why = QObject::tr("unreadable");
            break;
        }
        lines << QStringLiteral("%1: %2").arg(
            QString::fromStdString(exposure.file.filename().string()), why);
    }
    return lines.join(QLatin1Char('\n'));
}

QString nothingMadeText(const std::optional<ProcessedExposures> &exposures, std::size_t chosen,
                        ImageAnalyzerError error)
{
    const QString unable = text(LocalizedString::imageAnalyzerError);
    // Without an account of the frames (a run that failed before reading any, or after its
    // frames were made, writing), only the general words.
    if (!exposures)
        return unable;
    const auto unreadable = std::size_t(
        std::ranges::count_if(exposures->leftOut, [](const LeftOutExposure &exposure) {
            return exposure.reason != LeftOutReason::notAligned;
        }));
    const std::size_t readable = chosen > unreadable ? chosen - unreadable : 0;
    if (readable < 2)
        return QObject::tr("%1: at least two exposures that can be read are needed, and %2 of "
                           "the %3 chosen can be.")
            .arg(unable, QLocale().toString(qulonglong(readable)),
                 QLocale().toString(qulonglong(chosen)));
    if (error == ImageAnalyzerError::imageDoesntMatch || exposures->leftOut.size() == chosen)
        return QObject::tr("%1: no two of the exposures can be aligned with each other.")
            .arg(unable);
    return unable;
}

} // namespace orbiscribe
