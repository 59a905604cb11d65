// The stacks and timelapses of a window that are not saved, for the questions asked before
// they would be thrown away.
#pragma once

#include <QString>

#include <vector>

class QWidget;

namespace orbiscribe {

/// What a screen under Editing (shown or kept) holds that is not saved.
struct UnsavedResult
{
    enum class Kind { stack, timelapse };
    Kind kind;
    /// One line: "A finished stack is not saved."
    QString line;
};

/// The unsaved stacks and timelapses among `window`'s screens, in the order Qt keeps them.
std::vector<UnsavedResult> unsavedResults(const QWidget &window);

/// Of which kinds the results are: stacks only (also for none), timelapses only, or both.
enum class UnsavedKinds { stacks, timelapses, both };
UnsavedKinds unsavedKinds(const std::vector<UnsavedResult> &results);

/// "Stack", "Timelapse" or, for both kinds, "Stack and the Timelapse": for titles such as
/// "Quit Without Saving the %1?".
QString unsavedResultsNoun(const std::vector<UnsavedResult> &results);

/// "Quitting throws away:" (or another `lead`), a line for each result, and `closing`; an empty
/// `closing` says where they are: under Editing, to be saved.
QString unsavedResultsText(const QString &lead, const std::vector<UnsavedResult> &results,
                           const QString &closing = {});

} // namespace orbiscribe
