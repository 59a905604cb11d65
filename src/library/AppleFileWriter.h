// The file writer over the local file system.
#pragma once

#include "library/FileWriter.h"

#include <memory>

namespace orbiscribe {

class FileManager;
class OperationQueue;

/// A small value: copies share the manager and the queues and behave alike. The composition
/// root gives it a serial work queue, so its operations run one after another in call order.
/// It writes in the Documents folder where it first found it: that path swapped for a link
/// later (to wherever it leads) is refused as leading out, on every operation.
class AppleFileWriter final : public FileWriter
{
public:
    AppleFileWriter(std::shared_ptr<const FileManager> fileManager,
                    std::shared_ptr<OperationQueue> workQueue,
                    std::shared_ptr<OperationQueue> mainQueue);

    void write(std::vector<std::byte> data, std::filesystem::path url, Completion completion,
               WriteMode mode) override;
    std::shared_ptr<const OpenDocuments> openDocuments() override;
    void writeShared(std::shared_ptr<const std::vector<std::byte>> data, std::filesystem::path url,
                     Completion completion, WriteMode mode,
                     std::shared_ptr<const OpenDocuments> documents) override;
    void delete_(std::string path, Completion completion) override;
    void createDirectory(std::string name, std::string parent, Completion completion) override;
    void move(std::filesystem::path source, std::string destination,
              URLCompletion completion) override;
    [[nodiscard]] FileURLResult moveIntoFolder(const std::filesystem::path &source,
                                               const std::string &folder) override;
    [[nodiscard]] FileResult copyIntoFolder(const std::filesystem::path &source,
                                            const std::string &folder) override;

    const std::shared_ptr<const FileManager> &fileManager() const { return fileManager_; }
    const std::shared_ptr<OperationQueue> &workQueue() const { return workQueue_; }
    const std::shared_ptr<OperationQueue> &mainQueue() const { return mainQueue_; }

    struct PinnedDocuments;

private:
    std::shared_ptr<const FileManager> fileManager_;
    std::shared_ptr<OperationQueue> workQueue_;
    std::shared_ptr<OperationQueue> mainQueue_;
    std::shared_ptr<PinnedDocuments> pinned_;
};

} // namespace orbiscribe
