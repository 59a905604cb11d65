// A cancellable operation that computes one optional Result and hands it on.
#pragma once

#include "foundation/StageTimes.h"
#include "platform/dispatch/Operation.h"

#include <expected>
#include <functional>
#include <mutex>
#include <optional>

namespace orbiscribe {

/// Computes its result once, in main(), on the thread of the queue that runs it. An absent
/// result means there was nothing to report, which is not a failure. `result` is written before
/// the operation finishes and read by dependants only after, so it needs no lock of its own.
template <class Value, class Failure> class ValueOperation : public Operation
{
public:
    using Result = std::expected<Value, Failure>;
    using OptionalResult = std::optional<Result>;
    using FinishCallback = std::function<void(const OptionalResult &)>;

    /// Read it once the operation has finished.
    const OptionalResult &result() const { return result_; }
    void setResult(OptionalResult result) { result_ = std::move(result); }

    /// Told the stored result at the end of a run that was not cancelled, on the running thread.
    void setOnFinish(FinishCallback onFinish)
    {
        std::lock_guard lock(onFinishMutex_);
        onFinish_ = std::move(onFinish);
    }
    /// Times calculateResult as `step` in `times` (nothing when null); set it before the
    /// operation is queued.
    void timeAs(StageTimes *times, PipelineStep step)
    {
        stageTimes_ = times;
        step_ = step;
    }

protected:
    /// The work of the operation; may check isCancelled() and return early.
    virtual OptionalResult calculateResult() = 0;
    /// Called after onFinish on a run that was not cancelled; subclasses release inputs here.
    virtual void cleanup() {}

    void main() final
    {
        if (isCancelled())
            return;
        {
            const StageTimes::Scope timed(stageTimes_, step_);
            // Kept even when the operation is cancelled while it calculates.
            setResult(calculateResult());
        }
        if (isCancelled())
            return;
        FinishCallback onFinish;
        {
            std::lock_guard lock(onFinishMutex_);
            onFinish = onFinish_;
        }
        if (onFinish)
            onFinish(result_);
        cleanup();
    }

private:
    OptionalResult result_;
    std::mutex onFinishMutex_;
    FinishCallback onFinish_;
    StageTimes *stageTimes_ = nullptr;
    PipelineStep step_ = PipelineStep::match;
};

} // namespace orbiscribe
