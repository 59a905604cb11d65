// The frame naming rule and the reservations of names being written.
#include "shooting/FrameNames.h"

namespace orbiscribe {

std::string FrameNames::fileName(std::string_view collectionName, std::uint64_t number,
                                 std::string_view suggestedFileName)
{
    const auto lastComponent =
        suggestedFileName.substr(suggestedFileName.find_last_of('/') == std::string_view::npos
                                     ? 0
                                     : suggestedFileName.find_last_of('/') + 1);
    const auto dot = lastComponent.find_last_of('.');
    std::string extension;
    if (dot != std::string_view::npos)
        for (const char c : lastComponent.substr(dot + 1))
            if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))
                extension += c;

    std::string digits = std::to_string(number);
    if (digits.size() < 6)
        digits.insert(0, 6 - digits.size(), '0');
    std::string name = collectionName.empty() ? std::string() : std::string(collectionName) + "_";
    return name + digits + "." + extension;
}

std::optional<std::pair<std::filesystem::path, std::uint64_t>>
FrameNames::reserve(const std::filesystem::path &folder, const std::string &collectionName,
                    std::uint64_t number, const std::string &suggestedFileName,
                    std::uint64_t numbersTried)
{
    std::lock_guard lock(mutex_);
    for (std::uint64_t tried = 0; tried < numbersTried; ++tried, ++number) {
        auto path = folder / fileName(collectionName, number, suggestedFileName);
        // The name itself, never where a link leads: a dangling link still takes the name, and
        // the no-replace rename would refuse it. A name that cannot be looked at is handed out:
        // the write then meets, and reports, the true cause.
        std::error_code error;
        if (reserved_.contains(path) ||
            std::filesystem::exists(std::filesystem::symlink_status(path, error)))
            continue;
        reserved_.insert(path);
        return std::pair{std::move(path), number};
    }
    return std::nullopt;
}

void FrameNames::release(const std::filesystem::path &path)
{
    std::lock_guard lock(mutex_);
    reserved_.erase(path);
}

} // namespace orbiscribe
