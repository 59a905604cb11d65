// Frames that could not be saved yet and that the camera no longer holds, kept in files of their
// own outside the Documents folder until they are saved.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

namespace orbiscribe {

/// Where a held frame belongs: its folder in Documents, and what its name is made of.
struct HeldFrameTarget
{
    std::filesystem::path folder;
    std::string collectionName;
    std::uint64_t number = 0;
    std::string suggestedFileName;

    friend bool operator==(const HeldFrameTarget &, const HeldFrameTarget &) = default;
};

/// A private folder (outside Documents, made for the user alone) that keeps each held frame
/// in a file of its own, flushed to the disk, so that a crash or a kill loses none: the next
/// start saves what it finds there (saveHeldFrames, library/Leftovers.h). Thread-safe.
class HeldFrames
{
public:
    explicit HeldFrames(std::filesystem::path folder);

    const std::filesystem::path &folder() const { return folder_; }

    /// Keeps the frame; answers its file.
    [[nodiscard]] std::expected<std::filesystem::path, std::error_code>
    keep(const HeldFrameTarget &target, std::span<const std::byte> bytes) const;
    /// The target and the bytes of a kept frame.
    [[nodiscard]] static std::expected<std::pair<HeldFrameTarget, std::vector<std::byte>>,
                                       std::error_code>
    read(const std::filesystem::path &file);
    /// The frame is saved: its file goes.
    static void release(const std::filesystem::path &file);

private:
    std::filesystem::path folder_;
};

/// The file name of frame `number`, as the series names it.
using HeldFrameNaming = std::function<std::string(const std::string &collectionName,
                                                  std::uint64_t number,
                                                  const std::string &suggestedFileName)>;

} // namespace orbiscribe
