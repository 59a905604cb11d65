// A value operation that collects the results of many others, in order.
#pragma once

#include "foundation/ValueOperation.h"

#include <memory>
#include <optional>
#include <vector>

namespace orbiscribe {

/// Depends on every input. Absent as soon as an input has no result; a failure ends the gather
/// with that failure, or, with ignoreFailures, leaves an empty element at its position.
template <class Value, class Failure>
class GatherOperation final : public ValueOperation<std::vector<std::optional<Value>>, Failure>
{
public:
    using Input = std::shared_ptr<ValueOperation<Value, Failure>>;
    using OptionalResult =
        typename ValueOperation<std::vector<std::optional<Value>>, Failure>::OptionalResult;

    GatherOperation(std::vector<Input> dependentOperations, bool ignoreFailures)
        : dependentOperations_(std::move(dependentOperations))
        , ignoreFailures_(ignoreFailures)
    {
        for (const auto &operation : dependentOperations_)
            this->addDependency(operation);
    }

    /// Empty once a run has completed: the gather no longer holds its inputs.
    const std::vector<Input> &dependentOperations() const { return dependentOperations_; }
    bool ignoreFailures() const { return ignoreFailures_; }

protected:
    OptionalResult calculateResult() override
    {
        std::vector<std::optional<Value>> values;
        values.reserve(dependentOperations_.size());
        for (const auto &operation : dependentOperations_) {
            const auto &result = operation->result();
            if (!result)
                return std::nullopt;
            if (!*result) {
                if (!ignoreFailures_)
                    return std::unexpected(result->error());
                values.emplace_back(std::nullopt);
                continue;
            }
            values.emplace_back(**result);
        }
        return values;
    }

    void cleanup() override { dependentOperations_.clear(); }

private:
    std::vector<Input> dependentOperations_;
    bool ignoreFailures_;
};

} // namespace orbiscribe
