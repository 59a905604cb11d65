// Runs operations once their dependencies have finished, up to a concurrency limit.
#include "platform/dispatch/OperationQueue.h"

#include "platform/dispatch/DispatchQueue.h"
#include "platform/dispatch/ProcessorCount.h"
#include "platform/dispatch/WorkerThreads.h"
#include "platform/dispatch/detail/WorkerPool.h"

#include <algorithm>
#include <cassert>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace orbiscribe {

namespace {

// A count of zero or less, such as defaultMaxConcurrentOperationCount (-1), means
// availableProcessorCount.
int effectiveLimit(int count)
{
    return count > 0 ? count : availableProcessorCount();
}

/// Every queue's state, for the program's end (cancelAllQueuedOperations). Never destroyed.
struct QueueRegistry
{
    // The state is held as weak_ptr<void> together with a plain function that casts it back, so
    // the registry needs no State type.
    struct Entry
    {
        std::weak_ptr<void> state;
        void (*cancelAll)(void *state);
    };

    std::mutex mutex;
    std::vector<Entry> queues;

    void add(std::weak_ptr<void> state, void (*cancelAll)(void *))
    {
        std::lock_guard lock(mutex);
        // Expired entries are pruned on each add, so destroyed queues do not pile up.
        std::erase_if(queues, [](const Entry &queue) { return queue.state.expired(); });
        queues.push_back({std::move(state), cancelAll});
    }
};

QueueRegistry &queueRegistry()
{
    // The registry is allocated on the heap and never deleted, so it stays usable while other
    // statics are destroyed at program end.
    static QueueRegistry *const registry = new QueueRegistry;
    return *registry;
}

} // namespace

/// Shared with the blocks in flight and with the finish observers of dependencies, so that
/// neither needs the queue object itself to be alive.
struct OperationQueue::State : std::enable_shared_from_this<OperationQueue::State>
{
    struct Entry
    {
        std::shared_ptr<Operation> operation;
        // An entry is marked started when its operation is handed to execute. It stays in entries
        // until the operation finishes.
        bool started = false;
    };

    void add(std::shared_ptr<Operation> operation);
    void pump();
    void finished(const Operation *operation);
    void cancelAll();

    mutable std::mutex mutex;
    std::condition_variable idle;
    std::vector<Entry> entries; // added and not finished, in the order added
    int maxConcurrent = 1;
    // Counts entries that are started and not yet finished; pump keeps it at or below
    // maxConcurrent.
    int running = 0;
    // Hands a block to the threads or the target queue; emptied when the queue goes away.
    std::function<void(std::function<void()>)> execute;
};

void OperationQueue::State::add(std::shared_ptr<Operation> operation)
{
    // Observers are registered outside our lock: a dependency finishing at this moment calls
    // pump(), which takes it.
    std::weak_ptr<State> weakState = weak_from_this();
    // Each dependency gets an observer that calls pump again when it finishes, so the operation
    // starts after its last dependency. A dependency that has already finished refuses the
    // observer, and isReady already counts it as finished.
    for (const auto &dependency : operation->dependencies())
        dependency->addFinishObserver([weakState] {
            if (auto state = weakState.lock())
                state->pump();
        });
    // Leaving the queue is part of finishing, so whoever waits for the operation sees the
    // queue without it.
    [[maybe_unused]] const bool added =
        operation->addFinishObserver([weakState, finishing = operation.get()] {
            // Only a raw pointer to the operation is captured, and it is used just to match the
            // entry to erase.
            if (auto state = weakState.lock())
                state->finished(finishing);
        });
    assert(added && "a finished operation cannot be added");
    {
        std::lock_guard lock(mutex);
        entries.push_back({std::move(operation), false});
    }
    // pump starts the operation at once if it is ready and a slot is free.
    pump();
}

void OperationQueue::State::pump()
{
    std::vector<std::shared_ptr<Operation>> ready;
    std::function<void(std::function<void()>)> executor;
    {
        std::lock_guard lock(mutex);
        // Entries are scanned in the order added, and a waiting entry does not block later ones.
        // For example, with limit 2 and one running, and A waiting, B ready, C ready: B starts and
        // C waits.
        for (auto &entry : entries) {
            if (running >= maxConcurrent)
                break;
            if (entry.started || !entry.operation->isReady())
                continue;
            entry.started = true;
            ++running;
            ready.push_back(entry.operation);
        }
        // execute is copied under the lock and called outside it. Once the destructor has emptied
        // it, nothing more is handed out.
        executor = execute;
    }
    if (!executor)
        return;
    for (auto &operation : ready)
        executor([state = shared_from_this(), operation] { operation->start(); });
}

void OperationQueue::State::finished(const Operation *operation)
{
    {
        std::lock_guard lock(mutex);
        std::erase_if(entries,
                      [&](const Entry &entry) { return entry.operation.get() == operation; });
        // running drops here because each operation handed out reaches finished() through its own
        // observer.
        --running;
    }
    // Wakes waitUntilAllOperationsAreFinished, then lets pump fill the freed slot.
    idle.notify_all();
    pump();
}

