// The file writer over the local file system.
#include "library/AppleFileWriter.h"

#include "library/FileManager.h"
#include "library/FileWriterError.h"
#include "library/detail/FileOperations.h"
#include "library/detail/WorkThenMain.h"

#include <mutex>
#include <optional>
#include <utility>

namespace orbiscribe {

namespace {

using Containment = FileManager::Containment;

FileResult fromErrorCode(std::error_code error)
{
    if (error)
        return std::unexpected(error);
    return {};
}

/// A link met where the way must go on (a folder on it, or the item moved) is refused as
/// leading out of Documents: it is never followed, wherever it leads.
std::error_code outsideIfLink(std::error_code error)
{
    if (error == std::errc::too_many_symbolic_link_levels)
        return make_error_code(FileWriterError::urlOutsideOfDocuments);
    return error;
}

} // namespace

/// Where the Documents folder was when the writer first found it (its canonical path): the
/// folder it writes in for the rest of its life.
struct AppleFileWriter::PinnedDocuments
{
    std::mutex mutex;
    std::optional<std::filesystem::path> canonical;
};

namespace {

using PinnedDocuments = AppleFileWriter::PinnedDocuments;

/// The Documents folder opened, and its canonical path. Its path swapped for a link since the
/// writer first found it leads elsewhere and is refused as leading out; the way is opened from
/// the root without following any link, so that a swap after the check is refused too.
std::expected<std::pair<detail::FileDescriptor, std::filesystem::path>, std::error_code>
openDocumentsFolder(const FileManager &fileManager, PinnedDocuments &pinned)
{
    auto documents = fileManager.documentsDirectory();
    if (!documents)
        return std::unexpected(documents.error());
    {
        std::lock_guard lock(pinned.mutex);
        if (!pinned.canonical)
            pinned.canonical = *documents;
        else if (*pinned.canonical != *documents)
            return std::unexpected(make_error_code(FileWriterError::urlOutsideOfDocuments));
    }
    auto opened = detail::openFolderBeneath(documents->root_path(), documents->relative_path(),
                                            /*create=*/false);
    if (!opened)
        return std::unexpected(outsideIfLink(opened.error()));
    return std::pair{std::move(*opened), std::move(*documents)};
}

/// Opens the folder `folder`, a resolved path inside Documents, from the Documents folder's own
/// descriptor without following a link (making it when `create` is set): a folder on the way
/// swapped for a link since the path was checked is refused as leading out, never written
/// through.
std::expected<detail::FileDescriptor, std::error_code>
openInDocuments(const FileManager &fileManager, PinnedDocuments &pinned,
                const std::filesystem::path &folder, bool create = true)
{
    const auto documents = openDocumentsFolder(fileManager, pinned);
    if (!documents)
        return std::unexpected(documents.error());
    auto opened = detail::openFolderBeneath(
        documents->first, folder.lexically_relative(documents->second), create);
    if (!opened && opened.error() == std::errc::cross_device_link) // ".." on the way
        return std::unexpected(make_error_code(FileWriterError::urlOutsideOfDocuments));
    if (!opened)
        return std::unexpected(outsideIfLink(opened.error()));
    return opened;
}

/// An item inside Documents as the operations take it: its path, and its folder opened from
/// the Documents folder's descriptor.
struct ItemInDocuments
{
    std::filesystem::path path;
    detail::FileDescriptor folder;

