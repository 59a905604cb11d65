// A Logger for tests: keeps every line in memory, from any thread.
#pragma once

#include "foundation/Logger.h"

#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

namespace orbiscribe::test {

class TestLogger : public Logger
{
public:
    struct Line
    {
        char level; // 'E', 'W' or 'D'
        std::string text;
    };

    void error(const std::string &message) override { add('E', message); }
    void warning(const std::string &message) override { add('W', message); }
    void debug(const std::string &message) override { add('D', message); }

    std::vector<Line> lines() const
    {
        std::lock_guard lock(mutex_);
        return lines_;
    }

    /// True when some line of the level contains the text.
    bool contains(char level, const std::string &text) const
    {
        std::lock_guard lock(mutex_);
        return std::ranges::any_of(lines_, [&](const Line &line) {
            return line.level == level && line.text.find(text) != std::string::npos;
        });
    }

    bool hasErrors() const
    {
        std::lock_guard lock(mutex_);
        return std::ranges::any_of(lines_, [](const Line &line) { return line.level == 'E'; });
    }

private:
    void add(char level, const std::string &message)
    {
        std::lock_guard lock(mutex_);
        lines_.push_back({level, message});
    }

    mutable std::mutex mutex_;
    std::vector<Line> lines_;
};

} // namespace orbiscribe::test