void OperationQueue::State::cancelAll()
{
    std::vector<std::shared_ptr<Operation>> operations;
    {
        std::lock_guard lock(mutex);
        // Operations are collected under the lock and cancelled outside it. cancel only raises
        // each flag.
        for (const auto &entry : entries)
            operations.push_back(entry.operation);
    }
    for (const auto &operation : operations)
        operation->cancel();
}

OperationQueue::OperationQueue(std::string name, int maxConcurrentOperationCount)
    : name_(std::move(name))
    , state_(std::make_shared<State>())
    , pool_(
          std::make_unique<detail::WorkerPool>(name_, effectiveLimit(maxConcurrentOperationCount)))
{
    // The registry keeps only a weak pointer, so it never keeps a queue's state alive.
    queueRegistry().add(state_, [](void *state) { static_cast<State *>(state)->cancelAll(); });
    state_->maxConcurrent = effectiveLimit(maxConcurrentOperationCount);
    state_->execute = [pool = pool_.get()](std::function<void()> block) {
        pool->async(std::move(block));
    };
}

OperationQueue::OperationQueue(std::string name, DispatchQueue &target)
    : name_(std::move(name))
    , state_(std::make_shared<State>())
{
    queueRegistry().add(state_, [](void *state) { static_cast<State *>(state)->cancelAll(); });
    state_->maxConcurrent = 1;
    // A target queue starts one operation at a time. The target is captured by reference, so it
    // must outlive every block handed to it.
    state_->execute = [&target](std::function<void()> block) { target.async(std::move(block)); };
}

OperationQueue::~OperationQueue()
{
    // Only a queue with its own threads waits here. A target queue only empties execute, so
    // operations not yet handed out never start, while blocks already on the target hold the
    // state.
    if (pool_)
        waitUntilAllOperationsAreFinished();
    std::lock_guard lock(state_->mutex);
    state_->execute = nullptr;
}

void OperationQueue::addOperation(std::shared_ptr<Operation> operation)
{
    assert(operation && "no operation to add");
    {
        std::lock_guard lock(operation->mutex_);
        // queued_ is checked under the operation's own mutex, and the assert catches a second add
        // in builds without NDEBUG.
        assert(!operation->queued_ && "an operation is added to one queue, once");
        operation->queued_ = true;
    }
    state_->add(std::move(operation));
}

void OperationQueue::addOperation(std::function<void()> block)
{
    addOperation(std::make_shared<BlockOperation>(std::move(block)));
}

void OperationQueue::addOperations(std::vector<std::shared_ptr<Operation>> operations,
                                   bool waitUntilFinished)
{
    for (const auto &operation : operations)
        addOperation(operation);
    // With waiting, each operation is waited on in turn, until it has settled.
    if (!waitUntilFinished)
        return;
    for (const auto &operation : operations)
        operation->waitUntilFinished();
}

void OperationQueue::cancelAllOperations()
{
    state_->cancelAll();
}

void OperationQueue::waitUntilAllOperationsAreFinished()
{
    std::unique_lock lock(state_->mutex);
    // The wait ends when entries is empty. finished() notifies idle after each removal.
    state_->idle.wait(lock, [this] { return state_->entries.empty(); });
}

std::size_t OperationQueue::operationCount() const
{
    std::lock_guard lock(state_->mutex);
    return state_->entries.size();
}

void OperationQueue::setMaxConcurrentOperationCount(int count)
{
    // On a target queue, counts below 1 become 1 rather than the processor count. The pool grows
    // before the limit rises, and pump then fills the new slots at once.
    const int limit = pool_ ? effectiveLimit(count) : std::max(count, 1);
    if (pool_)
        pool_->ensureThreads(limit);
    {
        std::lock_guard lock(state_->mutex);
        state_->maxConcurrent = limit;
    }
    state_->pump();
}

int OperationQueue::maxConcurrentOperationCount() const
{
    std::lock_guard lock(state_->mutex);
    return state_->maxConcurrent;
}

const std::string &OperationQueue::name() const
{
    return name_;
}

void cancelAllQueuedOperations()
{
    // Strong references are taken under the registry lock, and cancelAll runs outside it. The
    // shared_ptrs keep each state alive during its call.
    std::vector<std::pair<std::shared_ptr<void>, void (*)(void *)>> queues;
    {
        QueueRegistry &all = queueRegistry();
        std::lock_guard lock(all.mutex);
        for (const auto &queue : all.queues)
            if (auto state = queue.state.lock())
                queues.emplace_back(std::move(state), queue.cancelAll);
    }
    for (const auto &[state, cancelAll] : queues)
        cancelAll(state.get());
}

} // namespace orbiscribe
