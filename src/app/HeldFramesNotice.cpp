// The status bar's notice of the frames an earlier run held.
#include "app/HeldFramesNotice.h"

#include "app/AppDelegate.h"
#include "foundation/LocalizedString.h"
#include "foundation/SaveFailureCause.h"
#include "library/FileWriterError.h"
#include "library/HeldFramesSaved.h"
#include "platform/storage/Paths.h"

#include <QLabel>
#include <QMainWindow>
#include <QPointer>
#include <QStatusBar>

namespace orbiscribe {

std::string heldFramesSavedMessage(const HeldFramesSaved &saved)
{
    std::string folders;
    for (const auto &folder : saved.folders)
        folders += (folders.empty() ? "" : ", ") + folder.string();
    std::string text;
    if (saved.saved == 1)
        text = formatted(LocalizedString::appHeldFramesSavedOne, {folders});
    else if (saved.saved > 1)
        text = formatted(LocalizedString::appHeldFramesSavedMany, {saved.saved, folders});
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
        // Named with why, never promised to the disk: nothing this run does would save them.
        const std::string cause = heldFrameGivenUpCause(saved.givenUpCause);
        text += saved.givenUp.size() == 1
                    ? formatted(LocalizedString::appHeldFramesGivenUpOne,
                                {cause, heldFramesDirectory().string()})
                    : formatted(LocalizedString::appHeldFramesGivenUp,
                                {saved.givenUp.size(), cause, heldFramesDirectory().string()});
    }
    return text;
}

std::string heldFrameGivenUpCause(std::error_code error)
{
    if (error == make_error_code(FileWriterError::urlOutsideOfDocuments))
        return localized(LocalizedString::appHeldFramesCauseOutsideDocuments);
    if (error == std::errc::file_exists)
        return saveFailureCause(error);
    return localized(LocalizedString::appHeldFramesCauseUnreadable);
}

std::string heldFramesSavedLogLine(const HeldFramesSaved &saved)
{
    std::string line = "Saved " + std::to_string(saved.saved) + " frame(s) an earlier run held";
    // A cause only beside the frames it holds back.
    if (saved.remaining > 0)
        line += "; " + std::to_string(saved.remaining) + " could not be saved yet and stay in " +
                heldFramesDirectory().string() +
                (saved.cause ? ": " + saved.cause.message() : std::string());
    if (!saved.givenUp.empty())
        line += "; " + std::to_string(saved.givenUp.size()) +
                " cannot be saved in this run and stay in " + heldFramesDirectory().string() +
                ": " + saved.givenUpCause.message();
    return line;
}

void showHeldFramesNotice(QMainWindow &window, AppDelegate &appDelegate)
{
    QPointer<QLabel> notice = new QLabel(&window);
    notice->setObjectName(QStringLiteral("heldFramesNotice"));
    notice->setWordWrap(true);
    notice->setTextInteractionFlags(Qt::TextSelectableByMouse);
    const auto total = appDelegate.recoverHeldFrames(
        [notice](std::size_t done, std::size_t count) {
            if (notice)
                notice->setText(QString::fromStdString(
                    formatted(LocalizedString::appHeldFramesSaving, {count, done})));
        },
        [notice](const HeldFramesSaved &saved) {
            if (notice)
                notice->setText(QString::fromStdString(heldFramesSavedMessage(saved)));
        });
    if (total == 0) {
        delete notice.data();
        return;
    }
    notice->setText(QString::fromStdString(
        formatted(LocalizedString::appHeldFramesSaving, {total, std::size_t{0}})));
    // The status bar is made now, in a window already shown: it shows only when told.
    window.statusBar()->addWidget(notice, 1);
    notice->show();
    window.statusBar()->show();
}

} // namespace orbiscribe
