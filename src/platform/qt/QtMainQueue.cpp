// The main queue of the program: blocks run on the Qt event loop of the main thread.
#include "platform/qt/QtMainQueue.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QObject>
#include <QThread>
#include <QTimer>

#include <cassert>

namespace orbiscribe {

QtMainQueue::QtMainQueue()
    : context_(std::make_unique<QObject>())
{
    assert(QCoreApplication::instance() && "the main queue needs the application object");
    assert(isMainThread() && "build the main queue on the main thread");
}

QtMainQueue::~QtMainQueue() = default;

void QtMainQueue::async(std::function<void()> block)
{
    // A queued call is a posted event: asynchronous even from the main thread, and posted
    // events of one priority are delivered in the order posted.
    QMetaObject::invokeMethod(
        context_.get(), [block = std::move(block)] { block(); }, Qt::QueuedConnection);
}

void QtMainQueue::after(std::chrono::nanoseconds delay, std::function<void()> block)
{
    const auto milliseconds =
        std::max(std::chrono::ceil<std::chrono::milliseconds>(delay), std::chrono::milliseconds(0));
    QObject *context = context_.get();
    // Timers belong to the thread that starts them: start this one on the main thread.
    async([context, milliseconds, block = std::move(block)] {
        QTimer::singleShot(milliseconds, Qt::PreciseTimer, context, block);
    });
}

bool QtMainQueue::isMainThread()
{
    const auto *application = QCoreApplication::instance();
    return application && QThread::currentThread() == application->thread();
}

} // namespace orbiscribe
