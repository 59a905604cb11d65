// The stacks and timelapses of a window that are not saved.
#include "pipelines/ui/UnsavedResults.h"

#include "pipelines/ui/ImagesetProcessorViewController.h"
#include "pipelines/ui/TimelapseProcessorViewController.h"

#include <QObject>
#include <QStringList>

#include <algorithm>

namespace orbiscribe {

// Searches the window's descendants twice, stack screens first, so every unsaved stack comes
// before every unsaved timelapse; a stack's line depends on whether it holds a finished result or
// still waits at the sliders for its adjustments.
std::vector<UnsavedResult> unsavedResults(const QWidget &window)
{
    std::vector<UnsavedResult> unsaved;
    for (const auto *screen : window.findChildren<ImagesetProcessorViewController *>())
        if (screen->holdsUnsavedWork())
            unsaved.push_back(
                {UnsavedResult::Kind::stack,
                 screen->holdsFinishedResult()
                     ? QObject::tr("A finished stack is not saved.")
                     : QObject::tr("A stack waits at the sliders for its adjustments.")});
    // Each timelapse screen gets the same line, because holdsUnsavedWork there means only a
    // finished video still waiting to be moved.
    for (const auto *screen : window.findChildren<TimelapseProcessorViewController *>())
        if (screen->holdsUnsavedWork())
            unsaved.push_back(
                {UnsavedResult::Kind::timelapse, QObject::tr("A finished timelapse is not saved.")});
    return unsaved;
}

UnsavedKinds unsavedKinds(const std::vector<UnsavedResult> &results)
{
    const auto holds = [&](UnsavedResult::Kind kind) {
        return std::ranges::any_of(
            results, [kind](const UnsavedResult &result) { return result.kind == kind; });
    };
    // With no timelapse the answer is stacks, even for an empty list, so the stack kind is
    // searched for only when a timelapse is present.
    const bool timelapses = holds(UnsavedResult::Kind::timelapse);
    if (!timelapses)
        return UnsavedKinds::stacks;
    return holds(UnsavedResult::Kind::stack) ? UnsavedKinds::both : UnsavedKinds::timelapses;
}

QString unsavedResultsNoun(const std::vector<UnsavedResult> &results)
{
    switch (unsavedKinds(results)) {
    case UnsavedKinds::stacks:
        return QObject::tr("Stack");
    case UnsavedKinds::timelapses:
        return QObject::tr("Timelapse");
    case UnsavedKinds::both:
        return QObject::tr("Stack and the Timelapse");
    }
    // Reached only for a value outside the enum's three named kinds.
    return {};
}

QString unsavedResultsText(const QString &lead, const std::vector<UnsavedResult> &results,
                           const QString &closing)
{
    QStringList lines{lead};
    for (const UnsavedResult &result : results)
        lines << result.line;
    // A given closing replaces the line that says where the results wait under Editing.
    if (!closing.isEmpty()) {
        lines << closing;
        return lines.join(QLatin1Char('\n'));
    }
    // An empty results list falls into the stacks case and so ends with the stack line.
    switch (unsavedKinds(results)) {
    case UnsavedKinds::stacks:
        lines << QObject::tr("Under Editing, the stack is there to be saved.");
        break;
    case UnsavedKinds::timelapses:
        lines << QObject::tr("Under Editing, the timelapse is there to be saved.");
        break;
    case UnsavedKinds::both:
        lines << QObject::tr("Under Editing, they are there to be saved.");
        break;
    }
    return lines.join(QLatin1Char('\n'));
}

} // namespace orbiscribe
