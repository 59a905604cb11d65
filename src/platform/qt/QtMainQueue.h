// The main queue of the program: blocks run on the Qt event loop of the main thread.
#pragma once

#include "platform/dispatch/DispatchQueue.h"

#include <memory>

class QObject;

namespace orbiscribe {

/// Posts every block to the main thread's event loop, first in first out, never running it
/// before async returns (even when called on the main thread). Callable from any thread; build
/// and destroy it on the main thread, after the application object exists. Blocks still queued
/// when the queue is destroyed are dropped.
class QtMainQueue final : public DispatchQueue
{
public:
    QtMainQueue();
    ~QtMainQueue() override;

    QtMainQueue(const QtMainQueue &) = delete;
    QtMainQueue &operator=(const QtMainQueue &) = delete;

    void async(std::function<void()> block) override;
    void after(std::chrono::nanoseconds delay, std::function<void()> block) override;

    /// True on the thread that runs the Qt event loop of the application.
    static bool isMainThread();

private:
    std::unique_ptr<QObject> context_;
};

} // namespace orbiscribe