    std::string name() const { return path.filename().string(); }
};

/// The item `path`, strictly inside Documents, with its folder opened (never made).
std::expected<ItemInDocuments, std::error_code> itemInDocuments(const FileManager &fileManager,
                                                                PinnedDocuments &pinned,
                                                                const std::filesystem::path &path)
{
    auto resolved = fileManager.resolve(path, Containment::strictlyInside);
    if (!resolved)
        return std::unexpected(resolved.error());
    auto folder = openInDocuments(fileManager, pinned, resolved->parent_path(), /*create=*/false);
    if (!folder)
        return std::unexpected(folder.error());
    return ItemInDocuments{std::move(*resolved), std::move(*folder)};
}

/// The place that moveIntoFolder and copyIntoFolder put the item into, its folder created
/// when missing.
std::expected<ItemInDocuments, std::error_code>
destinationInFolder(const FileManager &fileManager, PinnedDocuments &pinned,
                    const std::filesystem::path &source,
                    const std::string &folder)
{
    auto target = fileManager.resolve(folder, Containment::documentsOrInside);
    if (!target)
        return std::unexpected(target.error());
    const auto name = source.lexically_normal().filename();
    if (name.empty() || name == "." || name == "..")
        return std::unexpected(std::make_error_code(std::errc::invalid_argument));
    auto into = openInDocuments(fileManager, pinned, *target);
    if (!into)
        return std::unexpected(into.error());
    // An item of that name may be a symlink that leads out.
    auto item = fileManager.resolve(*target / name, Containment::strictlyInside);
    if (!item)
        return std::unexpected(item.error());
    return ItemInDocuments{std::move(*item), std::move(*into)};
}

/// The Documents folder held open: its descriptor, and the paths it was known by when opened.
struct HeldDocuments final : FileWriter::OpenDocuments
{
    detail::FileDescriptor folder;
    std::filesystem::path canonical;
    std::filesystem::path configured;

