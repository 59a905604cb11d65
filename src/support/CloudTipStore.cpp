// Reading goes through the JSON parser's event interface, which hands over a number's own
// text: an amount never passes through a double.
#include "support/CloudTipStore.h"

#include "platform/storage/UserDefaults.h"

#include <nlohmann/json.hpp>

#include <map>
#include <string>

namespace orbiscribe {

namespace {

using json = nlohmann::json;

/// Collects the tips of a record; any other shape fails the whole read. Members other than
/// the ones of a tip are skipped, whatever they hold.
class TipRecordReader final : public nlohmann::json_sax<json>
{
public:
    // Null and booleans carry neither a number nor text: they pass where ignored and fail the read
    // where an amount or identifier is expected.
    bool null() override { return scalar(std::nullopt, std::nullopt); }
    bool boolean(bool) override { return scalar(std::nullopt, std::nullopt); }
    bool number_integer(number_integer_t number) override
    {
        return scalar(Decimal(static_cast<long long>(number)), std::nullopt);
    }
    bool number_unsigned(number_unsigned_t number) override
    {
        // An unsigned value can exceed long long, so it goes through its decimal text instead of
        // the cast used for signed integers.
        return scalar(Decimal::parse(std::to_string(number)), std::nullopt);
    }
    bool number_float(number_float_t, const string_t &text) override
    {
        // The parser's own text of the number is parsed, so a fractional amount never becomes a
        // double.
        return scalar(Decimal::parse(text), std::nullopt);
    }
    bool string(string_t &text) override { return scalar(std::nullopt, text); }
    bool binary(binary_t &) override { return false; }

    // Arrays are allowed only as the record itself or inside ignored members; an array where an
    // entry, amount or locale belongs fails the read.
    bool start_array(std::size_t) override
    {
        const Role role = next();
        if (role != Role::record && role != Role::ignored)
            return false;
        frames_.push_back({role, {}});
        return true;
    }
    bool end_array() override
    {
        frames_.pop_back();
        return true;
    }
    bool start_object(std::size_t) override
    {
        const Role role = next();
        // Resets entry_ for each entry, so an amount or locale from the previous entry cannot
        // carry over.
        if (role == Role::entry)
            entry_ = Entry{};
        else if (role != Role::locale && role != Role::ignored)
            return false;
        frames_.push_back({role, {}});
        return true;
    }
    bool end_object() override
    {
        // The role is read before popping, since the frame is gone afterwards.
        const Role role = frames_.back().role;
        frames_.pop_back();
        if (role != Role::entry)
            return true;
        // An entry without an amount or a locale identifier fails the whole read rather than being
        // skipped.
        if (!entry_.amount || !entry_.locale)
            return false;
        tips.push_back(Tip{*entry_.amount, Locale{*entry_.locale}});
        return true;
    }
    bool key(string_t &name) override
    {
        // The key is kept in the innermost frame; next() reads it to decide the role of the value
        // that follows.
        frames_.back().key = name;
        return true;
    }
    bool parse_error(std::size_t, const std::string &, const nlohmann::detail::exception &) override
    {
        return false;
    }

    std::vector<Tip> tips;

private:
    /// What the next value is: the record itself, one of its entries, or a part of one.
    enum class Role { record, entry, amount, locale, identifier, ignored };
    struct Frame
    {
        Role role;
        std::string key;
    };
    struct Entry
    {
        std::optional<Decimal> amount;
        std::optional<std::string> locale;
    };

    // For [{"amount":5,"locale":{"identifier":"en_US"}}]: the array is the record, the object an
    // entry, 5 the amount (key amount), the inner object the locale, and "en_US" its identifier.
    Role next() const
    {
        if (frames_.empty())
            return Role::record;
        const Frame &top = frames_.back();
        switch (top.role) {
        case Role::record:
            return Role::entry;
        case Role::entry:
            if (top.key == "amount")
                return Role::amount;
            return top.key == "locale" ? Role::locale : Role::ignored;
        case Role::locale:
            return top.key == "identifier" ? Role::identifier : Role::ignored;
        case Role::amount:
        case Role::identifier:
        case Role::ignored:
            return Role::ignored;
        }
        return Role::ignored;
    }

