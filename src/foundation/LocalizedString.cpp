// Lookup and formatting of the texts of LocalizedString.
#include "foundation/LocalizedString.h"

#include "foundation/detail/LocalizedStringTable.h"

#include <nlohmann/json.hpp>

#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>

namespace orbiscribe {

namespace {

using Translations = std::unordered_map<std::string, std::string>;

// Only the pointer swap and copy happen under this lock; each table is immutable once published,
// so readers use their snapshot without locking.
std::mutex translationsMutex;
std::shared_ptr<const Translations> currentTranslations = std::make_shared<Translations>();

// Returns a shared snapshot, so a lookup keeps its table alive even if setTranslations replaces it
// meanwhile.
std::shared_ptr<const Translations> translations()
{
    std::lock_guard lock(translationsMutex);
    return currentTranslations;
}

const detail::LocalizedStringRow &row(LocalizedString string)
{
    // The enum's raw value is the row index, so the rows must follow the enum's order.
    return detail::localizedStringRows[static_cast<std::size_t>(string)];
}

} // namespace

std::string_view key(LocalizedString string)
{
    return row(string).key;
}

std::string_view defaultValue(LocalizedString string)
{
    return row(string).defaultValue;
}

std::string_view comment(LocalizedString string)
{
    return row(string).comment;
}

std::string localized(LocalizedString string)
{
    // Starts as an empty table, so every text is its default value until translations are set.
    const auto table = translations();
    if (auto found = table->find(std::string(key(string))); found != table->end())
        return found->second;
    return std::string(defaultValue(string));
}

std::string formatted(LocalizedString string, const std::string &first, const std::string &second)
{
    return formatted(string, {first, second});
}

std::string formatted(LocalizedString string, const std::string &first, const std::string &second,
                      const std::string &third)
{
    return formatted(string, {first, second, third});
}

std::string formatted(LocalizedString string, std::initializer_list<FormatArgument> arguments)
{
    // The span views the initializer list, which lives only until this call returns.
    return formatString(localized(string), std::span(arguments.begin(), arguments.size()));
}

void setTranslations(std::unordered_map<std::string, std::string> translations)
{
    // Built before locking, so the lock covers just the swap.
    auto table = std::make_shared<const Translations>(std::move(translations));
    std::lock_guard lock(translationsMutex);
    currentTranslations = std::move(table);
}

std::expected<void, TranslationTableError> loadTranslations(const std::filesystem::path &file)
{
    std::ifstream stream(file, std::ios::binary);
    if (!stream)
        return std::unexpected(TranslationTableError::unreadable);
    const std::string text{std::istreambuf_iterator<char>(stream),
                           std::istreambuf_iterator<char>()};
    // Checked after reading, because a read error would otherwise leave a truncated text that
    // still parses.
    if (stream.bad())
        return std::unexpected(TranslationTableError::unreadable);
    // A parse failure yields a discarded value rather than throwing; it is not an object, so bad
    // JSON ends up as notJsonObject.
    const auto document = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
    if (!document.is_object())
        return std::unexpected(TranslationTableError::notJsonObject);
    Translations table;
    // Non-string values are skipped, and the whole table is replaced, so keys missing from the
    // file fall back to their defaults.
    for (const auto &[name, value] : document.items())
        if (value.is_string())
            table.emplace(name, value.get<std::string>());
    setTranslations(std::move(table));
    return {};
}

} // namespace orbiscribe
