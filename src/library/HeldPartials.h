// What an interrupted keeping of a frame leaves in the held-frames folder, settled at start-up.
#pragma once

#include "library/HeldFrames.h"
#include "library/detail/FileOperations.h"

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace orbiscribe {

/// The file a keeping of a frame (HeldFrames::keep) writes under a hidden name before it takes
/// its own, left by a kill. One that is whole (its header counts the frame's bytes and every
/// one is there) may be the frame's only copy: it takes the name it was being given, on the
/// disk, and is a held frame like any other. One that is not whole goes, and no byte is lost
/// with the file that was not lost before: the frame it was kept for was only in the run's
/// memory when the run ended, and is lost with it (Settled::lost), unless a held file holds it
/// whole (a start cut short while it kept a frame of a camera's download folder, which the
/// next start keeps again). A file is taken for such a partial only by its name and by its
/// start, which keep() gives it; anything else in the folder stays.
class HeldPartials
{
public:
    struct Settled
    {
        /// Whole partials that are held frames now.
        std::size_t kept = 0;
        /// Partials that were not whole, removed.
        std::size_t removed = 0;
        /// Of those, each whose frame no held file holds: lost. Where it belonged, as far as
        /// its file said; none where the file was cut off before that.
        std::vector<std::optional<HeldFrameTarget>> lost;
    };

    /// `folder` is the held-frames folder, open, at `path`; it is borrowed for this object's
    /// life.
    HeldPartials(const detail::FileDescriptor &folder, std::filesystem::path path);

    /// Settles every partial in the folder. Call it only while no running copy of the program
    /// may be keeping a frame there (the Documents folder's exclusive claim).
    Settled settle() const;

    /// Whether `name` in the folder is a partial keep() left: a file of this user's (not a
    /// link) under the hidden name keep() writes it under, that begins as keep() begins one.
    bool isPartial(const std::string &name) const;
    /// Whether it is, and whole.
    bool isWholePartial(const std::string &name) const;

private:
    const detail::FileDescriptor &folder_;
    std::filesystem::path path_;
};

} // namespace orbiscribe
