// Where the program keeps the user's files and its own settings.
#include "platform/storage/Paths.h"

#include <cerrno>
#include <cstdlib>
#include <optional>
#include <string>

namespace orbiscribe {

namespace {

std::optional<std::filesystem::path> environmentPath(const char *name)
{
    const char *value = std::getenv(name);
    if (!value || *value == '\0')
        return std::nullopt;
    return std::filesystem::path(value);
}

std::filesystem::path homeDirectory()
{
    return environmentPath("HOME").value_or(std::filesystem::path("."));
}

} // namespace

std::filesystem::path documentsDirectory()
{
    if (auto path = environmentPath("ORBISCRIBE_DOCUMENTS"))
        return *path;
    if (auto path = environmentPath("XDG_DOCUMENTS_DIR"))
        return *path / "Orbiscribe";
    return homeDirectory() / "Documents" / "Orbiscribe";
}

std::filesystem::path configDirectory()
{
    if (auto path = environmentPath("ORBISCRIBE_CONFIG"))
        return *path;
    if (auto path = environmentPath("XDG_CONFIG_HOME"))
        return *path / "orbiscribe";
    return homeDirectory() / ".config" / "orbiscribe";
}

std::expected<std::filesystem::path, std::error_code>
makeItemReplacementDirectory(const std::filesystem::path &appropriateFor)
{
    const auto parent = appropriateFor / ".temporary";
    std::error_code error;
    std::filesystem::create_directories(parent, error);
    if (error)
        return std::unexpected(error);
    // mkdtemp picks a name no one else holds and creates the folder with mode 0700.
    std::string pattern = (parent / "XXXXXX").string();
    if (!mkdtemp(pattern.data()))
        return std::unexpected(std::error_code(errno, std::generic_category()));
    return std::filesystem::path(pattern);
}

} // namespace orbiscribe
