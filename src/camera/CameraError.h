// Why an exposure failed, and what the exposure completions receive.
#pragma once

#include <cstddef>
#include <expected>
#include <filesystem>
#include <functional>
#include <string>
#include <system_error>
#include <vector>

namespace orbiscribe {

/// The failure an exposure completes with. `capture` carries the camera's own message; the other
/// codes are the camera layer's own refusals, each with a message that says why.
struct CameraError
{
    enum class Code {
        capture,         ///< the camera reported a failed capture
        alreadyExposing, ///< a start while an exposure runs; the running one is untouched
        noAnswer,        ///< the camera sent no result within the bounded wait
        unavailable,     ///< the picture could not be produced (the simulated camera's resource)
        busy,            ///< the camera stayed busy for as long as the exposure could wait
        /// the program's temporary folder could not take the picture (full, read-only...);
        /// the message says where and why, in the user's words
        temporaryFolderRefused,
    };

    Code code = Code::capture;
    std::string message;

    static CameraError capture(std::string message) { return {Code::capture, std::move(message)}; }

    friend bool operator==(const CameraError &, const CameraError &) = default;
};

/// A picture that the temporary folder `folder` could not take, for `cause`.
CameraError temporaryFolderRefusal(const std::filesystem::path &folder, std::error_code cause);

/// The generic description of the error, which leaves out the carried message (the camera's
/// message is logged where it arrives).
std::string description(const CameraError &error);

/// The bytes of one image file and the file name the camera gave it.
struct CameraExposure
{
    std::vector<std::byte> data;
    std::string suggestedFileName;
    /// Set by a camera that keeps the file on its card until the program has it: call it once
    /// the file is saved under its final name (more calls do nothing). Unset: nothing is left
    /// on a card.
    std::function<void()> removeFromCard{};
    /// Set by a camera that can tell whether it still holds the file: false once the file is
    /// gone from it (a camera that keeps each picture in memory under one handle replaces it
    /// with the next). Unset: a file with removeFromCard stays until it is removed. Any thread.
    std::function<bool()> isOnCard{};
    /// Set by a camera that keeps nothing of a file once it has handed it over, and holds its
    /// next file back meanwhile: call it once the file's first save has ended (saved, or waiting
    /// in a file of the program's own; in memory only where nothing else can keep it). The
    /// camera then hands over its next file. More calls do nothing; the last copy going uncalled
    /// counts as a call. Any thread.
    std::function<void()> kept{};
    /// Set by a camera for a file it can tie to no exposure it still knows (none was owed one,
    /// it came too soon for the running one, or its exposure is no longer kept): which frame it
    /// is cannot be known, so it goes past every number, never beside another frame's files.
    bool frameUnknown = false;
};

using ExposureResult = std::expected<CameraExposure, CameraError>;
using DataExposureResult = std::expected<std::vector<std::byte>, CameraError>;
using ExposureCompletion = std::function<void(ExposureResult)>;
using DataExposureCompletion = std::function<void(DataExposureResult)>;

/// Adapts a completion of bytes alone to one of the pair.
ExposureCompletion dataOnly(DataExposureCompletion completion);

} // namespace orbiscribe
