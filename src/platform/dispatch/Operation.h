// A unit of work with dependencies and cancellation, run by an OperationQueue.
#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace orbiscribe {

class OperationQueue;

/// Runs main() once. It starts only after every dependency has finished (cancelled ones
/// included). Cancelling only raises a flag: main() still runs and is expected to check
/// isCancelled(), and the operation's dependants still run. All members are thread-safe.
class Operation : public std::enable_shared_from_this<Operation>
{
public:
    Operation() = default;
    virtual ~Operation();

    Operation(const Operation &) = delete;
    Operation &operator=(const Operation &) = delete;

    /// Runs main() on the calling thread, then marks the operation finished and calls the
    /// completion block. Queues call it; call it directly only for an operation on no queue.
    void start();

    void cancel();
    bool isCancelled() const;
    bool isExecuting() const;
    bool isFinished() const;
    /// True when every dependency has finished.
    bool isReady() const;

    /// Add dependencies before the operation is queued.
    void addDependency(std::shared_ptr<Operation> operation);
    /// The dependencies until the operation has finished; none after, as it lets them go.
    std::vector<std::shared_ptr<Operation>> dependencies() const;

    /// Called once on the thread that ran main(), after the operation has finished.
    void setCompletionBlock(std::function<void()> block);
    /// Blocks the calling thread until the operation has finished and its completion block has
    /// returned.
    void waitUntilFinished();

protected:
    virtual void main() = 0;

private:
    friend class OperationQueue;

    /// Registers a call for when the operation finishes; false (and no call) if it already has.
    bool addFinishObserver(std::function<void()> observer);

    mutable std::mutex mutex_;
    std::condition_variable finishedCondition_;
    std::atomic<bool> cancelled_{false};
    bool started_ = false;
    bool executing_ = false;
    bool finished_ = false;
    bool settled_ = false; // finished, and the completion block has returned
    bool queued_ = false;
    std::vector<std::shared_ptr<Operation>> dependencies_;
    std::function<void()> completionBlock_;
    std::vector<std::function<void()>> finishObservers_;
};

/// An operation that runs a function.
class BlockOperation final : public Operation
{
public:
    explicit BlockOperation(std::function<void()> block);

protected:
    void main() override;

private:
    std::function<void()> block_;
};

} // namespace orbiscribe
