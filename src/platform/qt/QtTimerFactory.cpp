// The timer factory of the program: QTimers on the main thread.
#include "platform/qt/QtTimerFactory.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QPointer>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <cassert>
#include <climits>
#include <cmath>

namespace orbiscribe {

namespace {

// Shared by the handle, the posted start and the timeout handler: `invalidated` may be set from
// any thread, while `timer` is read and written only on the main thread and turns null once the
// QTimer is deleted.
struct TimerState
{
    std::atomic<bool> invalidated{false};
    QPointer<QTimer> timer; // main thread only
};

// Runs the work at once when already on the main thread; otherwise it is posted to the application
// object's event loop.
void runOnMainThread(std::function<void()> work)
{
    auto *application = QCoreApplication::instance();
    assert(application && "timers need the application object");
    if (QThread::currentThread() == application->thread()) {
        work();
        return;
    }
    QMetaObject::invokeMethod(application, std::move(work), Qt::QueuedConnection);
}

// Zero, negative and NaN intervals all give 0, because NaN fails `> 0`. For example, 1.5 s gives
// 1500 ms, and very long intervals are clamped to INT_MAX.
int toMilliseconds(double seconds)
{
    if (!(seconds > 0))
        return 0;
    return static_cast<int>(
        std::min(std::llround(seconds * 1000.0), static_cast<long long>(INT_MAX)));
}

class QtTimer final : public AppleTimer
{
public:
    explicit QtTimer(std::shared_ptr<TimerState> state)
        : state_(std::move(state))
    {}

    void invalidate() override
    {
        // The exchange lets only the first invalidate go on, so a second call posts nothing.
        if (state_->invalidated.exchange(true))
            return;
        runOnMainThread([state = state_] {
            // The timer is null when the posted start has not made one yet, or when a one-shot has
            // already fired and been deleted.
            if (!state->timer)
                return;
            state->timer->stop();
            state->timer->deleteLater();
        });
    }

private:
    std::shared_ptr<TimerState> state_;
};

void startTimer(const std::shared_ptr<TimerState> &state, int milliseconds, bool repeats,
                std::function<void()> block)
{
    // Invalidated before this posted start ran, so no timer is made at all.
    if (state->invalidated)
        return;
    // Parented to the application, so a timer nobody invalidates still goes at exit.
    auto *timer = new QTimer(QCoreApplication::instance());
    timer->setTimerType(Qt::PreciseTimer);
    timer->setSingleShot(!repeats);
    // A repeating timer of 0 ms would starve the event loop.
    timer->setInterval(repeats ? std::max(milliseconds, 1) : milliseconds);
    // For a one-shot, the exchange claims its single firing, so a later invalidate finds the flag
    // set and returns early.
    QObject::connect(timer, &QTimer::timeout, timer, [state, repeats, timer, block] {
        // Invalidated from another thread while this firing was on its way.
        if (repeats ? state->invalidated.load() : state->invalidated.exchange(true))
            return;
        if (!repeats)
            timer->deleteLater();
        block();
    });
    // Stored so that invalidate can stop and delete it.
    state->timer = timer;
    timer->start();
}

} // namespace

TimerFactory makeQtTimerFactory()
{
    return [](double intervalSeconds, bool repeats,
              std::function<void()> block) -> std::shared_ptr<AppleTimer> {
        // The state is made first, so a handle invalidated before the timer starts still stops it
        // from ever being made.
        auto state = std::make_shared<TimerState>();
        const int milliseconds = toMilliseconds(intervalSeconds);
        runOnMainThread([state, milliseconds, repeats, block = std::move(block)] {
            startTimer(state, milliseconds, repeats, block);
        });
        return std::make_shared<QtTimer>(state);
    };
}

} // namespace orbiscribe
