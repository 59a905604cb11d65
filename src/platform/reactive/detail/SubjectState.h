// The subscriber list shared by the subjects and their tokens.
#pragma once

#include "platform/reactive/AnyCancellable.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace orbiscribe::detail {

/// Subscribers are called without any lock held, so a subscriber may send, subscribe or cancel
/// (itself included) while it is being called. Sends from several threads at once are each
/// delivered whole, but may reach a subscriber in either order. A subject that keeps a current
/// value skips a subscriber that has already been handed a newer value (a send from inside a
/// delivery, or one that overtook a new subscription's first value), so that subscribers end on
/// the current value rather than on an older one.
template <class T> class SubjectState : public std::enable_shared_from_this<SubjectState<T>>
{
public:
    struct Subscriber
    {
        std::function<void(const T &)> receiveValue;
        std::function<void()> receiveCompletion;
        std::atomic<bool> active{true};
        // The newest version of the current value this subscriber has been given; -1: none.
        std::atomic<std::int64_t> version{-1};
    };

    explicit SubjectState(std::optional<T> current)
        : current_(std::move(current))
    {}

    AnyCancellable subscribe(std::function<void(const T &)> receiveValue,
                             std::function<void()> receiveCompletion)
    {
        auto subscriber = std::make_shared<Subscriber>();
        subscriber->receiveValue = std::move(receiveValue);
        subscriber->receiveCompletion = std::move(receiveCompletion);
        std::optional<T> initial;
        std::int64_t initialVersion = 0;
        bool alreadyCompleted = false;
        {
            std::lock_guard lock(mutex_);
            alreadyCompleted = completed_;
            if (!completed_) {
                subscribers_.push_back(subscriber);
                initial = current_;
                initialVersion = version_;
            }
        }
        if (alreadyCompleted) {
            if (subscriber->receiveCompletion)
                subscriber->receiveCompletion();
            return AnyCancellable();
        }
        AnyCancellable token([weakState = this->weak_from_this(),
                              weakSubscriber = std::weak_ptr<Subscriber>(subscriber)] {
            auto ended = weakSubscriber.lock();
            if (!ended)
                return;
            ended->active = false;
            if (auto state = weakState.lock())
                state->remove(ended.get());
        });
        if (initial && subscriber->active && subscriber->receiveValue &&
            claim(*subscriber, initialVersion))
            subscriber->receiveValue(*initial);
        return token;
    }

    void send(const T &value, bool keepAsCurrent)
    {
        std::vector<std::shared_ptr<Subscriber>> snapshot;
        std::int64_t version = 0;
        {
            std::lock_guard lock(mutex_);
            if (completed_)
                return;
            if (keepAsCurrent) {
                current_ = value;
                version = ++version_;
            }
            snapshot = subscribers_;
        }
        for (const auto &subscriber : snapshot)
            if (subscriber->active && subscriber->receiveValue &&
                (!keepAsCurrent || claim(*subscriber, version)))
                subscriber->receiveValue(value);
    }

    void complete()
    {
        std::vector<std::shared_ptr<Subscriber>> snapshot;
        {
            std::lock_guard lock(mutex_);
            if (completed_)
                return;
            completed_ = true;
            snapshot = std::move(subscribers_);
            subscribers_.clear();
        }
        for (const auto &subscriber : snapshot) {
            if (subscriber->active.exchange(false) && subscriber->receiveCompletion)
                subscriber->receiveCompletion();
        }
    }

    T current() const
    {
        std::lock_guard lock(mutex_);
        return *current_;
    }

    bool completed() const
    {
        std::lock_guard lock(mutex_);
        return completed_;
    }

    std::size_t subscriberCount() const
    {
        std::lock_guard lock(mutex_);
        return subscribers_.size();
    }

private:
    /// Records that the subscriber gets `version`; false when it already has a newer one.
    static bool claim(Subscriber &subscriber, std::int64_t version)
    {
        std::int64_t seen = subscriber.version.load();
        while (seen < version)
            if (subscriber.version.compare_exchange_weak(seen, version))
                return true;
        return false;
    }

    void remove(const Subscriber *subscriber)
    {
        std::lock_guard lock(mutex_);
        std::erase_if(subscribers_, [&](const auto &s) { return s.get() == subscriber; });
    }

    mutable std::mutex mutex_;
    std::optional<T> current_;
    std::int64_t version_ = 0; // raised by every send that replaces the current value
    std::vector<std::shared_ptr<Subscriber>> subscribers_;
    bool completed_ = false;
};

} // namespace orbiscribe::detail
