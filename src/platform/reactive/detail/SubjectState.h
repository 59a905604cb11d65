// The subscriber list shared by the subjects and their tokens.
#pragma once

#include "platform/reactive/AnyCancellable.h"

#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace orbiscribe::detail {

/// Subscribers are called without any lock held, so a subscriber may send, subscribe or cancel
/// (itself included) while it is being called. Sends from several threads at once are each
/// delivered whole, but may reach a subscriber in either order.
template <class T> class SubjectState : public std::enable_shared_from_this<SubjectState<T>>
{
public:
    struct Subscriber
    {
        std::function<void(const T &)> receiveValue;
        std::function<void()> receiveCompletion;
        std::atomic<bool> active{true};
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
        bool alreadyCompleted = false;
        {
            std::lock_guard lock(mutex_);
            alreadyCompleted = completed_;
            if (!completed_) {
                subscribers_.push_back(subscriber);
                initial = current_;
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
        if (initial && subscriber->active && subscriber->receiveValue)
            subscriber->receiveValue(*initial);
        return token;
    }

    void send(const T &value, bool keepAsCurrent)
    {
        std::vector<std::shared_ptr<Subscriber>> snapshot;
        {
            std::lock_guard lock(mutex_);
            if (completed_)
                return;
            if (keepAsCurrent)
                current_ = value;
            snapshot = subscribers_;
        }
        for (const auto &subscriber : snapshot)
            if (subscriber->active && subscriber->receiveValue)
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
    void remove(const Subscriber *subscriber)
    {
        std::lock_guard lock(mutex_);
        std::erase_if(subscribers_, [&](const auto &s) { return s.get() == subscriber; });
    }

    mutable std::mutex mutex_;
    std::optional<T> current_;
    std::vector<std::shared_ptr<Subscriber>> subscribers_;
    bool completed_ = false;
};

} // namespace orbiscribe::detail
