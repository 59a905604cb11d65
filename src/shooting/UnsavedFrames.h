// The frames of a series that were taken and are not saved yet, and what the user is told.
#pragma once

#include <cstdint>
#include <string>

namespace orbiscribe {

/// Frames whose save failed and that wait to be tried again: on the camera's card (its PTP
/// layer still has each under its handle), or held by the program (in a private file outside
/// Documents, or in memory only); and the frames that were lost.
struct UnsavedFrames
{
    std::uint64_t onCard = 0;
    std::uint64_t held = 0;
    /// Of the held frames, those kept in memory only: quitting now loses them.
    std::uint64_t inMemoryOnly = 0;
    /// Frames gone for good: the camera let go of them while the program had no copy.
    std::uint64_t lost = 0;
    /// Why the latest attempt failed, in plain words.
    std::string cause;
    /// The folder of the held frames' files; empty while no held frame is in a file.
    std::string keptIn;
    /// Why the frames in memory only are not in a file, in plain words; empty when unknown.
    std::string inMemoryCause;
    /// The disk holds the series well below its pace: its waits for the disk, which saves
    /// frames more slowly than the camera takes them, take a good share of its time.
    bool waitingForDisk = false;

    std::uint64_t count() const { return onCard + held; }
    std::uint64_t inFiles() const { return held - inMemoryOnly; }

    friend bool operator==(const UnsavedFrames &, const UnsavedFrames &) = default;
};

/// "3 frames not saved yet: the disk is full. They stay on the camera's card." and the like,
/// saying how many wait where (on the card, in the program's folder, in memory only) and why,
/// and how many were lost; `seriesEnded` says the series has ended with them; and that the
/// series waits for the disk. Empty when no frame waits, none was lost and the series does not
/// wait for the disk.
std::string unsavedFramesMessage(const UnsavedFrames &frames, bool seriesEnded = false);

} // namespace orbiscribe
