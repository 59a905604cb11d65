// The record of tips given: one running total per price locale.
#pragma once

#include "support/Tip.h"

#include <functional>
#include <vector>

namespace orbiscribe {

/// Callable from any thread.
class TipStore
{
public:
    virtual ~TipStore() = default;

    /// Reads the record; `completion` runs on the calling thread before tips returns.
    virtual void tips(const std::function<void(const std::vector<Tip> &)> &completion) = 0;
    /// Adds the tip to its locale's total and writes the record before returning; false when
    /// the total cannot be held exactly, and the record is then left as it was.
    [[nodiscard]] virtual bool record(const Tip &tip) = 0;
};

} // namespace orbiscribe
