// A subject that hands each value on to the current subscribers and keeps nothing.
#pragma once

#include "platform/reactive/Publisher.h"
#include "platform/reactive/detail/SubjectState.h"

#include <memory>

namespace orbiscribe {

/// Delivers each value sent, on the sending thread, to the subscribers of that moment.
/// Thread-safe.
template <class T> class PassthroughSubject final : public Publisher<T>
{
public:
    PassthroughSubject()
        : state_(std::make_shared<detail::SubjectState<T>>(std::nullopt))
    {}

    PassthroughSubject(const PassthroughSubject &) = delete;
    PassthroughSubject &operator=(const PassthroughSubject &) = delete;

    [[nodiscard]] AnyCancellable sink(std::function<void(const T &)> receiveValue,
                                      std::function<void()> receiveCompletion = {}) override
    {
        return state_->subscribe(std::move(receiveValue), std::move(receiveCompletion));
    }

    /// Ignored after completion.
    void send(const T &value) { state_->send(value, /*keepAsCurrent=*/false); }
    void sendCompletion() { state_->complete(); }
    std::size_t subscriberCount() const { return state_->subscriberCount(); }

private:
    std::shared_ptr<detail::SubjectState<T>> state_;
};

} // namespace orbiscribe
