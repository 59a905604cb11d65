// Tests of the ObjectInfo date texts, as real cameras write them.
#include "ptp/PTPDateTime.h"

#include <gtest/gtest.h>

#include <optional>

namespace orbiscribe {
namespace {

using namespace std::chrono;

TEST(PTPDateTime, ReadsWhatCamerasWriteAndRefusesTheRest)
{
    const auto at = [](int y, unsigned mo, unsigned d, int h, int mi, int s, int ms = 0) {
        return std::optional<PTPDate>(sys_days(year(y) / month(mo) / day(d)) + hours(h) +
                                      minutes(mi) + seconds(s) + milliseconds(ms));
    };
    const std::optional<PTPDate> none;
    struct Case
    {
        const char *text;
        std::optional<PTPDate> expected;
    };
    const Case cases[] = {
        {"20261214T221503", at(2026, 12, 14, 22, 15, 3)},
        {"20261214T221503.7", at(2026, 12, 14, 22, 15, 3, 700)},
        {"20261214T221503.75", at(2026, 12, 14, 22, 15, 3, 700)},
        {"20261214T221503Z", at(2026, 12, 14, 22, 15, 3)},
        {"20261214T221503+0100", at(2026, 12, 14, 21, 15, 3)},
        {"20261214T221503.2-0530", at(2026, 12, 15, 3, 45, 3, 200)},
        // An unset clock after a battery change: a real date, only long ago.
        {"20000101T000012", at(2000, 1, 1, 0, 0, 12)},
        {"20240229T120000", at(2024, 2, 29, 12, 0, 0)},
        {"", none},
        {"20261214T2215", none},                           // no seconds
        {"20261214", none},                                // no time
        {"00000000T000000", none},                         // a clock never set
        {"99991231T235959", at(9999, 12, 31, 23, 59, 59)}, // far off, and no overflow
        {"00010101T000001", at(1, 1, 1, 0, 0, 1)},
        {"20261314T221503", none}, // month 13
        {"20230229T120000", none}, // no such day
        {"20261214T246161", none},
        {"2026-12-14 22:15:03", none}, // not the PTP form
        {"20261214 221503", none},
        {"20261214T221503.", none},
        {"20261214T221503+01", none},
        {"20261214T221503 trailing", none},
        {"2026121AT221503", none},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(ptpDateTime(c.text), c.expected);
    }
}

} // namespace
} // namespace orbiscribe
