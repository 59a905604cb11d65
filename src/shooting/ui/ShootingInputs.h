// The shooting screen's input rules as plain functions: the numeric-field filter, the number
// conversions at the screen's edges, the shutter speed's spoken value and the collection checks.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace orbiscribe {

/// What a numeric field does with one edit.
struct NumericEdit
{
    enum class Kind {
        accept,  ///< the edit goes through as typed
        refuse,  ///< the field keeps its text
        replace, ///< the field takes `text` instead of the edit
    };
    Kind kind = Kind::accept;
    std::string text;

    friend bool operator==(const NumericEdit &, const NumericEdit &) = default;
};

/// The edit that replaces `length` characters at `start` of `current` with `replacement`:
/// only decimal digits, and a value that fits 64 unsigned bits. A lone "0" gives way to digits
/// typed after it ("0" then 5 gives "5"); digits typed before it are kept as typed ("10").
NumericEdit filterNumericEdit(std::string_view current, std::size_t start, std::size_t length,
                              std::string_view replacement);

/// The field's text as an unsigned 64-bit number; none for empty text, anything but decimal
/// digits, or a value that does not fit.
std::optional<std::uint64_t> parseUnsigned(std::string_view text);

/// The field's text as seconds; text that does not parse, or is negative or not finite, is 0.
double parseSeconds(std::string_view text);

/// Whole seconds of a duration, clamped to what a signed 64-bit count holds (0 for NaN).
std::int64_t wholeSeconds(double seconds);

/// A count handed on as a signed 64-bit integer, clamped at its maximum.
std::int64_t clampedCount(std::uint64_t count);

/// The spoken shutter speed: letters trimmed from both ends, then "1 second" or "%@ seconds".
std::string shutterSpeedSpokenValue(std::string_view label);

/// Why a collection name cannot be used in `folder`: it must be one plain name, so that frames
/// stay in the chosen folder, and short enough that every frame's file name fits the names of
/// the folder's disk. None when it is fine (an empty name is fine: the frames are numbers).
std::optional<std::string> collectionNameProblem(std::string_view name,
                                                 const std::filesystem::path &folder);

/// Why a collection folder cannot be used: it must lie inside `documentsFolder`.
std::optional<std::string> collectionFolderProblem(const std::filesystem::path &documentsFolder,
                                                   const std::filesystem::path &folder);

/// Where a typed collection path leads: the folder (inside Documents) and the name.
struct CollectionPath
{
    std::filesystem::path folder;
    std::string name;
};

/// Resolves a path relative to `documentsFolder` ("night/m31" is the folder "night" and the
/// name "m31"); a path that leaves Documents, or ends without a name, gives the problem.
std::optional<CollectionPath> resolveCollectionPath(const std::filesystem::path &documentsFolder,
                                                    std::string_view path,
                                                    std::string *problem = nullptr);

} // namespace orbiscribe