    // A value of the wrong kind fails: "amount":"5" comes with no number, so the read stops.
    bool scalar(std::optional<Decimal> number, std::optional<std::string> text)
    {
        switch (next()) {
        case Role::amount:
            // A repeated amount key overwrites the earlier value; the same holds for identifier.
            entry_.amount = number;
            return number.has_value();
        case Role::identifier:
            entry_.locale = text;
            return text.has_value();
        case Role::ignored:
            return true;
        // A bare scalar as the record, as an entry, or directly as the locale fails the read.
        case Role::record:
        case Role::entry:
        case Role::locale:
            return false;
        }
        return false;
    }

    // One frame per open array or object, with its last key.
    std::vector<Frame> frames_;
    // Entries cannot nest, so one Entry is enough.
    Entry entry_;
};

} // namespace

CloudTipStore::CloudTipStore(UserDefaults &keyStore)
    : keyStore_(keyStore)
{}

std::string CloudTipStore::encode(const std::vector<Tip> &tips)
{
    // Built by hand so the amount is written from Decimal's own text, not through a double; the
    // identifier goes through json so it is quoted and escaped.
    std::string text = "[";
    for (const Tip &tip : tips) {
        // Anything beyond the opening bracket means a tip is already written, so every tip but the
        // first is preceded by a comma.
        if (text.size() > 1)
            text += ",";
        text += R"({"amount":)" + tip.amount.toString() + R"(,"locale":{"identifier":)" +
                json(tip.locale.identifier).dump() + "}}";
    }
    return text + "]";
}

std::optional<std::vector<Tip>> CloudTipStore::decode(std::span<const std::byte> data)
{
    TipRecordReader reader;
    const auto *begin = reinterpret_cast<const char *>(data.data());
    // Strict mode fails on text after the array; any callback returning false also makes parsed
    // false.
    const bool parsed = json::sax_parse(begin, begin + data.size(), &reader,
                                        json::input_format_t::json, /*strict=*/true);
    if (!parsed)
        return std::nullopt;
    // An empty array decodes to an empty list, not to no value.
    return std::move(reader.tips);
}

std::vector<Tip> CloudTipStore::readTips() const
{
    // Missing data and data that fails to decode both read as no tips.
    const auto data = keyStore_.data(storageKey);
    if (!data)
        return {};
    return decode(*data).value_or(std::vector<Tip>{});
}

void CloudTipStore::tips(const std::function<void(const std::vector<Tip> &)> &completion)
{
    std::vector<Tip> stored;
    {
        // The completion runs after the shared lock is released, so it may call record, which
        // takes the lock exclusively.
        std::shared_lock lock(mutex_);
        stored = readTips();
    }
    completion(stored);
}

bool CloudTipStore::record(const Tip &tip)
{
    // The exclusive lock covers the whole read, merge and write, so two concurrent records cannot
    // drop one of the tips.
    std::unique_lock lock(mutex_);
    // One total per locale, seeded with the new tip; stored tips are added to it. Stored en_US
    // 2.99 plus a new en_US 0.99 gives en_US 3.98, and duplicate stored locales merge the same
    // way.
    std::map<Locale, Decimal> totals{{tip.locale, tip.amount}};
    for (const Tip &stored : readTips()) {
        auto [entry, inserted] = totals.try_emplace(stored.locale, stored.amount);
        if (inserted)
            continue;
        const auto sum = entry->second.plus(stored.amount);
        // When the sum has no value, nothing is written and the stored tips stay as they were.
        if (!sum)
            return false;
        entry->second = *sum;
    }
    std::vector<Tip> record;
    // The map orders by locale, so the record holds one entry per locale in that order.
    for (const auto &[locale, total] : totals)
        record.push_back(Tip{total, locale});
    const std::string data = encode(record);
    keyStore_.setData(storageKey, std::as_bytes(std::span(data.data(), data.size())));
    return true;
}

} // namespace orbiscribe
