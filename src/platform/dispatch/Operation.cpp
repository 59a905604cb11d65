// A unit of work with dependencies and cancellation, run by an OperationQueue.
#include "platform/dispatch/Operation.h"

#include <algorithm>
#include <cassert>

namespace orbiscribe {

Operation::~Operation() = default;

// started_ is set under the lock, and the assert catches a second start in builds without NDEBUG.
void Operation::start()
{
    {
        std::lock_guard lock(mutex_);
        assert(!started_ && "an operation runs once");
        started_ = true;
        executing_ = true;
    }
    // main runs without the lock held, so it may call isCancelled and the other members.
    main();
    std::function<void()> completion;
    std::vector<std::function<void()>> observers;
    // Dependencies are only needed until the operation runs: holding them after would keep a
    // whole graph of finished operations, and every result in it, alive until its last one
    // goes. Released outside the lock, as their destructors may release further operations.
    std::vector<std::shared_ptr<Operation>> finishedDependencies;
    {
        std::lock_guard lock(mutex_);
        executing_ = false;
        finished_ = true;
        // The completion block and the observers are moved out under the lock and run outside it,
        // so they may call back into this operation. Emptying the members means each one runs only
        // once.
        completion = std::move(completionBlock_);
        completionBlock_ = nullptr;
        observers = std::move(finishObservers_);
        finishObservers_.clear();
        finishedDependencies = std::move(dependencies_);
        dependencies_.clear();
    }
    finishedDependencies.clear();
    if (completion)
        completion();
    // Observers run after the completion block. OperationQueue registers them to remove the
    // operation from its entries and to start dependants.
    for (auto &observer : observers)
        observer();
    {
        std::lock_guard lock(mutex_);
        // settled_ is set only after every observer returns, so waitUntilFinished also sees the
        // operation removed from its queue.
        settled_ = true;
    }
    finishedCondition_.notify_all();
}

void Operation::cancel()
{
    // cancel uses an atomic store and does not take the mutex, so it never waits on the lock.
    cancelled_.store(true);
}

bool Operation::isCancelled() const
{
    return cancelled_.load();
}

bool Operation::isExecuting() const
{
    std::lock_guard lock(mutex_);
    return executing_;
}

bool Operation::isFinished() const
{
    std::lock_guard lock(mutex_);
    return finished_;
}

bool Operation::isReady() const
{
    // The dependencies are copied under the lock and checked outside it. After start has released
    // them the list is empty, so a finished operation reports ready.
    const auto dependencies = this->dependencies();
    return std::ranges::all_of(dependencies,
                               [](const auto &dependency) { return dependency->isFinished(); });
}

void Operation::addDependency(std::shared_ptr<Operation> operation)
{
    assert(operation && operation.get() != this && "an operation cannot depend on itself");
    std::lock_guard lock(mutex_);
    assert(!started_ && "dependencies are added before the operation runs");
    dependencies_.push_back(std::move(operation));
}

std::vector<std::shared_ptr<Operation>> Operation::dependencies() const
{
    std::lock_guard lock(mutex_);
    return dependencies_;
}

void Operation::setCompletionBlock(std::function<void()> block)
{
    std::lock_guard lock(mutex_);
    completionBlock_ = std::move(block);
}

void Operation::waitUntilFinished()
{
    std::unique_lock lock(mutex_);
    finishedCondition_.wait(lock, [this] { return settled_; });
}

bool Operation::addFinishObserver(std::function<void()> observer)
{
    std::lock_guard lock(mutex_);
    // finished_ is checked under the same lock that start holds when it sets finished_ and takes
    // the observers. An observer is therefore either taken by start or refused here.
    if (finished_)
        return false;
    finishObservers_.push_back(std::move(observer));
    return true;
}

BlockOperation::BlockOperation(std::function<void()> block)
    : block_(std::move(block))
{}

void BlockOperation::main()
{
    if (block_)
        block_();
}

} // namespace orbiscribe
