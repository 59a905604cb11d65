// Frames that could not be saved yet and that the camera no longer holds, kept in files of their
// own outside the Documents folder until they are saved.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <type_traits>
#include <utility>
#include <vector>

namespace orbiscribe {

/// Raised as a std::error_code beside the file system's own errors.
enum class HeldFrameError {
    /// The file is no held frame as the program writes one: cut short or changed on the disk.
    damaged = 1,
};

const std::error_category &heldFrameErrorCategory();
std::error_code make_error_code(HeldFrameError error);

/// Where a held frame belongs: its folder in Documents, and what its name is made of.
struct HeldFrameTarget
{
    std::filesystem::path folder;
    std::string collectionName;
    std::uint64_t number = 0;
    std::string suggestedFileName;

    friend bool operator==(const HeldFrameTarget &, const HeldFrameTarget &) = default;
};

/// A kept frame as its file holds it: where it belongs, its bytes, and the names in its folder
/// that a save of it was about to take, oldest first (a save cut short may have reached one).
struct HeldFrame
{
    HeldFrameTarget target;
    std::vector<std::byte> bytes;
    std::vector<std::string> namesTried;
};

/// A private folder (outside Documents, made for the user alone) that keeps each held frame
/// in a file of its own, flushed to the disk, so that a crash or a kill loses none: the next
/// start saves what it finds there (saveHeldFrames, library/HeldFramesSaved.h). Thread-safe.
///
/// A save of a held frame writes the name it is about to take into the frame's file first
/// (noteSaving), and lets the file go only once the frame is in Documents: a save cut short
/// at any instant leaves the file, and the next one finds the frame under a noted name (or its
/// own) with the very same bytes instead of saving it a second time.
class HeldFrames
{
public:
    explicit HeldFrames(std::filesystem::path folder);

    const std::filesystem::path &folder() const { return folder_; }

    /// Keeps the frame; answers its file.
    [[nodiscard]] std::expected<std::filesystem::path, std::error_code>
    keep(const HeldFrameTarget &target, std::span<const std::byte> bytes) const;
    /// The target and the bytes of a kept frame; HeldFrameError::damaged for a file that is
    /// none.
    [[nodiscard]] static std::expected<std::pair<HeldFrameTarget, std::vector<std::byte>>,
                                       std::error_code>
    read(const std::filesystem::path &file);
    /// The whole kept frame, with the names its saves tried.
    [[nodiscard]] static std::expected<HeldFrame, std::error_code>
    readFrame(const std::filesystem::path &file);
    /// Only where the kept frame belongs, without reading its bytes.
    [[nodiscard]] static std::expected<HeldFrameTarget, std::error_code>
    readTarget(const std::filesystem::path &file);
    /// Notes in the frame's file, on the disk, that a save is about to write it under `name`
    /// in its folder. Call before the write: once it answers, a save cut short there is found
    /// again. A file kept by an earlier version cannot take a note (operation_not_supported);
    /// its frame is then looked for under its own number only.
    [[nodiscard]] static std::error_code noteSaving(const std::filesystem::path &file,
                                                    const std::string &name);
    /// The frame is saved: its file goes.
    static void release(const std::filesystem::path &file);

    /// Whether `file` holds a whole kept frame: a header that counts the frame's bytes, and
    /// every one of them (a keeping cut short leaves fewer).
    [[nodiscard]] static bool isWhole(const std::filesystem::path &file);
    /// Whether `file` begins as keep() begins a file, or holds less than keep()'s first line
    /// and agrees with it so far (a keeping cut short at its start): a file of anyone else's
    /// begins otherwise.
    [[nodiscard]] static bool beginsAsKept(const std::filesystem::path &file);
    /// Whether `file` opens as a held frame's file of any version does (a damaged one may be
    /// cut short after that): false only for one whose opening bytes were read and are
    /// another's, a file of anyone else's. One that cannot be read is not judged so.
    [[nodiscard]] static bool opensAsHeld(const std::filesystem::path &file);
    /// Whether `name` is one keep() gives a file.
    [[nodiscard]] static bool isHeldName(std::string_view name);

    /// `listener` is told, on the thread of the save, each time a frame reaches Documents
    /// (diskTakesFiles): frames held by an earlier run may then go too. Empty: none.
    void onDiskTakesFiles(std::function<void()> listener);
    /// A frame has just been saved into Documents: the disk takes files again.
    void diskTakesFiles() const;

private:
    std::filesystem::path folder_;
    mutable std::mutex listenerMutex_;
    std::shared_ptr<const std::function<void()>> listener_;
};

/// The file name of frame `number`, as the series names it.
using HeldFrameNaming = std::function<std::string(const std::string &collectionName,
                                                  std::uint64_t number,
                                                  const std::string &suggestedFileName)>;

/// Whether a running series keeps `number` of the collection in `folder` (a frame of it owns
/// the number, or a write has it in hand): a held frame that must move passes it by, so that a
/// number has one owner. Any thread.
using HeldFrameNumberKept = std::function<bool(const std::filesystem::path &folder,
                                               const std::string &collectionName,
                                               std::uint64_t number)>;

/// The frame number a file name of collection `collectionName` holds, under whatever extension:
/// 12 for "img_000012.NEF", "img_12.jpg" or "img_000012" in "img"; 12 for "000012.NEF" in the
/// collection without a name. None for any other name ("img_000012b.NEF", "notes.txt").
std::optional<std::uint64_t> frameNumberIn(std::string_view fileName,
                                           std::string_view collectionName);

} // namespace orbiscribe

template <> struct std::is_error_code_enum<orbiscribe::HeldFrameError> : std::true_type
{};
