// A subject for one answer that comes later: late subscribers still get the value and the end.
#pragma once

#include "platform/reactive/Publisher.h"

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace orbiscribe {

/// The failure type of a subject that cannot fail.
struct Never
{
};

/// How a subject ended: finished, or failed with a failure value.
template <class Failure> class SubscriptionCompletion
{
public:
    static SubscriptionCompletion finished() { return SubscriptionCompletion(std::nullopt); }
    static SubscriptionCompletion failure(Failure error)
    {
        return SubscriptionCompletion(std::move(error));
    }

    bool isFinished() const { return !failure_.has_value(); }
    /// The failure; none when the subject finished.
    const std::optional<Failure> &error() const { return failure_; }

private:
    explicit SubscriptionCompletion(std::optional<Failure> failure)
        : failure_(std::move(failure))
    {}

    std::optional<Failure> failure_;
};

/// Remembers the last value and the completion and hands them to every subscriber, also to one
/// that comes after they were sent: a subscriber gets the value (if any) at once, then the
/// completion when there is one. Values sent after the completion are ignored, and only the
/// first completion counts, so no subscriber is told twice that the subject ended. Values and
/// completions reach subscribers on the sending thread; thread-safe.
template <class Output, class Failure = Never>
class FutureValueSubject final : public Publisher<Output>
{
public:
    using Completion = SubscriptionCompletion<Failure>;
    using ReceiveCompletion = std::function<void(const Completion &)>;

    FutureValueSubject()
        : state_(std::make_shared<State>())
    {}

    FutureValueSubject(const FutureValueSubject &) = delete;
    FutureValueSubject &operator=(const FutureValueSubject &) = delete;

    /// The subscriber is kept until the completion, or until its token ends.
    [[nodiscard]] AnyCancellable receive(std::function<void(const Output &)> receiveValue,
                                         ReceiveCompletion receiveCompletion = {})
    {
        auto subscriber = std::make_shared<Subscriber>();
        subscriber->receiveValue = std::move(receiveValue);
        subscriber->receiveCompletion = std::move(receiveCompletion);
        std::optional<Output> value;
        std::optional<Completion> completion;
        {
            std::lock_guard lock(state_->mutex);
            value = state_->currentValue;
            completion = state_->completion;
            if (!completion)
                state_->subscriptions.push_back(subscriber);
        }
        if (value && subscriber->receiveValue)
            subscriber->receiveValue(*value);
        if (completion) {
            if (subscriber->receiveCompletion)
                subscriber->receiveCompletion(*completion);
            return AnyCancellable();
        }
        return AnyCancellable([weakState = std::weak_ptr<State>(state_),
                               weakSubscriber = std::weak_ptr<Subscriber>(subscriber)] {
            auto ended = weakSubscriber.lock();
            if (!ended)
                return;
            ended->active = false;
            if (auto state = weakState.lock()) {
                std::lock_guard lock(state->mutex);
                std::erase(state->subscriptions, ended);
            }
        });
    }

    /// As receive; a failure ends the subscription like finishing does.
    [[nodiscard]] AnyCancellable sink(std::function<void(const Output &)> receiveValue,
                                      std::function<void()> receiveCompletion = {}) override
    {
        ReceiveCompletion completion;
        if (receiveCompletion)
            completion = [receiveCompletion](const Completion &) { receiveCompletion(); };
        return receive(std::move(receiveValue), std::move(completion));
    }

    /// Stores the value, replacing an earlier one, and hands it to every kept subscriber in the
    /// order they came; ignored once the subject has completed.
    void send(const Output &value)
    {
        std::vector<std::shared_ptr<Subscriber>> snapshot;
        {
            std::lock_guard lock(state_->mutex);
            if (state_->completion)
                return;
            state_->currentValue = value;
            snapshot = state_->subscriptions;
        }
        for (const auto &subscriber : snapshot)
            if (subscriber->active && subscriber->receiveValue)
                subscriber->receiveValue(value);
    }

    /// The first completion is stored and handed to every kept subscriber, who are then let
    /// go; later ones are ignored.
    void sendCompletion(const Completion &completion)
    {
        std::vector<std::shared_ptr<Subscriber>> snapshot;
        {
            std::lock_guard lock(state_->mutex);
            if (state_->completion)
                return;
            state_->completion = completion;
            snapshot = std::move(state_->subscriptions);
            state_->subscriptions.clear();
        }
        for (const auto &subscriber : snapshot)
            if (subscriber->active.exchange(false) && subscriber->receiveCompletion)
                subscriber->receiveCompletion(completion);
    }

    /// Keeps the subject's subscription to an upstream publisher alive for as long as the
    /// subject lives; upstream values come in through send and sendCompletion.
    void sendSubscription(AnyCancellable subscription)
    {
        std::lock_guard lock(state_->mutex);
        state_->upstream.push_back(std::move(subscription));
    }

    std::optional<Output> currentValue() const
    {
        std::lock_guard lock(state_->mutex);
        return state_->currentValue;
    }
    std::optional<Completion> completion() const
    {
        std::lock_guard lock(state_->mutex);
        return state_->completion;
    }
    std::size_t subscriberCount() const
    {
        std::lock_guard lock(state_->mutex);
        return state_->subscriptions.size();
    }

private:
    struct Subscriber
    {
        std::function<void(const Output &)> receiveValue;
        ReceiveCompletion receiveCompletion;
        std::atomic<bool> active{true};
    };
    struct State
    {
        mutable std::mutex mutex;
        std::optional<Output> currentValue;
        std::optional<Completion> completion;
        std::vector<std::shared_ptr<Subscriber>> subscriptions;
        std::vector<AnyCancellable> upstream;
    };

    std::shared_ptr<State> state_;
};

} // namespace orbiscribe
