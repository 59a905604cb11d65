// The mean of the most recent measurements.
#pragma once

#include <cstdint>
#include <deque>

namespace orbiscribe {

/// Never empty: it starts with one value and drops the oldest once it holds more than
/// entriesToKeep.
class RollingAverageCalculator
{
public:
    static constexpr std::int64_t entriesToKeep = 20;

    explicit RollingAverageCalculator(double initialValue);

    void add(double value);
    double average() const;
    std::size_t count() const { return entries_.size(); }

private:
    std::deque<double> entries_;
};

} // namespace orbiscribe
