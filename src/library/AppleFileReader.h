// The folder listing over the local file system.
#pragma once

#include "library/FileReader.h"

#include <memory>

namespace orbiscribe {

class FileManager;
class OperationQueue;

/// A small value like AppleFileWriter: copies share the manager and the queues.
class AppleFileReader final : public FileReader
{
public:
    AppleFileReader(std::shared_ptr<const FileManager> fileManager,
                    std::shared_ptr<OperationQueue> workQueue,
                    std::shared_ptr<OperationQueue> mainQueue);

    void contentsOfDirectory(std::optional<std::string> path, Completion completion) override;

    /// The listing itself, on the caller's thread.
    [[nodiscard]] static FileListResult listImagesAndFolders(const FileManager &fileManager,
                                                             const std::optional<std::string> &path);

    const std::shared_ptr<const FileManager> &fileManager() const { return fileManager_; }
    const std::shared_ptr<OperationQueue> &workQueue() const { return workQueue_; }
    const std::shared_ptr<OperationQueue> &mainQueue() const { return mainQueue_; }

private:
    std::shared_ptr<const FileManager> fileManager_;
    std::shared_ptr<OperationQueue> workQueue_;
    std::shared_ptr<OperationQueue> mainQueue_;
};

} // namespace orbiscribe
