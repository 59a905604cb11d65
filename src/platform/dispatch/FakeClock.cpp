// A clock for tests: time moves only when told, and timers fire on the caller's thread.
#include "platform/dispatch/FakeClock.h"

#include <algorithm>
#include <cstdint>
#include <mutex>
#include <vector>

namespace orbiscribe {

namespace {

// Like the platform timer, a repeating interval is never shorter than this, so that advance()
// always ends.
constexpr double minimumInterval = 0.0001;

} // namespace

// State is shared by the clock, every factory it hands out and every date oracle, so those may
// outlive the FakeClock object. The mutex guards all of its fields.
struct FakeClock::State
{
    struct Timer
    {
        // Ids come from nextId, so they grow in creation order. advance uses them to break ties
        // between timers due at the same time.
        std::uint64_t id = 0;
        // Due time in seconds since start, on the same scale as elapsed.
        double due = 0;
        double interval = 0;
        bool repeats = false;
        // The block sits behind a shared_ptr, so advance can copy the pointer, drop the lock and
        // call it even if the timer is erased or invalidated meanwhile.
        std::shared_ptr<std::function<void()>> block;
    };

    std::chrono::system_clock::time_point start;
    mutable std::mutex mutex;
    double elapsed = 0;
    std::uint64_t nextId = 0;
    std::vector<Timer> timers; // live timers only

    std::chrono::system_clock::time_point now() const
    {
        std::lock_guard lock(mutex);
        // elapsed is a count of seconds as a double. For example, 1.5 becomes 1.5 s in
        // system_clock's duration and is added to start.
        return start + std::chrono::duration_cast<std::chrono::system_clock::duration>(
                           std::chrono::duration<double>(elapsed));
    }

    void invalidate(std::uint64_t id)
    {
        std::lock_guard lock(mutex);
        std::erase_if(timers, [id](const Timer &timer) { return timer.id == id; });
    }
};

namespace {

// A FakeTimer holds only a callback, which erases its entry by id. A second invalidate finds
// nothing to erase, and neither does an invalidate after a one-shot has fired.
class FakeTimer final : public AppleTimer
{
public:
    explicit FakeTimer(std::function<void()> invalidator)
        : invalidator_(std::move(invalidator))
    {}

    void invalidate() override { invalidator_(); }

private:
    std::function<void()> invalidator_;
};

} // namespace

FakeClock::FakeClock(std::chrono::system_clock::time_point start)
    : state_(std::make_shared<State>())
{
    state_->start = start;
}

FakeClock::~FakeClock() = default;

std::chrono::system_clock::time_point FakeClock::now() const
{
    return state_->now();
}

double FakeClock::elapsed() const
{
    std::lock_guard lock(state_->mutex);
    return state_->elapsed;
}

void FakeClock::advance(double seconds)
{
    std::unique_lock lock(state_->mutex);
    // Negative seconds are treated as zero, so time never moves back.
    const double target = state_->elapsed + std::max(seconds, 0.0);
    for (;;) {
        // Earliest due first; among equals, the one made first.
        auto next = std::ranges::min_element(state_->timers, [](const auto &a, const auto &b) {
            return a.due != b.due ? a.due < b.due : a.id < b.id;
        });
        if (next == state_->timers.end() || next->due > target)
            break;
        // max keeps elapsed from ever decreasing while timers fire in due order.
        state_->elapsed = std::max(state_->elapsed, next->due);
        auto block = next->block;
        // A repeating timer stays in the list and moves on one interval, and the loop finds it
        // again while it is still due. For example, with interval 1, advance(3) fires it at 1, 2
        // and 3.
        if (next->repeats)
            next->due += next->interval;
        else
            state_->timers.erase(next);
        // The lock is released around the block, so the block can call now(), make timers or
        // invalidate them. The earliest-timer search then restarts from the updated list.
        lock.unlock();
        (*block)();
        lock.lock();
    }
    // Time ends exactly at target, whether or not any timer fired.
    state_->elapsed = target;
}

TimerFactory FakeClock::timerFactory()
{
    return [state = state_](double intervalSeconds, bool repeats,
                            std::function<void()> block) -> std::shared_ptr<AppleTimer> {
        std::lock_guard lock(state->mutex);
        // A repeating interval is raised to minimumInterval, so advance cannot fire it forever at
        // one due time. A one-shot may have interval zero and fires on the next advance, even
        // advance(0).
        const double interval =
            repeats ? std::max(intervalSeconds, minimumInterval) : std::max(intervalSeconds, 0.0);
        const std::uint64_t id = state->nextId++;
        state->timers.push_back({id, state->elapsed + interval, interval, repeats,
                                 std::make_shared<std::function<void()>>(std::move(block))});
        // The timer holds only a weak pointer to the state. Once the clock and every factory are
        // gone, invalidate does nothing.
        return std::make_shared<FakeTimer>([weakState = std::weak_ptr<State>(state), id] {
            if (auto owner = weakState.lock())
                owner->invalidate(id);
        });
    };
}

std::size_t FakeClock::liveTimers() const
{
    std::lock_guard lock(state_->mutex);
    return state_->timers.size();
}

DateOracle FakeClock::dateOracle()
{
    return [state = state_] { return state->now(); };
}

} // namespace orbiscribe
