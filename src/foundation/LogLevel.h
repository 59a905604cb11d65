// The severities of a log message.
#pragma once

#include <optional>

namespace orbiscribe {

/// A lower raw value is more severe; the log viewer keeps messages up to a chosen level, so the
/// raw values are part of the contract.
enum class LogLevel {
    error = 0,
    warning = 1,
    debug = 2,
};

/// The level of a raw value; none for anything but 0, 1 and 2.
constexpr std::optional<LogLevel> logLevel(int rawValue)
{
    switch (rawValue) {
    case 0:
        return LogLevel::error;
    case 1:
        return LogLevel::warning;
    case 2:
        return LogLevel::debug;
    }
    return std::nullopt;
}

constexpr int rawValue(LogLevel level)
{
    return static_cast<int>(level);
}

} // namespace orbiscribe
