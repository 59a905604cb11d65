// What the user is told of the frames not saved yet.
#include "shooting/UnsavedFrames.h"

#include "foundation/LocalizedString.h"

#include <vector>

namespace orbiscribe {

namespace {

/// Where the frames wait, as one sentence: in one place, or "They wait: …" by place.
std::string whereTheyWait(const UnsavedFrames &frames)
{
    // This is only called with count above zero. A single frame picks the singular sentence in
    // each case.
    const auto count = frames.count();
    const bool one = count == 1;
    // When every waiting frame is in one place, one sentence names that place.
    if (frames.onCard == count)
        return localized(one ? LocalizedString::cameraControlUnsavedFramesOnCardOne
                             : LocalizedString::cameraControlUnsavedFramesOnCardMany);
    // inFiles() is held minus inMemoryOnly. With held 3 and inMemoryOnly 0 and no frame on the
    // card, all 3 are in files, and the folder is named.
    if (frames.inFiles() == count)
        return formatted(one ? LocalizedString::cameraControlUnsavedFramesHeldOne
                             : LocalizedString::cameraControlUnsavedFramesHeldMany,
                         {frames.keptIn});
    if (frames.inMemoryOnly == count)
        return localized(one ? LocalizedString::cameraControlUnsavedFramesInMemoryOne
                             : LocalizedString::cameraControlUnsavedFramesInMemoryMany);
    // This handles a mix of places. For example, onCard 2, held 3 and inMemoryOnly 1 give a count
    // of 5, which matches no single place, so three parts are built: 2 on the card, 2 in the
    // folder and 1 in memory.
    std::vector<std::string> parts;
    if (frames.onCard > 0)
        parts.push_back(
            formatted(LocalizedString::cameraControlUnsavedFramesPartOnCard, {frames.onCard}));
    if (frames.inFiles() > 0)
        parts.push_back(formatted(LocalizedString::cameraControlUnsavedFramesPartInFolder,
                                  {frames.inFiles(), frames.keptIn}));
    if (frames.inMemoryOnly > 0)
        parts.push_back(formatted(LocalizedString::cameraControlUnsavedFramesPartInMemory,
                                  {frames.inMemoryOnly}));
    // The parts are joined with ", " into the split sentence, with no separator before the first
    // part.
    std::string joined;
    for (const auto &part : parts)
        joined += (joined.empty() ? "" : ", ") + part;
    return formatted(LocalizedString::cameraControlUnsavedFramesSplit, {joined});
}

} // namespace

std::string unsavedFramesMessage(const UnsavedFrames &frames, bool seriesEnded)
{
    const auto count = frames.count();
    // The message is empty only when nothing waits, nothing was lost and the disk is keeping pace.
    if (count == 0 && frames.lost == 0 && !frames.waitingForDisk)
        return {};
    std::vector<std::string> sentences;
    // The series-ended sentence leads only when frames wait or were lost. A disk wait on its own
    // does not earn it.
    if (seriesEnded && (count > 0 || frames.lost > 0))
        sentences.push_back(localized(LocalizedString::cameraControlUnsavedFramesSeriesEnded));
    if (count > 0) {
        sentences.push_back(
            count == 1
                ? formatted(LocalizedString::cameraControlUnsavedFramesOne, {frames.cause})
                : formatted(LocalizedString::cameraControlUnsavedFramesMany, {count, frames.cause}));
        // The count-and-cause sentence always comes first, and the sentence saying where the
        // frames are follows it.
        sentences.push_back(whereTheyWait(frames));
        // Frames in memory only are lost if the program ends: the remedy is the private
        // folder's own disk.
        if (frames.inMemoryOnly > 0 && !frames.inMemoryCause.empty())
            sentences.push_back(formatted(LocalizedString::cameraControlUnsavedFramesMemoryCause,
                                          {frames.inMemoryCause}));
    }
    // Lost frames are reported even when none still wait.
    if (frames.lost > 0)
        sentences.push_back(
            frames.lost == 1
                ? localized(LocalizedString::cameraControlUnsavedFramesLostOne)
                : formatted(LocalizedString::cameraControlUnsavedFramesLostMany, {frames.lost}));
    if (frames.waitingForDisk)
        sentences.push_back(localized(LocalizedString::cameraControlUnsavedFramesWaitingForDisk));
    std::string text;
    // The sentences are joined with single spaces, in the order they were added.
    for (const auto &sentence : sentences)
        text += (text.empty() ? "" : " ") + sentence;
    return text;
}

} // namespace orbiscribe
