// A value operation whose result is that of a function.
#pragma once

#include "foundation/ValueOperation.h"

namespace orbiscribe {

template <class Value, class Failure>
class BlockValueOperation final : public ValueOperation<Value, Failure>
{
public:
    using OptionalResult = typename ValueOperation<Value, Failure>::OptionalResult;

    explicit BlockValueOperation(std::function<OptionalResult()> block)
        : block_(std::move(block))
    {}

protected:
    OptionalResult calculateResult() override { return block_(); }

private:
    std::function<OptionalResult()> block_;
};

} // namespace orbiscribe
