/*
 * Parses a PTP date-time text into a UTC moment to the millisecond. It checks fixed-position digit
 * fields, then an optional fraction of which only the tenths count, then an optional Z or signed
 * hhmm zone. Any characters left over reject the text. The zone is subtracted so that the result
 * is UTC.
 */
#include "ptp/PTPDateTime.h"

#include <cstddef>

namespace orbiscribe {

// The decimal number of `count` digits at `at`, or -1.
static int digitsAt(std::string_view text, std::size_t at, std::size_t count)
{
    // Returns -1 for a field that runs past the end or holds a non-digit, so a negative value is
    // the only failure marker the caller checks.
    if (at + count > text.size())
        return -1;
    int value = 0;
    for (std::size_t i = at; i < at + count; ++i) {
        if (text[i] < '0' || text[i] > '9')
            return -1;
        value = value * 10 + (text[i] - '0');
    }
    return value;
}

std::optional<PTPDate> ptpDateTime(std::string_view text)
{
    using namespace std::chrono;
    // All fields are read before the length check, which is safe because digitsAt guards each one;
    // a short text gives -1 for its missing fields.
    const int year = digitsAt(text, 0, 4), month = digitsAt(text, 4, 2), day = digitsAt(text, 6, 2),
              hour = digitsAt(text, 9, 2), minute = digitsAt(text, 11, 2),
              second = digitsAt(text, 13, 2);
    if (text.size() < 15 || text[8] != 'T' || year < 0 || month < 0 || day < 0 || hour < 0 ||
        minute < 0 || second < 0 || hour > 23 || minute > 59 || second > 59)
        return std::nullopt;
    const year_month_day date{std::chrono::year(year), std::chrono::month(unsigned(month)),
                              std::chrono::day(unsigned(day))};
    // Rejects days beyond the month, so 20230230T120000 gives nothing.
    if (!date.ok())
        return std::nullopt;
    milliseconds fraction{0};
    std::size_t at = 15;
    if (at < text.size() && text[at] == '.') {
        const int tenths = digitsAt(text, at + 1, 1);
        if (tenths < 0)
            return std::nullopt;
        fraction = milliseconds(100 * tenths);
        at += 2;
        while (at < text.size() && text[at] >= '0' && text[at] <= '9')
            ++at; // finer digits than tenths say nothing more here
    }
    minutes zone{0};
    if (at < text.size() && text[at] == 'Z') {
        ++at;
    } else if (at < text.size() && (text[at] == '+' || text[at] == '-')) {
        const int zoneHours = digitsAt(text, at + 1, 2), zoneMinutes = digitsAt(text, at + 3, 2);
        if (zoneHours < 0 || zoneMinutes < 0 || zoneHours > 14 || zoneMinutes > 59)
            return std::nullopt;
        // For "+0130" the zone is 90 minutes, and the subtraction below turns 12:00 local into
        // 10:30 UTC; at moves past the sign and four digits.
        zone = minutes(zoneHours * 60 + zoneMinutes) * (text[at] == '-' ? -1 : 1);
        at += 5;
    }
    if (at != text.size())
        return std::nullopt;
    return PTPDate(sys_days(date) + hours(hour) + minutes(minute) + seconds(second) + fraction -
                   zone);
}

} // namespace orbiscribe