    /// `url`'s folder below the held folder, by the paths as they were when it was opened
    /// (never looked up again, so never through a link swapped in since); none when it lies
    /// elsewhere or is the folder itself.
    std::optional<std::filesystem::path> relativeFolder(const std::filesystem::path &url) const
    {
        const auto written = url.lexically_normal();
        const auto name = written.filename();
        if (name.empty() || name == "." || name == "..")
            return std::nullopt;
        for (const auto *root : {&canonical, &configured}) {
            if (root->empty())
                continue;
            const auto relative = written.lexically_relative(*root);
            if (relative.empty() || relative == "." || *relative.begin() == "..")
                continue;
            if (!relative.has_parent_path())
                return std::filesystem::path();
            return relative.parent_path();
        }
        return std::nullopt;
    }
};

} // namespace

AppleFileWriter::AppleFileWriter(std::shared_ptr<const FileManager> fileManager,
                                 std::shared_ptr<OperationQueue> workQueue,
                                 std::shared_ptr<OperationQueue> mainQueue)
    : fileManager_(std::move(fileManager))
    , workQueue_(std::move(workQueue))
    , mainQueue_(std::move(mainQueue))
    , pinned_(std::make_shared<PinnedDocuments>())
{}

void AppleFileWriter::write(std::vector<std::byte> data, std::filesystem::path url,
                            Completion completion, WriteMode mode)
{
    writeShared(std::make_shared<const std::vector<std::byte>>(std::move(data)), std::move(url),
                std::move(completion), mode, nullptr);
}

std::shared_ptr<const FileWriter::OpenDocuments> AppleFileWriter::openDocuments()
{
    auto documents = openDocumentsFolder(*fileManager_, *pinned_);
    if (!documents)
        return nullptr;
    auto held = std::make_shared<HeldDocuments>();
    held->folder = std::move(documents->first);
    held->canonical = documents->second.lexically_normal();
    std::error_code error;
    held->configured =
        std::filesystem::absolute(fileManager_->documentsPathAsConfigured(), error).lexically_normal();
    return held;
}

void AppleFileWriter::writeShared(std::shared_ptr<const std::vector<std::byte>> data,
                                  std::filesystem::path url, Completion completion, WriteMode mode,
                                  std::shared_ptr<const OpenDocuments> documents)
{
    auto work = [fileManager = fileManager_, pinned = pinned_, data = std::move(data),
                 url = std::move(url), mode,
                 documents = std::dynamic_pointer_cast<const HeldDocuments>(
                     std::move(documents))]() -> FileResult {
        const auto replace =
            mode == WriteMode::replaceExisting ? detail::Replace::yes : detail::Replace::no;
        if (documents) {
            // Beneath the folder opened for the series: its path is not looked up again.
            const auto relative = documents->relativeFolder(url);
            if (!relative)
                return std::unexpected(make_error_code(FileWriterError::urlOutsideOfDocuments));
            auto folder = detail::openFolderBeneath(documents->folder, *relative, /*create=*/true);
            if (!folder && folder.error() == std::errc::cross_device_link)
                return std::unexpected(make_error_code(FileWriterError::urlOutsideOfDocuments));
            if (!folder)
                return std::unexpected(outsideIfLink(folder.error()));
            return fromErrorCode(detail::writeAtomically(
                *folder, url.lexically_normal().filename().string(), *data, replace));
        }
        // By its path, in the Documents folder the writer first found, never through a link.
        auto target = fileManager->resolve(url, Containment::strictlyInside);
        if (!target)
            return std::unexpected(target.error());
        const auto folder = openInDocuments(*fileManager, *pinned, target->parent_path());
        if (!folder)
            return std::unexpected(folder.error());
        return fromErrorCode(
            detail::writeAtomically(*folder, target->filename().string(), *data, replace));
    };
    detail::runThenComplete(*workQueue_, mainQueue_, std::move(work), std::move(completion));
}

void AppleFileWriter::delete_(std::string path, Completion completion)
{
    auto work = [fileManager = fileManager_, pinned = pinned_,
                 path = std::move(path)]() -> FileResult {
        const auto item = itemInDocuments(*fileManager, *pinned, path);
        if (!item)
            return std::unexpected(item.error());
        return fromErrorCode(detail::removeItem(item->folder, item->name()));
    };
    detail::runThenComplete(*workQueue_, mainQueue_, std::move(work), std::move(completion));
}

void AppleFileWriter::createDirectory(std::string name, std::string parent, Completion completion)
{
    auto work = [fileManager = fileManager_, pinned = pinned_, name = std::move(name),
                 parent = std::move(parent)]() -> FileResult {
        auto base = fileManager->resolve(parent, Containment::documentsOrInside);
        if (!base)
            return std::unexpected(base.error());
        auto folder = fileManager->resolve(*base / name, Containment::strictlyInside);
        if (!folder)
            return std::unexpected(folder.error());
        const auto made = openInDocuments(*fileManager, *pinned, *folder);
        if (!made)
            return std::unexpected(made.error());
        return {};
    };
    detail::runThenComplete(*workQueue_, mainQueue_, std::move(work), std::move(completion));
}

void AppleFileWriter::move(std::filesystem::path source, std::string destination,
                           URLCompletion completion)
{
    auto work = [fileManager = fileManager_, pinned = pinned_, source = std::move(source),
                 destination = std::move(destination)]() -> FileURLResult {
        // The source is checked like the destination: a move never takes a file in from
        // outside (and removes it there).
        const auto from = itemInDocuments(*fileManager, *pinned, source);
        if (!from)
            return std::unexpected(from.error());
        auto to = itemInDocuments(*fileManager, *pinned, destination);
        if (!to)
            return std::unexpected(to.error());
        if (auto error = detail::moveItemWithin(from->folder, from->name(), to->folder, to->name()))
            return std::unexpected(outsideIfLink(error));
        return std::move(to->path);
    };
    detail::runThenComplete(*workQueue_, mainQueue_, std::move(work), std::move(completion));
}

FileURLResult AppleFileWriter::moveIntoFolder(const std::filesystem::path &source,
                                              const std::string &folder)
{
    const auto from = itemInDocuments(*fileManager_, *pinned_, source);
    if (!from)
        return std::unexpected(from.error());
    auto to = destinationInFolder(*fileManager_, *pinned_, from->path, folder);
    if (!to)
        return std::unexpected(to.error());
    if (auto error = detail::moveItemWithin(from->folder, from->name(), to->folder, to->name()))
        return std::unexpected(outsideIfLink(error));
    return std::move(to->path);
}

FileResult AppleFileWriter::copyIntoFolder(const std::filesystem::path &source,
                                           const std::string &folder)
{
    const auto to = destinationInFolder(*fileManager_, *pinned_, source, folder);
    if (!to)
        return std::unexpected(to.error());
    return fromErrorCode(detail::copyItemInto(source, to->folder, to->name()));
}

} // namespace orbiscribe
