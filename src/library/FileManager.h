// The Documents folder and the rule that keeps every file operation inside it.
#pragma once

#include <expected>
#include <filesystem>
#include <memory>
#include <system_error>

namespace orbiscribe {

/// Finds the Documents folder and resolves the paths that screens and services hand each other.
/// Holds no state but the folder it was given; every member may be called from any thread.
class FileManager
{
public:
    enum class Containment {
        /// The Documents folder itself or anything below it.
        documentsOrInside,
        /// Only items below the Documents folder: never the folder itself.
        strictlyInside,
    };

    /// The program's Documents folder, looked up anew at every call (it follows the
    /// environment, see platform/storage/Paths.h).
    FileManager();
    /// A fixed Documents folder, for tests and tools.
    explicit FileManager(std::filesystem::path documents);

    /// The one manager of the program's own Documents folder.
    static std::shared_ptr<const FileManager> defaultManager();

    /// The Documents folder, created when it is missing, as its canonical path (a Documents
    /// folder that is itself a symlink resolves to where it leads).
    [[nodiscard]] std::expected<std::filesystem::path, std::error_code> documentsDirectory() const;

    /// Turns a path into the item it names. A relative path is read below the Documents folder,
    /// an absolute one as it stands. The result must lie inside the Documents folder both as
    /// written (after "." and ".." are resolved) and after every symlink on the way is followed;
    /// otherwise the answer is FileWriterError::urlOutsideOfDocuments. The answer is the
    /// normalised path as written, without a trailing separator.
    [[nodiscard]] std::expected<std::filesystem::path, std::error_code>
    resolve(const std::filesystem::path &path, Containment containment) const;

    /// The Documents folder as configured, before any symlink is followed.
    std::filesystem::path documentsPathAsConfigured() const;

private:

    std::filesystem::path fixedDocuments_;
};

} // namespace orbiscribe
