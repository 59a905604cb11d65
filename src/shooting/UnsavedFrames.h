// The frames of a series that were taken and are not saved yet, and what the user is told.
#pragma once

#include <cstdint>
#include <string>

namespace orbiscribe {

/// Frames whose save failed and that wait to be tried again: on the camera's card (its PTP
/// layer still has each under its handle), or held by the program (in memory, or in a private
/// file outside Documents when `keptIn` names its folder).
struct UnsavedFrames
{
    std::uint64_t onCard = 0;
    std::uint64_t held = 0;
    /// Of the held frames, those kept in memory only: quitting now loses them.
    std::uint64_t inMemoryOnly = 0;
    /// Why the latest attempt failed, in plain words.
    std::string cause;
    /// The folder of the held frames' files; empty while every held frame is in memory.
    std::string keptIn;

    std::uint64_t count() const { return onCard + held; }

    friend bool operator==(const UnsavedFrames &, const UnsavedFrames &) = default;
};

/// "3 frames not saved yet: the disk is full. They stay on the camera's card." and the like,
/// saying where the frames wait; `seriesEnded` says the series has ended with them. Empty when
/// no frame waits.
std::string unsavedFramesMessage(const UnsavedFrames &frames, bool seriesEnded = false);

} // namespace orbiscribe
