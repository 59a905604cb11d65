// The folder listing over the local file system.
#include "library/AppleFileReader.h"

#include "library/FileManager.h"
#include "library/detail/WorkThenMain.h"
#include "platform/imaging/ImageIO.h"

#include <algorithm>
#include <utility>

namespace orbiscribe {

AppleFileReader::AppleFileReader(std::shared_ptr<const FileManager> fileManager,
                                 std::shared_ptr<OperationQueue> workQueue,
                                 std::shared_ptr<OperationQueue> mainQueue)
    : fileManager_(std::move(fileManager))
    , workQueue_(std::move(workQueue))
    , mainQueue_(std::move(mainQueue))
{}

void AppleFileReader::contentsOfDirectory(std::optional<std::string> path, Completion completion)
{
    // Each copy of the work holds its own share of the manager, so the manager outlives the writer
    // while the listing waits on the work queue.
    auto work = [fileManager = fileManager_, path = std::move(path)] {
        return listImagesAndFolders(*fileManager, path);
    };
    detail::runThenComplete(*workQueue_, mainQueue_, std::move(work), std::move(completion));
}

FileListResult AppleFileReader::listImagesAndFolders(const FileManager &fileManager,
                                                     const std::optional<std::string> &path)
{
    // No path lists the Documents folder itself; a path that resolves outside Documents fails here
    // with the resolver's error.
    auto folder = fileManager.resolve(path.value_or(std::string()),
                                      FileManager::Containment::documentsOrInside);
    if (!folder)
        return std::unexpected(folder.error());

    std::error_code error;
    // Error codes instead of exceptions: a folder that cannot be opened or read becomes the
    // result's error.
    std::filesystem::directory_iterator entries(*folder, error);
    if (error)
        return std::unexpected(error);
    std::vector<std::filesystem::path> kept;
    // increment(error) ends the loop on a read failure, and the check after it reports that
    // failure instead of a partial listing.
    for (; entries != std::filesystem::directory_iterator(); entries.increment(error)) {
        // A failed type check counts as not a folder, so such an entry stays only if its extension
        // names an image.
        std::error_code ignored;
        // Images are told by extension, the way the decoders pick their format.
        if (entries->is_directory(ignored) || isImageFile(entries->path()))
            kept.push_back(entries->path());
    }
    if (error)
        return std::unexpected(error);
    // Byte order of UTF-8 names is the order of their code points, case-sensitive.
    std::ranges::stable_sort(kept, {}, [](const std::filesystem::path &entry) {
        return entry.filename().native();
    });
    return kept;
}

} // namespace orbiscribe
