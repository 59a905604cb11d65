// The file writer over the local file system.
#include "library/AppleFileWriter.h"

#include "library/FileManager.h"
#include "library/FileWriterError.h"
#include "library/detail/FileOperations.h"
#include "library/detail/WorkThenMain.h"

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

/// Opens the folder `folder`, a resolved path inside Documents, from the Documents folder's own
/// descriptor without following a link (making it when `create` is set): a folder on the way
/// swapped for a link since the path was checked is refused as leading out, never written
/// through.
std::expected<detail::FileDescriptor, std::error_code>
openInDocuments(const FileManager &fileManager, const std::filesystem::path &folder,
                bool create = true)
{
    const auto documents = fileManager.documentsDirectory();
    if (!documents)
        return std::unexpected(documents.error());
    auto opened =
        detail::openFolderBeneath(*documents, folder.lexically_relative(*documents), create);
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
                                                                const std::filesystem::path &path)
{
    auto resolved = fileManager.resolve(path, Containment::strictlyInside);
    if (!resolved)
        return std::unexpected(resolved.error());
    auto folder = openInDocuments(fileManager, resolved->parent_path(), /*create=*/false);
    if (!folder)
        return std::unexpected(folder.error());
    return ItemInDocuments{std::move(*resolved), std::move(*folder)};
}

/// The place that moveIntoFolder and copyIntoFolder put the item into, its folder created
/// when missing.
std::expected<ItemInDocuments, std::error_code>
destinationInFolder(const FileManager &fileManager, const std::filesystem::path &source,
                    const std::string &folder)
{
    auto target = fileManager.resolve(folder, Containment::documentsOrInside);
    if (!target)
        return std::unexpected(target.error());
    const auto name = source.lexically_normal().filename();
    if (name.empty() || name == "." || name == "..")
        return std::unexpected(std::make_error_code(std::errc::invalid_argument));
    auto into = openInDocuments(fileManager, *target);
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
{}

void AppleFileWriter::write(std::vector<std::byte> data, std::filesystem::path url,
                            Completion completion, WriteMode mode)
{
    writeShared(std::make_shared<const std::vector<std::byte>>(std::move(data)), std::move(url),
                std::move(completion), mode, nullptr);
}

std::shared_ptr<const FileWriter::OpenDocuments> AppleFileWriter::openDocuments()
{
    const auto documents = fileManager_->documentsDirectory();
    if (!documents)
        return nullptr;
    auto folder = detail::openFolderBeneath(*documents, {}, /*create=*/false);
    if (!folder)
        return nullptr;
    auto held = std::make_shared<HeldDocuments>();
    held->folder = std::move(*folder);
    held->canonical = documents->lexically_normal();
    std::error_code error;
    held->configured =
        std::filesystem::absolute(fileManager_->documentsPathAsConfigured(), error).lexically_normal();
    return held;
}

void AppleFileWriter::writeShared(std::shared_ptr<const std::vector<std::byte>> data,
                                  std::filesystem::path url, Completion completion, WriteMode mode,
                                  std::shared_ptr<const OpenDocuments> documents)
{
    auto work = [fileManager = fileManager_, data = std::move(data), url = std::move(url), mode,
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
        auto target = fileManager->resolve(url, Containment::strictlyInside);
        if (!target)
            return std::unexpected(target.error());
        const auto folder = openInDocuments(*fileManager, target->parent_path());
        if (!folder)
            return std::unexpected(folder.error());
        return fromErrorCode(
            detail::writeAtomically(*folder, target->filename().string(), *data, replace));
    };
    detail::runThenComplete(*workQueue_, mainQueue_, std::move(work), std::move(completion));
}

void AppleFileWriter::delete_(std::string path, Completion completion)
{
    auto work = [fileManager = fileManager_, path = std::move(path)]() -> FileResult {
        const auto item = itemInDocuments(*fileManager, path);
        if (!item)
            return std::unexpected(item.error());
        return fromErrorCode(detail::removeItem(item->folder, item->name()));
    };
    detail::runThenComplete(*workQueue_, mainQueue_, std::move(work), std::move(completion));
}

void AppleFileWriter::createDirectory(std::string name, std::string parent, Completion completion)
{
    auto work = [fileManager = fileManager_, name = std::move(name),
                 parent = std::move(parent)]() -> FileResult {
        auto base = fileManager->resolve(parent, Containment::documentsOrInside);
        if (!base)
            return std::unexpected(base.error());
        auto folder = fileManager->resolve(*base / name, Containment::strictlyInside);
        if (!folder)
            return std::unexpected(folder.error());
        const auto made = openInDocuments(*fileManager, *folder);
        if (!made)
            return std::unexpected(made.error());
        return {};
    };
    detail::runThenComplete(*workQueue_, mainQueue_, std::move(work), std::move(completion));
}

void AppleFileWriter::move(std::filesystem::path source, std::string destination,
                           URLCompletion completion)
{
    auto work = [fileManager = fileManager_, source = std::move(source),
                 destination = std::move(destination)]() -> FileURLResult {
        // The source is checked like the destination: a move never takes a file in from
        // outside (and removes it there).
        const auto from = itemInDocuments(*fileManager, source);
        if (!from)
            return std::unexpected(from.error());
        auto to = itemInDocuments(*fileManager, destination);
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
    const auto from = itemInDocuments(*fileManager_, source);
    if (!from)
        return std::unexpected(from.error());
    auto to = destinationInFolder(*fileManager_, from->path, folder);
    if (!to)
        return std::unexpected(to.error());
    if (auto error = detail::moveItemWithin(from->folder, from->name(), to->folder, to->name()))
        return std::unexpected(outsideIfLink(error));
    return std::move(to->path);
}

FileResult AppleFileWriter::copyIntoFolder(const std::filesystem::path &source,
                                           const std::string &folder)
{
    const auto to = destinationInFolder(*fileManager_, source, folder);
    if (!to)
        return std::unexpected(to.error());
    return fromErrorCode(detail::copyItemInto(source, to->folder, to->name()));
}

} // namespace orbiscribe
