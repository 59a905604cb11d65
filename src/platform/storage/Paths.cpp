// Where the program keeps the user's files and its own settings.
#include "platform/storage/Paths.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <optional>

namespace orbiscribe {

namespace {

std::optional<std::filesystem::path> environmentPath(const char *name)
{
    // An unset variable and an empty one are treated alike, so an empty setting falls through to
    // the next choice.
    const char *value = std::getenv(name);
    if (!value || *value == '\0')
        return std::nullopt;
    return std::filesystem::path(value);
}

std::filesystem::path homeDirectory()
{
    // Without HOME the fallbacks become relative to the current working directory.
    return environmentPath("HOME").value_or(std::filesystem::path("."));
}

} // namespace

std::filesystem::path documentsDirectory()
{
    // The program's own variable is taken as the folder itself, while the XDG one gets a
    // subfolder: XDG_DOCUMENTS_DIR=/d gives /d/Orbiscribe.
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

std::filesystem::path heldFramesDirectory()
{
    return configDirectory() / "held-frames";
}

std::filesystem::path outsideFoldersDirectory()
{
    return configDirectory() / "outside-folders";
}

std::expected<std::filesystem::path, std::error_code>
temporaryFolder(const std::filesystem::path &appropriateFor)
{
    const auto folder = appropriateFor / ".temporary";
    std::error_code error;
    // Parents are created first; create_directories reports no error for a folder that already
    // exists.
    std::filesystem::create_directories(appropriateFor, error);
    if (error)
        return std::unexpected(error);
    // Mode 0700 keeps the folder to its owner. EEXIST is accepted because whatever already stands
    // there is examined just below.
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
        return std::unexpected(std::error_code(errno, std::generic_category()));
    // Looked at without following a link: a link would send stacks and videos elsewhere.
    const auto status = std::filesystem::symlink_status(folder, error);
    if (error)
        return std::unexpected(error);
    // Tested before is_directory because symlink_status does not follow the link, and a link to a
    // folder would otherwise pass as a folder.
    if (std::filesystem::is_symlink(status))
        return std::unexpected(std::make_error_code(std::errc::too_many_symbolic_link_levels));
    if (!std::filesystem::is_directory(status))
        return std::unexpected(std::make_error_code(std::errc::not_a_directory));
    return folder;
}

} // namespace orbiscribe
