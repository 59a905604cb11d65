// The file writer over the local file system.
#include "library/AppleFileWriter.h"

#include "library/FileManager.h"
#include "library/FileWriterError.h"
#include "library/detail/FileOperations.h"
#include "library/detail/WorkThenMain.h"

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

std::error_code createFolders(const std::filesystem::path &folder)
{
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    return error;
}

/// The folder that moveIntoFolder and copyIntoFolder put the item into, created when missing,
/// and the item's path in it.
FileURLResult destinationInFolder(const FileManager &fileManager,
                                  const std::filesystem::path &source, const std::string &folder)
{
    auto target = fileManager.resolve(folder, Containment::documentsOrInside);
    if (!target)
        return target;
    const auto name = source.lexically_normal().filename();
    if (name.empty() || name == "." || name == "..")
        return std::unexpected(std::make_error_code(std::errc::invalid_argument));
    if (auto error = createFolders(*target))
        return std::unexpected(error);
    // The folder may have been created through a symlink that leads out.
    return fileManager.resolve(*target / name, Containment::strictlyInside);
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
    if (!opened && (opened.error() == std::errc::too_many_symbolic_link_levels ||
                    opened.error() == std::errc::cross_device_link))
        return std::unexpected(make_error_code(FileWriterError::urlOutsideOfDocuments));
    return opened;
}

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
                std::move(completion), mode);
}

void AppleFileWriter::writeShared(std::shared_ptr<const std::vector<std::byte>> data,
                                  std::filesystem::path url, Completion completion, WriteMode mode)
{
    auto work = [fileManager = fileManager_, data = std::move(data), url = std::move(url),
                 mode]() -> FileResult {
        auto target = fileManager->resolve(url, Containment::strictlyInside);
        if (!target)
            return std::unexpected(target.error());
        const auto folder = openInDocuments(*fileManager, target->parent_path());
        if (!folder)
            return std::unexpected(folder.error());
        const auto replace =
            mode == WriteMode::replaceExisting ? detail::Replace::yes : detail::Replace::no;
        return fromErrorCode(
            detail::writeAtomically(*folder, target->filename().string(), *data, replace));
    };
    detail::runThenComplete(*workQueue_, mainQueue_, std::move(work), std::move(completion));
}

void AppleFileWriter::delete_(std::string path, Completion completion)
{
    auto work = [fileManager = fileManager_, path = std::move(path)]() -> FileResult {
        auto target = fileManager->resolve(path, Containment::strictlyInside);
        if (!target)
            return std::unexpected(target.error());
        // remove_all answers 0 for a missing item; a missing item is an error here.
        std::error_code error;
        if (!std::filesystem::exists(std::filesystem::symlink_status(*target, error)))
            return std::unexpected(error ? error
                                         : std::make_error_code(std::errc::no_such_file_or_directory));
        std::filesystem::remove_all(*target, error);
        return fromErrorCode(error);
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
        const auto from = fileManager->resolve(source, Containment::strictlyInside);
        if (!from)
            return from;
        auto target = fileManager->resolve(destination, Containment::strictlyInside);
        if (!target)
            return target;
        const auto folder = openInDocuments(*fileManager, target->parent_path(), /*create=*/false);
        if (!folder)
            return std::unexpected(folder.error());
        if (auto error =
                detail::moveItemInto(*from, *folder, target->filename().string(), *target))
            return std::unexpected(error);
        return target;
    };
    detail::runThenComplete(*workQueue_, mainQueue_, std::move(work), std::move(completion));
}

FileURLResult AppleFileWriter::moveIntoFolder(const std::filesystem::path &source,
                                              const std::string &folder)
{
    const auto from = fileManager_->resolve(source, Containment::strictlyInside);
    if (!from)
        return from;
    auto target = destinationInFolder(*fileManager_, *from, folder);
    if (!target)
        return target;
    const auto into = openInDocuments(*fileManager_, target->parent_path());
    if (!into)
        return std::unexpected(into.error());
    if (auto error = detail::moveItemInto(*from, *into, target->filename().string(), *target))
        return std::unexpected(error);
    return target;
}

FileResult AppleFileWriter::copyIntoFolder(const std::filesystem::path &source,
                                           const std::string &folder)
{
    auto target = destinationInFolder(*fileManager_, source, folder);
    if (!target)
        return std::unexpected(target.error());
    return fromErrorCode(detail::copyItem(source, *target));
}

} // namespace orbiscribe
