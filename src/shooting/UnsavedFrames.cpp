// What the user is told of the frames not saved yet.
#include "shooting/UnsavedFrames.h"

#include "foundation/LocalizedString.h"

namespace orbiscribe {

std::string unsavedFramesMessage(const UnsavedFrames &frames, bool seriesEnded)
{
    const auto count = frames.count();
    if (count == 0)
        return {};
    std::string text = seriesEnded ? localized(LocalizedString::cameraControlUnsavedFramesSeriesEnded) + " "
                                   : std::string();
    text += count == 1 ? formatted(LocalizedString::cameraControlUnsavedFramesOne, {frames.cause})
                       : formatted(LocalizedString::cameraControlUnsavedFramesMany,
                                   {count, frames.cause});
    const std::string where =
        frames.keptIn.empty()
            ? localized(LocalizedString::cameraControlUnsavedFramesInMemory)
            : formatted(LocalizedString::cameraControlUnsavedFramesInFolder, {frames.keptIn});
    text += " ";
    if (frames.held == 0)
        text += localized(count == 1 ? LocalizedString::cameraControlUnsavedFramesOnCardOne
                                     : LocalizedString::cameraControlUnsavedFramesOnCardMany);
    else if (frames.onCard == 0)
        text += formatted(count == 1 ? LocalizedString::cameraControlUnsavedFramesHeldOne
                                     : LocalizedString::cameraControlUnsavedFramesHeldMany,
                          {where});
    else
        text += formatted(LocalizedString::cameraControlUnsavedFramesSplit,
                          {frames.onCard, frames.held, where});
    return text;
}

} // namespace orbiscribe
