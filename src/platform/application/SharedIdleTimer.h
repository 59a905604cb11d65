// One idle-timer switch shared by several services.
#pragma once

#include "platform/application/Application.h"

#include <memory>

namespace orbiscribe {

/// Gives each service a switch of its own over the program's one idle timer, which stays
/// disabled while any of them asks for it: a stack or a timelapse that ends must not let the
/// desktop sleep in the middle of an exposure series. Main thread, as Application is.
class SharedIdleTimer
{
public:
    explicit SharedIdleTimer(Application &target)
        : state_(std::make_shared<State>(target))
    {}

    /// A switch for one service. It may outlive this object; destroying it lets go of its hold.
    std::unique_ptr<Application> makeClient() { return std::make_unique<Client>(state_); }

private:
    struct State
    {
        explicit State(Application &t)
            : target(t)
        {}
        Application &target;
        int holders = 0;
    };

    class Client final : public Application
    {
    public:
        explicit Client(std::shared_ptr<State> state)
            : state_(std::move(state))
        {}
        ~Client() override { setIdleTimerDisabled(false); }

        bool isIdleTimerDisabled() const override { return disabled_; }
        void setIdleTimerDisabled(bool disabled) override
        {
            if (disabled == disabled_)
                return;
            disabled_ = disabled;
            state_->holders += disabled ? 1 : -1;
            state_->target.setIdleTimerDisabled(state_->holders > 0);
        }

    private:
        std::shared_ptr<State> state_;
        bool disabled_ = false;
    };

    std::shared_ptr<State> state_;
};

} // namespace orbiscribe
