// Frames kept outside Documents until they are saved.
#include "library/HeldFrames.h"

#include "library/detail/FileOperations.h"

#include <sys/stat.h>

#include <atomic>
#include <charconv>
#include <fstream>
#include <iterator>
#include <optional>
#include <random>
#include <string_view>

namespace orbiscribe {

namespace {

constexpr std::string_view magic = "orbiscribe held frame 1\n";
constexpr std::string_view suffix = ".held";

/// A field as its length, ":", the text and a newline: any byte may stand in a name.
void appendField(std::vector<std::byte> &out, const std::string &field)
{
    const std::string text = std::to_string(field.size()) + ":" + field + "\n";
    for (const char c : text)
        out.push_back(static_cast<std::byte>(c));
}

std::optional<std::string> takeField(std::string_view &in)
{
    const auto colon = in.find(':');
    if (colon == std::string_view::npos)
        return std::nullopt;
    std::size_t length = 0;
    const auto [end, error] = std::from_chars(in.data(), in.data() + colon, length);
    if (error != std::errc() || end != in.data() + colon || in.size() - colon - 1 < length + 1 ||
        in[colon + 1 + length] != '\n')
        return std::nullopt;
    std::string field(in.substr(colon + 1, length));
    in.remove_prefix(colon + 1 + length + 1);
    return field;
}

std::string uniqueName()
{
    static std::atomic<unsigned> counter{0};
    thread_local std::mt19937_64 random{std::random_device{}()};
    return std::to_string(random()) + "-" + std::to_string(counter++) + std::string(suffix);
}

} // namespace

HeldFrames::HeldFrames(std::filesystem::path folder)
    : folder_(std::move(folder))
{}

std::expected<std::filesystem::path, std::error_code>
HeldFrames::keep(const HeldFrameTarget &target, std::span<const std::byte> bytes) const
{
    std::error_code error;
    std::filesystem::create_directories(folder_, error);
    if (error)
        return std::unexpected(error);
    // The frames are the user's own pictures: nobody else reads them.
    std::filesystem::permissions(folder_, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::replace, error);
    auto folder = detail::openFolderBeneath(folder_, {}, /*create=*/false);
    if (!folder)
        return std::unexpected(folder.error());

    std::vector<std::byte> file;
    file.reserve(magic.size() + 256 + bytes.size());
    for (const char c : magic)
        file.push_back(static_cast<std::byte>(c));
    appendField(file, target.folder.string());
    appendField(file, target.collectionName);
    appendField(file, std::to_string(target.number));
    appendField(file, target.suggestedFileName);
    file.insert(file.end(), bytes.begin(), bytes.end());

    const auto name = uniqueName();
    if (auto failed = detail::writeAtomically(*folder, name, file, detail::Replace::no))
        return std::unexpected(failed);
    return folder_ / name;
}

std::expected<std::pair<HeldFrameTarget, std::vector<std::byte>>, std::error_code>
HeldFrames::read(const std::filesystem::path &file)
{
    std::ifstream in(file, std::ios::binary);
    if (!in)
        return std::unexpected(std::make_error_code(std::errc::no_such_file_or_directory));
    const std::string whole((std::istreambuf_iterator<char>(in)), {});
    if (in.bad())
        return std::unexpected(std::make_error_code(std::errc::io_error));
    std::string_view rest(whole);
    if (!rest.starts_with(magic))
        return std::unexpected(std::make_error_code(std::errc::illegal_byte_sequence));
    rest.remove_prefix(magic.size());
    const auto folder = takeField(rest);
    const auto collection = takeField(rest);
    const auto number = takeField(rest);
    const auto suggested = takeField(rest);
    HeldFrameTarget target;
    if (!folder || !collection || !number || !suggested ||
        std::from_chars(number->data(), number->data() + number->size(), target.number).ec !=
            std::errc())
        return std::unexpected(std::make_error_code(std::errc::illegal_byte_sequence));
    target.folder = *folder;
    target.collectionName = *collection;
    target.suggestedFileName = *suggested;
    const auto *begin = reinterpret_cast<const std::byte *>(rest.data());
    return std::pair{std::move(target), std::vector<std::byte>(begin, begin + rest.size())};
}

void HeldFrames::release(const std::filesystem::path &file)
{
    std::error_code ignored;
    std::filesystem::remove(file, ignored);
}

} // namespace orbiscribe
