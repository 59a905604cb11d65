// The token of a subscription: cancelling or destroying it ends the subscription.
#pragma once

#include <functional>
#include <utility>
#include <vector>

namespace orbiscribe {

/// Move-only; ends its subscription once, when cancelled or destroyed.
class AnyCancellable
{
public:
    AnyCancellable() = default;
    explicit AnyCancellable(std::function<void()> cancel)
        : cancel_(std::move(cancel))
    {}
    ~AnyCancellable() { cancel(); }

    AnyCancellable(AnyCancellable &&other) noexcept
        : cancel_(std::exchange(other.cancel_, nullptr))
    {}
    AnyCancellable &operator=(AnyCancellable &&other) noexcept
    {
        if (this != &other) {
            cancel();
            cancel_ = std::exchange(other.cancel_, nullptr);
        }
        return *this;
    }
    AnyCancellable(const AnyCancellable &) = delete;
    AnyCancellable &operator=(const AnyCancellable &) = delete;

    void cancel()
    {
        if (auto cancel = std::exchange(cancel_, nullptr))
            cancel();
    }

    /// Keeps the token alive in a list owned by the subscriber.
    void store(std::vector<AnyCancellable> &cancellables) &&
    {
        cancellables.push_back(std::move(*this));
    }

private:
    std::function<void()> cancel_;
};

} // namespace orbiscribe
