// Writing, deleting, creating and moving items inside the Documents folder.
#pragma once

#include <cstddef>
#include <expected>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

namespace orbiscribe {

/// Success, or the failure: FileWriterError::urlOutsideOfDocuments or the file system's error.
using FileResult = std::expected<void, std::error_code>;
/// The item's new path, or the failure.
using FileURLResult = std::expected<std::filesystem::path, std::error_code>;

/// Every path names an item inside the Documents folder: relative paths are read below it,
/// absolute ones must lie in it, and a path that leads out (by "..", as an absolute path or
/// through a symlink) fails with FileWriterError::urlOutsideOfDocuments before anything is
/// touched. Nothing replaces an existing item unless the caller asks for it.
///
/// The asynchronous operations add one operation to the work queue and return at once; their
/// completion is called once, from the main queue, never on the caller's stack.
class FileWriter
{
public:
    enum class WriteMode {
        /// An existing file at the URL stays, and the write fails with file_exists.
        createNew,
        replaceExisting,
    };

    using Completion = std::function<void(FileResult)>;
    using URLCompletion = std::function<void(FileURLResult)>;

    virtual ~FileWriter();

    /// Writes the bytes to the file, creating its folders first. The file appears whole or not
    /// at all: the bytes go to a temporary file that is flushed to the disk and then renamed.
    virtual void write(std::vector<std::byte> data, std::filesystem::path url,
                       Completion completion, WriteMode mode = WriteMode::createNew) = 0;
    /// The Documents folder held open for a run of writes (a series'), opaque to the caller.
    class OpenDocuments
    {
    public:
        virtual ~OpenDocuments();
    };

    /// Opens the Documents folder once, for writeShared: writes given it go beneath that very
    /// folder, so that its path swapped for a link meanwhile never leads a write elsewhere.
    /// None where it cannot be opened (or the writer has no folder to hold): the writes then
    /// find the folder by its path. Runs on the caller's thread.
    virtual std::shared_ptr<const OpenDocuments> openDocuments() { return nullptr; }

    /// As write, for bytes the caller keeps as well (a frame published once it is saved): they
    /// are held, not copied, until the completion has run. Here: a copy handed to write.
    /// `documents`: from openDocuments, or none.
    virtual void writeShared(std::shared_ptr<const std::vector<std::byte>> data,
                             std::filesystem::path url, Completion completion,
                             WriteMode mode = WriteMode::createNew,
                             std::shared_ptr<const OpenDocuments> documents = nullptr)
    {
        (void)documents;
        write(*data, std::move(url), std::move(completion), mode);
    }
    /// Removes the item, a folder with all it holds. The Documents folder itself is refused.
    virtual void delete_(std::string path, Completion completion) = 0;
    /// Creates the folder `name` in `parent` (empty: the Documents folder), with any folders
    /// missing on the way. A folder that already exists is no error.
    virtual void createDirectory(std::string name, std::string parent, Completion completion) = 0;
    /// Moves the file to `destination`, whose folder must exist. Never replaces; across file
    /// systems the file is copied and the source removed once the copy is on the disk. The source
    /// must lie inside the Documents folder too, and is never a link itself (refused as leading
    /// out).
    virtual void move(std::filesystem::path source, std::string destination,
                      URLCompletion completion) = 0;

    /// Moves the item into `folder` (empty: the Documents folder), creating the folder first.
    /// The item must lie inside the Documents folder and not be a link (copyIntoFolder takes
    /// one from outside).
    /// Runs on the caller's thread.
    [[nodiscard]] virtual FileURLResult moveIntoFolder(const std::filesystem::path &source,
                                                       const std::string &folder) = 0;
    /// Copies the item into `folder` like moveIntoFolder, leaving the source in place.
    [[nodiscard]] virtual FileResult copyIntoFolder(const std::filesystem::path &source,
                                                    const std::string &folder) = 0;
};

/// The waiting form of FileWriter::write, for work that runs off the main thread (the shooting
/// loop's save tasks): the future is ready once the completion has run on the main queue.
/// Never wait on it on the thread that runs the main queue.
[[nodiscard]] std::future<FileResult>
write(FileWriter &writer, std::vector<std::byte> data, std::filesystem::path url,
      FileWriter::WriteMode mode = FileWriter::WriteMode::createNew);

} // namespace orbiscribe
