// A value operation that pairs the results of two others.
#pragma once

#include "foundation/ValueOperation.h"

#include <memory>
#include <utility>

namespace orbiscribe {

/// Depends on both inputs. Absent when either input is missing or has no result (even if the
/// other failed); otherwise A's failure, then B's failure, then the pair.
template <class A, class B, class Failure>
class ZipOperation final : public ValueOperation<std::pair<A, B>, Failure>
{
public:
    using OptionalResult = typename ValueOperation<std::pair<A, B>, Failure>::OptionalResult;

    ZipOperation(std::shared_ptr<ValueOperation<A, Failure>> operationA,
                 std::shared_ptr<ValueOperation<B, Failure>> operationB)
        : operationA_(std::move(operationA))
        , operationB_(std::move(operationB))
    {
        if (operationA_)
            this->addDependency(operationA_);
        if (operationB_)
            this->addDependency(operationB_);
    }

    /// Null once a run has completed: the zip no longer holds its inputs.
    const std::shared_ptr<ValueOperation<A, Failure>> &operationA() const { return operationA_; }
    const std::shared_ptr<ValueOperation<B, Failure>> &operationB() const { return operationB_; }

protected:
    OptionalResult calculateResult() override
    {
        if (!operationA_ || !operationA_->result())
            return std::nullopt;
        if (!operationB_ || !operationB_->result())
            return std::nullopt;
        const auto &a = *operationA_->result();
        const auto &b = *operationB_->result();
        if (!a)
            return std::unexpected(a.error());
        if (!b)
            return std::unexpected(b.error());
        return std::pair<A, B>(*a, *b);
    }

    void cleanup() override
    {
        operationA_.reset();
        operationB_.reset();
    }

private:
    std::shared_ptr<ValueOperation<A, Failure>> operationA_;
    std::shared_ptr<ValueOperation<B, Failure>> operationB_;
};

} // namespace orbiscribe
