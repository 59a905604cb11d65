/*
 * Tests how the tip store keeps one running total per price locale under storageKey, as a JSON
 * array of amount and locale objects. record adds a tip to its locale's total and returns false
 * when it cannot. tips reads the record back. Stored text that is not a tip record reads as empty,
 * and the next record then starts a fresh one.
 */
#include "platform/storage/InMemoryUserDefaults.h"
#include "support/CloudTipStore.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace orbiscribe {
namespace {

Tip tip(const char *amount, const char *locale)
{
    return Tip{*Decimal::parse(amount), Locale{locale}};
}

std::vector<Tip> storedTips(CloudTipStore &store)
{
    std::vector<Tip> tips;
    store.tips([&](const std::vector<Tip> &stored) { tips = stored; });
    // Sorting by locale identifier keeps the comparisons independent of the order in which the
    // store keeps its entries.
    std::ranges::sort(tips, {}, [](const Tip &t) { return t.locale.identifier; });
    return tips;
}

std::string storedText(const InMemoryUserDefaults &defaults)
{
    const auto data = defaults.data(CloudTipStore::storageKey);
    // Missing data reads as an empty string, so a store that has written nothing compares equal to
    // "".
    return data ? std::string(reinterpret_cast<const char *>(data->data()), data->size()) : "";
}

TEST(CloudTipStore, SumsTipsPerLocaleInExactDecimals)
{
    struct Case
    {
        const char *name;
        std::vector<Tip> given;
        std::vector<Tip> expected; // sorted by locale
    };
    // Tips in one locale add exactly, so 0.99 + 1.99 = 2.98. Different locales stay separate
    // entries.
    const Case cases[] = {
        {"one tip on an empty record", {tip("0.99", "en_US")}, {tip("0.99", "en_US")}},
        {"two tips in one currency",
         {tip("0.99", "en_US"), tip("1.99", "en_US")},
         {tip("2.98", "en_US")}},
        {"two currencies kept apart",
         {tip("0.99", "en_US"), tip("1.09", "de_DE")},
         {tip("1.09", "de_DE"), tip("0.99", "en_US")}},
        {"a whole-number price", {tip("120", "ja_JP"), tip("250", "ja_JP")}, {tip("370", "ja_JP")}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        InMemoryUserDefaults defaults;
        CloudTipStore store(defaults);
        for (const Tip &t : c.given)
            ASSERT_TRUE(store.record(t));
        EXPECT_EQ(storedTips(store), c.expected);
    }
}

TEST(CloudTipStore, WritesTheAmountsOwnDigits)
{
    InMemoryUserDefaults defaults;
    CloudTipStore store(defaults);
    ASSERT_TRUE(store.record(tip("0.1", "en_US")));
    ASSERT_TRUE(store.record(tip("0.2", "en_US")));
    // 0.1 + 0.2 is written as 0.3 with no binary rounding tail, and amount is a JSON number, not a
    // string.
    EXPECT_EQ(storedText(defaults), R"([{"amount":0.3,"locale":{"identifier":"en_US"}}])");
}

TEST(CloudTipStore, FoldsTwoStoredEntriesOfOneLocaleOnTheNextRecord)
{
    InMemoryUserDefaults defaults;
    defaults.setString(CloudTipStore::storageKey,
                       R"([{"amount":1.5,"locale":{"identifier":"en_GB"}},)"
                       R"({"amount":2.25,"locale":{"identifier":"en_GB"}}])");
    CloudTipStore store(defaults);
    // Both en_GB entries are read as they stand. The next record folds them together: 1.5 + 2.25 +
    // 0.25 = 4.
    EXPECT_EQ(storedTips(store).size(), 2u);
    ASSERT_TRUE(store.record(tip("0.25", "en_GB")));
    EXPECT_EQ(storedTips(store), std::vector<Tip>{tip("4", "en_GB")});
}

TEST(CloudTipStore, ReadsDataThatIsNotATipRecordAsEmpty)
{
    // Each is either not JSON or JSON of the wrong shape: a string amount, a missing locale, a
    // locale given as a string, a nested array, or an unclosed array.
    const char *records[] = {
        "",
        "not json",
        "{}",
        "42",
        R"([{"amount":"0.99","locale":{"identifier":"en_US"}}])",
        R"([{"amount":0.99}])",
        R"([{"amount":0.99,"locale":"en_US"}])",
        R"([[0.99]])",
        R"([{"amount":0.99,"locale":{"identifier":"en_US"}})",
    };
    for (const char *record : records) {
        SCOPED_TRACE(record);
        InMemoryUserDefaults defaults;
        defaults.setString(CloudTipStore::storageKey, record);
        CloudTipStore store(defaults);
        EXPECT_TRUE(storedTips(store).empty());
        // The next tip then starts a new record of its own.
        ASSERT_TRUE(store.record(tip("0.99", "en_US")));
        EXPECT_EQ(storedTips(store), std::vector<Tip>{tip("0.99", "en_US")});
    }
}

TEST(CloudTipStore, SkipsMembersItDoesNotKnow)
{
    InMemoryUserDefaults defaults;
    defaults.setString(CloudTipStore::storageKey,
                       R"([{"note":{"a":[1,{"b":null}]},"amount":5,)"
                       R"("locale":{"identifier":"fr_FR","calendar":"gregorian"}}])");
    CloudTipStore store(defaults);
    // Unknown members, whether nested or inside locale, are skipped, and the entry still reads as
    // 5 in fr_FR.
    EXPECT_EQ(storedTips(store), std::vector<Tip>{tip("5", "fr_FR")});
}

TEST(CloudTipStore, LeavesTheRecordAloneWhenATotalOutgrowsItsDigits)
{
    InMemoryUserDefaults defaults;
    CloudTipStore store(defaults);
    ASSERT_TRUE(store.record(tip("99999999999999999999999999999999999999", "en_US")));
    const std::string before = storedText(defaults);
    // The second record would need 39 digits, so record returns false and the stored text stays
    // unchanged.
    EXPECT_FALSE(store.record(tip("1", "en_US")));
    EXPECT_EQ(storedText(defaults), before);
}

} // namespace
} // namespace orbiscribe
