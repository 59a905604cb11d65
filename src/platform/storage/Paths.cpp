// Where the program keeps the user's files and its own settings.
#include "platform/storage/Paths.h"

#include <cstdlib>
#include <optional>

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

} // namespace orbiscribe
