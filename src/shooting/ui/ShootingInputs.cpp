/*
 * Plain functions with no shared state: each takes text or paths and returns a verdict, a number,
 * or a message built from localized strings. filterNumericEdit builds the text the edit would
 * leave and checks it with the same parseUnsigned the screen reads numbers with.
 * resolveCollectionPath turns typed text into a normalized absolute path and runs both
 * collectionNameProblem and collectionFolderProblem on its parts.
 */
#include "shooting/ui/ShootingInputs.h"

#include "foundation/LocalizedString.h"
#include "shooting/FrameNames.h"

#include <algorithm>
#include <charconv>
#include <cctype>
#include <cmath>
#include <limits>

namespace orbiscribe {

namespace {

bool allDigits(std::string_view text)
{
    return std::ranges::all_of(text, [](char c) { return c >= '0' && c <= '9'; });
}

bool isLetter(char c)
{
    return std::isalpha(static_cast<unsigned char>(c)) != 0;
}

} // namespace

NumericEdit filterNumericEdit(std::string_view current, std::size_t start, std::size_t length,
                              std::string_view replacement)
{
    // Clamping start and length makes an out-of-range span mean "up to the end" instead of
    // throwing from substr.
    start = std::min(start, current.size());
    length = std::min(length, current.size() - start);
    std::string candidate(current.substr(0, start));
    candidate += replacement;
    candidate += current.substr(start + length);

    if (!allDigits(candidate))
        return {NumericEdit::Kind::refuse, {}};
    // An empty field is accepted, so the user can delete every digit; only a non-empty text must
    // parse, which refuses values past 18446744073709551615.
    if (!candidate.empty() && !parseUnsigned(candidate))
        return {NumericEdit::Kind::refuse, {}};
    // Digits typed after a lone zero take its place; typed in front of it they stay as typed.
    if (current == "0" && candidate.size() > 1 && candidate.front() == '0' && start >= 1)
        return {NumericEdit::Kind::replace, candidate.substr(1)};
    // Example: "0" with 5 typed after it is "05" and is replaced by "5"; 1 typed in front gives
    // "10", which is accepted as it stands.
    return {NumericEdit::Kind::accept, {}};
}

std::optional<std::uint64_t> parseUnsigned(std::string_view text)
{
    if (text.empty() || !allDigits(text))
        return std::nullopt;
    std::uint64_t value = 0;
    // from_chars reports result_out_of_range for a value that does not fit, and end short of the
    // text if anything is left over, so both become none.
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc{} || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

double parseSeconds(std::string_view text)
{
    double value = 0;
    // from_chars also reads "inf", "nan" and a leading minus; the isfinite and sign checks turn
    // those into 0.
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc{} || end != text.data() + text.size() || !std::isfinite(value) ||
        value < 0)
        return 0;
    return value;
}

std::int64_t wholeSeconds(double seconds)
{
    if (std::isnan(seconds))
        return 0;
    constexpr auto largest = std::numeric_limits<std::int64_t>::max();
    // The largest int64 rounds up to 2^63 as a double, so >= also catches values that would
    // overflow the cast.
    if (seconds >= static_cast<double>(largest))
        return largest;
    if (seconds <= static_cast<double>(std::numeric_limits<std::int64_t>::min()))
        return std::numeric_limits<std::int64_t>::min();
    // The cast truncates toward zero: 2.9 gives 2 and -2.9 gives -2.
    return static_cast<std::int64_t>(seconds);
}

std::int64_t clampedCount(std::uint64_t count)
{
    constexpr auto largest = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    // Example: 2^63 becomes 2^63 - 1; anything smaller passes unchanged.
    return static_cast<std::int64_t>(std::min(count, largest));
}

std::string shutterSpeedSpokenValue(std::string_view label)
{
    // Example: "1s" trims to "1" and takes the singular form, while "1/125s" trims to "1/125" and
    // fills the plural form.
    while (!label.empty() && isLetter(label.front()))
        label.remove_prefix(1);
    while (!label.empty() && isLetter(label.back()))
        label.remove_suffix(1);
    if (label == "1")
        return localized(LocalizedString::cameraControlShutterSpeedAccessibilityValueSingular);
    return formatted(LocalizedString::cameraControlShutterSpeedAccessibilityValuePlural,
                     {std::string(label)});
}

std::optional<std::string> collectionNameProblem(std::string_view name,
                                                 const std::filesystem::path &folder)
{
    // "." or ".." would name the folder itself or its parent, and a slash would reach into a
    // subfolder.
    if (name == "." || name == ".." || name.find('/') != std::string_view::npos ||
        name.find('\0') != std::string_view::npos)
        return localized(LocalizedString::cameraControlErrorsCollectionName);
    // Counted in bytes, as the disk counts a name: a letter beyond A to Z takes more than one.
    if (const auto longest = FrameNames::longestCollectionName(folder); name.size() > longest)
        return formatted(LocalizedString::cameraControlErrorsCollectionNameTooLong,
                         {longest, name.size()});
    return std::nullopt;
}

std::optional<std::string> collectionFolderProblem(const std::filesystem::path &documentsFolder,
                                                   const std::filesystem::path &folder)
{
    // Both sides are normalized, so "/docs/a/../b" is judged as "/docs/b".
    const auto root = documentsFolder.lexically_normal();
    const auto relative = folder.lexically_normal().lexically_relative(root);
    // A path directly under Documents gives a relative path such as "night", and Documents itself
    // gives "."; one starting with ".." lies outside, and an empty result means the paths share no
    // root.
    if (!folder.is_absolute() || relative.empty() || *relative.begin() == "..")
        return localized(LocalizedString::cameraControlErrorsCollectionOutsideDocuments);
    return std::nullopt;
}

std::optional<CollectionPath> resolveCollectionPath(const std::filesystem::path &documentsFolder,
                                                    std::string_view path, std::string *problem)
{
    const std::filesystem::path typed(path);
    // A relative path is taken from Documents; normalizing folds away "." and ".." so the checks
    // see the final place.
    const auto full = (typed.is_absolute() ? typed : documentsFolder / typed).lexically_normal();
    const std::string name = full.filename().string();
    auto nameProblem = collectionNameProblem(name, full.parent_path());
    auto folderProblem = collectionFolderProblem(documentsFolder, full.parent_path());
    // A path ending in a separator, such as "night/", normalizes to an empty file name, so it has
    // no name; empty input is refused the same way.
    if (name.empty() || path.empty())
        nameProblem = localized(LocalizedString::cameraControlErrorsCollectionName);
    if (folderProblem || nameProblem) {
        if (problem != nullptr)
            *problem = folderProblem ? *folderProblem : *nameProblem;
        return std::nullopt;
    }
    return CollectionPath{full.parent_path(), name};
}

} // namespace orbiscribe
