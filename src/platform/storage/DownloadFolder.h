// The camera's private download folders in the temporary folder, the files written into them,
// and how a later start tells a folder and a file of the program's own from anything else.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace orbiscribe {

/// The name of a camera's download folder begins so.
inline constexpr std::string_view downloadFolderPrefix = "orbiscribe-";
/// The name of the folder of the simulated camera's picture begins so: what it holds is the
/// program's own, never a frame.
inline constexpr std::string_view simulatedPictureFolderPrefix = "orbiscribe-simulated-";
/// The name of the ledger in a download folder.
inline constexpr std::string_view downloadLedgerName = ".orbiscribe-downloads";

/// Makes a new folder `prefix` + "XXXXXX" (mode 0700) in `temporary`, for a camera's downloads,
/// and marks it as the program's own: a ledger in it, made with the folder, notes each file
/// the program begins and finishes there (DownloadFile). The folder stays locked (shared) for
/// as long as this process runs, and no longer, however it ends: a folder whose lock is free
/// was left by a copy that has ended (isDownloadFolderName, claimDownloadFolder). Thread-safe.
[[nodiscard]] std::expected<std::filesystem::path, std::error_code>
makeDownloadFolder(const std::filesystem::path &temporary,
                   std::string_view prefix = downloadFolderPrefix);

/// Whether `name` is one makeDownloadFolder gives with `prefix`.
bool isDownloadFolderName(std::string_view name, std::string_view prefix = downloadFolderPrefix);

/// Takes the download folder `name` in the open folder `temporary` for this process alone:
/// answers its open descriptor, locked (exclusive) until it is closed; -1 with errno set where
/// it is no folder of this user's (a link, a file, someone else's: EPERM) or a running copy
/// holds it (EWOULDBLOCK).
int claimDownloadFolder(int temporary, std::string_view name);

/// Where the program means to save a camera's file it downloads, noted as the download begins,
/// so that a start after a kill saves a whole download there: the collection's folder, its
/// name, and the number the series gave the frame.
struct DownloadPlace
{
    std::filesystem::path folder;
    std::string collectionName;
    std::uint64_t number = 0;
    /// Whether the camera keeps its frames on its card, so that one cut off is still there;
    /// none while that is not known.
    std::optional<bool> cardKeepsFrames;

    friend bool operator==(const DownloadPlace &, const DownloadPlace &) = default;
};

/// What the ledger of a download folder says the program wrote there.
struct DownloadLedger
{
    /// A file begun under a hidden name that says it is incomplete.
    struct Download
    {
        /// The hidden name it is written under.
        std::string incomplete;
        /// The name it was to take.
        std::string name;
        /// How long the camera said it is, when it said.
        std::optional<std::uint64_t> declaredSize;
        /// The name it took once whole; none while it was not known to be whole.
        std::optional<std::string> whole;
        /// The number of its file in the folder's file system (its inode), noted with `whole`:
        /// what tells it from an earlier download's file under the same name. None in a ledger
        /// of an earlier version.
        std::optional<std::uint64_t> fileNumber;
        /// Where it was to be saved, as its download began; none in a ledger of an earlier
        /// version, or for a file that was no frame of a series.
        std::optional<DownloadPlace> place;
    };
    std::vector<Download> downloads;
};

/// The ledger of the open download folder `folder`, which proves the folder the program's own;
/// an error where the folder holds no ledger of the program's (none, a link, another's file,
/// a file of another kind). A note a kill cut short is passed by.
[[nodiscard]] std::expected<DownloadLedger, std::error_code> readDownloadLedger(int folder);

/// Whether `name` is one a DownloadFile gives its file while it is incomplete.
bool isIncompleteDownloadName(std::string_view name);

/// Removes the ledger of the open download folder `folder` and then the folder `name` in
/// `temporary` where nothing else is left in it; a folder that still holds anything stays,
/// no longer marked as the program's own. Answers why the ledger could not go.
std::error_code unmarkDownloadFolder(int temporary, std::string_view name, int folder);

/// A camera's file on its way into a download folder: written under a hidden name that says it
/// is incomplete, and given its own name only once whole, so that a kill during the transfer
/// never leaves the first bytes under the camera's name. Each step is noted in the folder's
/// ledger (where the folder has one) before it is taken, so that a later start knows every
/// file as the program's own and a whole file from one cut off: a download whose beginning
/// cannot be noted is not begun. Removes its file when it goes unfinished. One thread at a time.
class DownloadFile
{
public:
    /// Begins the file `name` (one plain name) in `folder`, opened without following a link;
    /// `declaredSize` is the length the camera gave it, when it gave one. With `overwrite`,
    /// the file takes `name` even where one is there; otherwise the first free of "name",
    /// "name-1", "name-2"... `place` is where the program means to save it, noted with its
    /// beginning. Answers why it could not be begun: the folder's, or its ledger's, where the
    /// ledger (a full disk, a refused write) cannot take the note.
    [[nodiscard]] static std::expected<DownloadFile, std::error_code>
    begin(const std::filesystem::path &folder, const std::string &name,
          std::optional<std::uint64_t> declaredSize = std::nullopt, bool overwrite = false,
          const std::optional<DownloadPlace> &place = std::nullopt);
    ~DownloadFile();
    DownloadFile(DownloadFile &&other) noexcept;
    DownloadFile &operator=(DownloadFile &&other) = delete;
    DownloadFile(const DownloadFile &) = delete;
    DownloadFile &operator=(const DownloadFile &) = delete;

    /// Appends `bytes`; answers why they could not be written.
    [[nodiscard]] std::error_code write(std::span<const std::byte> bytes);
    /// The file is whole: it takes its name (name()). Answers why it could not. A note of it
    /// the ledger cannot take does not hold it back: the file is then known whole under the
    /// name its beginning noted, by the length the camera declared.
    [[nodiscard]] std::error_code finish();
    /// The name the file takes, or took once finished.
    const std::string &name() const { return name_; }

private:
    DownloadFile(int folder, int ledger, int file, std::string incomplete, std::string name,
                 bool overwrite);
    /// Appends `line` to the ledger whole, or nothing of it; answers why not.
    [[nodiscard]] std::error_code note(std::string_view line) const;
    /// Renames the file to `name`; 0, or -1 with errno set.
    int takeName(const std::string &name) const;

    int folder_ = -1;
    int ledger_ = -1;
    int file_ = -1;
    std::string incomplete_;
    std::string name_;
    bool overwrite_ = false;
    bool finished_ = false;
};

} // namespace orbiscribe
