// The Documents folder and the rule that keeps every file operation inside it.
#include "library/FileManager.h"

#include "library/FileWriterError.h"
#include "platform/storage/Paths.h"

#include <utility>

namespace orbiscribe {

namespace {

/// True when `path` starts with every component of `folder`; `strict` asks for at least one
/// component more. Both paths must be normalised and absolute.
bool liesIn(const std::filesystem::path &path, const std::filesystem::path &folder, bool strict)
{
    auto item = path.begin();
    for (const auto &component : folder) {
        if (component.empty()) // a trailing separator of the folder
            continue;
        if (item == path.end() || *item != component)
            return false;
        ++item;
    }
    while (item != path.end() && item->empty())
        ++item;
    return !strict || item != path.end();
}

std::filesystem::path withoutTrailingSeparator(std::filesystem::path path)
{
    if (!path.has_filename() && path.has_relative_path())
        return path.parent_path();
    return path;
}

} // namespace

FileManager::FileManager() = default;

FileManager::FileManager(std::filesystem::path documents)
    : fixedDocuments_(std::move(documents))
{}

std::shared_ptr<const FileManager> FileManager::defaultManager()
{
    static const auto manager = std::make_shared<const FileManager>();
    return manager;
}

std::filesystem::path FileManager::documentsPathAsConfigured() const
{
    return fixedDocuments_.empty() ? orbiscribe::documentsDirectory() : fixedDocuments_;
}

std::expected<std::filesystem::path, std::error_code> FileManager::documentsDirectory() const
{
    const std::filesystem::path documents = documentsPathAsConfigured();
    std::error_code error;
    std::filesystem::create_directories(documents, error);
    if (error)
        return std::unexpected(error);
    auto canonical = std::filesystem::canonical(documents, error);
    if (error)
        return std::unexpected(error);
    return canonical;
}

std::expected<std::filesystem::path, std::error_code>
FileManager::resolve(const std::filesystem::path &path, Containment containment) const
{
    auto documents = documentsDirectory();
    if (!documents)
        return std::unexpected(documents.error());
    const bool strict = containment == Containment::strictlyInside;

    auto written =
        withoutTrailingSeparator((path.is_absolute() ? path : *documents / path).lexically_normal());
    // Callers may name the folder as configured, through a symlink such as ~/Documents.
    std::error_code error;
    const auto configured =
        withoutTrailingSeparator(std::filesystem::absolute(documentsPathAsConfigured(), error)
                                     .lexically_normal());
    if (!error && configured != *documents && liesIn(written, configured, /*strict=*/false))
        written = *documents / written.lexically_relative(configured);
    written = withoutTrailingSeparator(written.lexically_normal());
    if (!liesIn(written, *documents, strict))
        return std::unexpected(FileWriterError::urlOutsideOfDocuments);

    // A symlink inside the folder may lead out of it.
    const auto followed = std::filesystem::weakly_canonical(written, error);
    if (error)
        return std::unexpected(error);
    if (!liesIn(followed, *documents, strict))
        return std::unexpected(FileWriterError::urlOutsideOfDocuments);
    return written;
}

} // namespace orbiscribe
