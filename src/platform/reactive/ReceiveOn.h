// Moves the delivery of a publisher's values onto a dispatch queue.
#pragma once

#include "platform/dispatch/DispatchQueue.h"
#include "platform/reactive/Publisher.h"

#include <atomic>
#include <memory>

namespace orbiscribe {

/// Delivers the upstream's values and completion as blocks on `queue`. Nothing is delivered
/// after the subscription's token has ended, even blocks already queued. The upstream and the
/// queue must outlive this publisher and its subscriptions.
template <class T> class ReceiveOnPublisher final : public Publisher<T>
{
public:
    ReceiveOnPublisher(Publisher<T> &upstream, DispatchQueue &queue)
        : upstream_(upstream)
        , queue_(queue)
    {}

    [[nodiscard]] AnyCancellable sink(std::function<void(const T &)> receiveValue,
                                      std::function<void()> receiveCompletion = {}) override
    {
        auto active = std::make_shared<std::atomic<bool>>(true);
        DispatchQueue *queue = &queue_;
        std::function<void()> completion;
        if (receiveCompletion)
            completion = [queue, active, receiveCompletion] {
                queue->async([active, receiveCompletion] {
                    if (*active)
                        receiveCompletion();
                });
            };
        auto upstreamToken = std::make_shared<AnyCancellable>(upstream_.sink(
            [queue, active, receiveValue](const T &value) {
                queue->async([active, receiveValue, value] {
                    if (*active)
                        receiveValue(value);
                });
            },
            std::move(completion)));
        return AnyCancellable([active, upstreamToken] {
            *active = false;
            upstreamToken->cancel();
        });
    }

private:
    Publisher<T> &upstream_;
    DispatchQueue &queue_;
};

template <class T> ReceiveOnPublisher<T> receiveOn(Publisher<T> &upstream, DispatchQueue &queue)
{
    return ReceiveOnPublisher<T>(upstream, queue);
}

} // namespace orbiscribe
