// Runs operations once their dependencies have finished, up to a concurrency limit.
#pragma once

#include "platform/dispatch/Operation.h"

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace orbiscribe {

class DispatchQueue;

namespace detail {
class WorkerPool;
}

/// Starts ready operations in the order they were added, at most maxConcurrentOperationCount at
/// once, either on threads of its own or as blocks on a target queue (the main operation queue
/// "kMainQueue" targets the main queue; tests target a ManualQueue). Thread-safe.
class OperationQueue
{
public:
    /// As many at once as the process may use processors (availableProcessorCount).
    static constexpr int defaultMaxConcurrentOperationCount = -1;

    /// Runs operations on threads of its own. The destructor waits for every added operation.
    OperationQueue(std::string name, int maxConcurrentOperationCount);
    /// Runs each ready operation as one block on `target`, which must outlive the queue's work.
    /// The destructor does not wait.
    OperationQueue(std::string name, DispatchQueue &target);
    ~OperationQueue();

    OperationQueue(const OperationQueue &) = delete;
    OperationQueue &operator=(const OperationQueue &) = delete;

    /// Adds an operation; an operation belongs to one queue and is added once.
    void addOperation(std::shared_ptr<Operation> operation);
    void addOperation(std::function<void()> block);
    void addOperations(std::vector<std::shared_ptr<Operation>> operations, bool waitUntilFinished);
    /// Cancels every operation not yet finished; they still run (and see the flag).
    void cancelAllOperations();
    /// Blocks until every added operation has finished. Never call it from the queue's own work
    /// or, for a target queue, from the thread that must run that queue.
    void waitUntilAllOperationsAreFinished();
    /// Operations added and not yet finished.
    std::size_t operationCount() const;
    void setMaxConcurrentOperationCount(int count);
    int maxConcurrentOperationCount() const;
    const std::string &name() const;

private:
    struct State;

    std::string name_;
    std::shared_ptr<State> state_;
    std::unique_ptr<detail::WorkerPool> pool_;
};

} // namespace orbiscribe
