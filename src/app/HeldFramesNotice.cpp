// The status bar's notice of the frames an earlier run held.
#include "app/HeldFramesNotice.h"

#include "app/AppDelegate.h"
#include "foundation/LocalizedString.h"
#include "foundation/SaveFailureCause.h"
#include "library/DownloadFolderLeftovers.h"
#include "library/FileWriterError.h"
#include "library/HeldFrames.h"
#include "library/HeldFramesSaved.h"
#include "platform/storage/Paths.h"

#include <QLabel>
#include <QMainWindow>
#include <QPointer>
#include <QStatusBar>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

namespace orbiscribe {

namespace {

/// The frames a notice names for one cause; the rest are counted (the log names each).
constexpr std::size_t framesNamedPerCause = 5;

/// How a frame given up is named: where it was to go, else its held file.
std::string nameOf(const HeldFramesSaved::GivenUp &frame)
{
    // An empty `frame` means the held file never said where it belonged, so its held file's own
    // path names it instead.
    return (frame.frame.empty() ? frame.file : frame.frame).string();
}

/// `names`, up to a handful, and how many more.
std::string someOf(const std::vector<std::string> &names)
{
    // The loop stops at whichever comes first, the list's end or framesNamedPerCause. For example,
    // seven names give "a, b, c, d, e" and then the "more" text formatted with 2. Five or fewer
    // get no tail.
    std::string named;
    for (std::size_t index = 0; index < names.size() && index < framesNamedPerCause; ++index)
        named += (index == 0 ? "" : ", ") + names[index];
    if (names.size() > framesNamedPerCause)
        named += " " + formatted(LocalizedString::appHeldFramesGivenUpMore,
                                 {names.size() - framesNamedPerCause});
    return named;
}

/// Each frame given up, named with its own cause: those of one cause together, in the order
/// met.
std::string givenUpInWords(const std::vector<HeldFramesSaved::GivenUp> &givenUp)
{
    // A vector of pairs, not a map, keeps the causes in the order first met. Grouping is by the
    // cause's user-facing words, so different error codes that read the same, such as any two that
    // fall to "unreadable", share one group.
    std::vector<std::pair<std::string, std::vector<std::string>>> byCause;
    for (const auto &frame : givenUp) {
        const auto cause = heldFrameGivenUpCause(frame.cause);
        auto found = std::ranges::find(byCause, cause, &decltype(byCause)::value_type::first);
        // Insert at the end returns an iterator to the new pair, which the push_back below fills.
        if (found == byCause.end())
            found = byCause.insert(byCause.end(), {cause, {}});
        found->second.push_back(nameOf(frame));
    }
    std::string text;
    // Groups are joined by "; ". Each is formatted with its names, at most five plus a count, and
    // then its cause.
    for (const auto &[cause, names] : byCause)
        text += (text.empty() ? "" : "; ") +
                formatted(LocalizedString::appHeldFramesGivenUpFrames, someOf(names), cause);
    return text;
}

} // namespace

// Builds up to four parts in a fixed order: saved, found saved, remaining, given up. Each part is
// preceded by a space only when text already exists, so a HeldFramesSaved with all counts zero and
// nothing given up yields an empty string.
std::string heldFramesSavedMessage(const HeldFramesSaved &saved)
{
    // Folders are joined by ", ". They appear only in the saved sentences, so they go unmentioned
    // when nothing was saved now.
    std::string folders;
    for (const auto &folder : saved.folders)
        folders += (folders.empty() ? "" : ", ") + folder.string();
    std::string text;
    // A saved count of zero leaves text empty here; one and more than one choose singular and
    // plural wording.
    if (saved.saved == 1)
        text = formatted(LocalizedString::appHeldFramesSavedOne, {folders});
    else if (saved.saved > 1)
        text = formatted(LocalizedString::appHeldFramesSavedMany, {saved.saved, folders});
    // Saved by the earlier run, whose end came before it could let the frame's file go: not
    // saved now, and not said to be.
    if (saved.foundSaved > 0) {
        if (!text.empty())
            text += " ";
        text += saved.foundSaved == 1
                    ? localized(LocalizedString::appHeldFramesFoundSavedOne)
                    : formatted(LocalizedString::appHeldFramesFoundSaved, {saved.foundSaved});
    }
    if (saved.remaining > 0) {
        if (!text.empty())
            text += " ";
        // Why they wait says what would free them: a full disk, a folder that is gone.
        const std::string cause =
            saveFailureCause(saved.cause ? saved.cause : std::make_error_code(std::errc::io_error));
        text += saved.remaining == 1
                    ? formatted(LocalizedString::appHeldFramesRemainingOne,
                                {cause, heldFramesDirectory().string()})
                    : formatted(LocalizedString::appHeldFramesRemaining,
                                {saved.remaining, cause, heldFramesDirectory().string()});
    }
    if (!saved.givenUp.empty()) {
        if (!text.empty())
            text += " ";
        // Named with why, each its own, never promised to the disk: nothing this run does
        // would save them.
        const std::string frames = givenUpInWords(saved.givenUp);
        // Singular or plural follows the number of frames given up, not the number of distinct
        // causes among them.
        text += saved.givenUp.size() == 1
                    ? formatted(LocalizedString::appHeldFramesGivenUpOne,
                                {frames, heldFramesDirectory().string()})
                    : formatted(LocalizedString::appHeldFramesGivenUp,
                                {saved.givenUp.size(), frames, heldFramesDirectory().string()});
    }
    return text;
}

// Five outcomes. Two error codes get their own words. file_exists and filename_too_long reuse
// saveFailureCause's wording. Everything else, a zero error_code included, reads as unreadable.
std::string heldFrameGivenUpCause(std::error_code error)
{
    if (error == make_error_code(FileWriterError::urlOutsideOfDocuments))
        return localized(LocalizedString::appHeldFramesCauseOutsideDocuments);
    if (error == make_error_code(HeldFrameError::damaged))
        return localized(LocalizedString::appHeldFramesCauseDamaged);
    if (error == std::errc::file_exists || error == std::errc::filename_too_long)
        return saveFailureCause(error);
    return localized(LocalizedString::appHeldFramesCauseUnreadable);
}

std::string heldFramesSavedLogLine(const HeldFramesSaved &saved)
{
    // Unlike the message, the line always opens with the saved count, even when it is 0, and stays
    // in plain English rather than localized text.
    std::string line = "Saved " + std::to_string(saved.saved) + " frame(s) an earlier run held";
    if (saved.foundSaved > 0)
        line += "; " + std::to_string(saved.foundSaved) + " had been saved already";
    // A cause only beside the frames it holds back.
    if (saved.remaining > 0)
        line += "; " + std::to_string(saved.remaining) + " could not be saved yet and stay in " +
                heldFramesDirectory().string() +
                (saved.cause ? ": " + saved.cause.message() : std::string());
    if (!saved.givenUp.empty()) {
        line += "; " + std::to_string(saved.givenUp.size()) +
                " cannot be saved in this run and stay in " + heldFramesDirectory().string() +
                ":";
        // Each of them, however many.
        for (std::size_t index = 0; index < saved.givenUp.size(); ++index)
            line += (index == 0 ? " " : "; ") + nameOf(saved.givenUp[index]) + " (" +
                    saved.givenUp[index].cause.message() + ")";
    }
    return line;
}

std::string heldFramesLostMessage(const std::vector<std::filesystem::path> &lost)
{
    // Empty paths are frames whose file never said where it belonged; they are counted apart. For
    // example, {a, "", b} gives the plural sentence with 2 and "a, b", followed by the one-unnamed
    // sentence.
    std::vector<std::string> named;
    for (const auto &frame : lost)
        if (!frame.empty())
            named.push_back(frame.string());
    // `named` holds only entries taken from `lost`, so this difference is never negative.
    const std::size_t unnamed = lost.size() - named.size();
    std::string text;
    if (named.size() == 1)
        text = formatted(LocalizedString::appHeldFramesLostOne, {named.front()});
    else if (named.size() > 1)
        text = formatted(LocalizedString::appHeldFramesLost, {named.size(), someOf(named)});
    if (unnamed > 0)
        text += (text.empty() ? "" : " ") +
                (unnamed == 1 ? localized(LocalizedString::appHeldFramesLostUnnamedOne)
                              : formatted(LocalizedString::appHeldFramesLostUnnamed, {unnamed}));
    return text;
}

std::string heldFramesLostLogLine(const std::vector<std::filesystem::path> &lost)
{
    std::string line = "Lost " + std::to_string(lost.size()) +
                       " frame(s) an earlier run was keeping when it ended, cut off before they "
                       "were whole:";
    // Every entry is listed in order, named or not; an empty path gets fixed wording in place of a
    // name.
    for (std::size_t index = 0; index < lost.size(); ++index)
        line += (index == 0 ? " " : "; ") +
                (lost[index].empty() ? std::string("one cut off before it said where it belonged")
                                     : lost[index].string());
    return line;
}

std::vector<std::string> cutOffDownloadsLines(const StaleDownloads &downloads)
{
    // The unknown count is what remains of cutOff after the on-card and lost counts. min keeps the
    // subtraction from going below zero. For example, 5, 2 and 1 give 2, while 2, 2 and 1 give 0.
    const auto unknown = downloads.cutOff -
                         std::min(downloads.cutOff, downloads.cutOffOnCard + downloads.cutOffLost);
    std::vector<std::string> lines;
    // The lines come in a fixed order: on card, lost, unknown. A zero count yields no line, so all
    // zeros return an empty vector.
    for (const auto &[count, text] :
         {std::pair{downloads.cutOffOnCard, LocalizedString::appCutOffDownloadsOnCard},
          std::pair{downloads.cutOffLost, LocalizedString::appCutOffDownloadsLost},
          std::pair{unknown, LocalizedString::appCutOffDownloadsUnknown}})
        if (count > 0)
            lines.push_back(formatted(text, {count}));
    return lines;
}

std::vector<std::string> unnotedDownloadsLines(const StaleDownloads &downloads)
{
    using Fate = StaleDownloads::Unnoted::Fate;
    std::vector<std::string> lines;
    // One log line per unnoted file, in the order of downloads.unnoted, each naming the file and
    // what its Fate meant for it.
    for (const auto &[file, fate] : downloads.unnoted) {
        std::string what;
        switch (fate) {
        case Fate::held:
            what = "it is whole under a name of its own, so it is saved at the top of " +
                   documentsDirectory().string() +
                   " under that name, past every number there; the file itself stays where it is";
            break;
        case Fate::savedAlready:
            what = "the Documents folder or the frames held have the same file already; it stays "
                   "where it is";
            break;
        case Fate::empty:
            what = "it is empty, so there is nothing to save; it stays where it is";
            break;
        case Fate::notWhole:
            what = "it is a download not known to be whole, so it is not saved; it stays where "
                   "it is";
            break;
        case Fate::notAFile:
            what = "it is no file of this user's (a folder, a link or another's), so it is left "
                   "as it is";
            break;
        case Fate::noFrame:
            what = "it lies in the simulated camera's folder, which holds no frame; it stays "
                   "where it is";
            break;
        }
        lines.push_back("No note of the program's names " + file.string() +
                        ", which an interrupted run left in a camera download folder: " + what +
                        ".");
    }
    return lines;
}

void showHeldFramesNotice(QMainWindow &window, AppDelegate &appDelegate)
{
    // The window owns the label as its parent. The QPointer turns null if the label is destroyed,
    // and `show` checks it before every update.
    QPointer<QLabel> notice = new QLabel(&window);
    notice->setObjectName(QStringLiteral("heldFramesNotice"));
    notice->setWordWrap(true);
    notice->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // The frames lost first, said for as long as the notice stands.
    const auto show = [notice, lost = heldFramesLostMessage(appDelegate.heldFramesLost())](
                          const std::string &text) {
        if (notice)
            notice->setText(QString::fromStdString(
                lost.empty() || text.empty() ? lost + text : lost + " " + text));
    };
    // recoverHeldFrames is given a progress callback, reporting done of count, and a completion
    // callback. Its return is read as the total number of frames to save.
    const auto total = appDelegate.recoverHeldFrames(
        [show](std::size_t done, std::size_t count) {
            show(formatted(LocalizedString::appHeldFramesSaving, {count, done}));
        },
        [show](const HeldFramesSaved &saved) { show(heldFramesSavedMessage(saved)); });
    // With nothing to save and nothing lost, the label is never added to the status bar, so the
    // window shows no notice.
    if (total == 0 && appDelegate.heldFramesLost().empty()) {
        // Deleting through the QPointer nulls it, so any later `show` call does nothing.
        delete notice.data();
        return;
    }
    // With frames waiting, the first text is "saving" with 0 done of the total. With none, only
    // the lost message shows.
    show(total == 0 ? std::string()
                    : formatted(LocalizedString::appHeldFramesSaving, {total, std::size_t{0}}));
    // The status bar is made now, in a window already shown: it shows only when told.
    window.statusBar()->addWidget(notice, 1);
    notice->show();
    window.statusBar()->show();
}

} // namespace orbiscribe
