// A subject that holds a current value and hands it to each new subscriber at once.
#pragma once

#include "platform/reactive/Publisher.h"
#include "platform/reactive/detail/SubjectState.h"

#include <memory>

namespace orbiscribe {

/// sink delivers the current value at once, on the subscribing thread, then every value sent,
/// on the sending thread. Thread-safe.
template <class T> class CurrentValueSubject final : public Publisher<T>
{
public:
    explicit CurrentValueSubject(T initial)
        : state_(std::make_shared<detail::SubjectState<T>>(std::move(initial)))
    {}

    CurrentValueSubject(const CurrentValueSubject &) = delete;
    CurrentValueSubject &operator=(const CurrentValueSubject &) = delete;

    [[nodiscard]] AnyCancellable sink(std::function<void(const T &)> receiveValue,
                                      std::function<void()> receiveCompletion = {}) override
    {
        return state_->subscribe(std::move(receiveValue), std::move(receiveCompletion));
    }

    T value() const { return state_->current(); }
    /// Stores the value and delivers it; ignored after completion.
    void send(const T &value) { state_->send(value, /*keepAsCurrent=*/true); }
    void sendCompletion() { state_->complete(); }
    std::size_t subscriberCount() const { return state_->subscriberCount(); }

private:
    std::shared_ptr<detail::SubjectState<T>> state_;
};

} // namespace orbiscribe
