// The calling contract of the asynchronous file and image services. Private to the library.
#pragma once

#include "platform/dispatch/OperationQueue.h"

#include <functional>
#include <memory>
#include <utility>

namespace orbiscribe::detail {

/// Adds one operation to `workQueue` that computes the result, which then adds one operation to
/// `mainQueue` that hands it to the completion. The completion never runs on the caller's stack.
template <typename Work, typename Completion>
void runThenComplete(OperationQueue &workQueue, std::shared_ptr<OperationQueue> mainQueue,
                     Work work, Completion completion)
{
    workQueue.addOperation([mainQueue = std::move(mainQueue), work = std::move(work),
                            completion = std::move(completion)]() mutable {
        mainQueue->addOperation(
            [result = work(), completion = std::move(completion)]() mutable {
                completion(std::move(result));
            });
    });
}

} // namespace orbiscribe::detail
