// How long the connect of a body listing 100 settings takes when each of its answers comes
// 4.5 s late (within the host's 5 s time-out), and when it answers at once: each make's body on
// the simulated USB bus, the time passing on the device queue's fake clock (the wall time of the
// prompt connect is the host's own cost). Prints one row per make and case.
#include "fixtures/simcamera/ConnectRig.h"
#include "fixtures/simcamera/SimulatedCamera.h"
#include "fixtures/simcamera/SimulatedMake.h"
#include "platform/dispatch/ManualQueue.h"
#include "ptp/PTPCamera.h"
#include "ptp/RecordingPTPDelegate.h"

#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>

using namespace orbiscribe;
using namespace std::chrono_literals;
using Make = test::SimulatedMake;

namespace {

constexpr int listedSettings = 100;
constexpr auto lateness = 4500ms;

double seconds(std::chrono::nanoseconds span)
{
    return std::chrono::duration<double>(span).count();
}

/// One make's body on the simulated bus, listing `listedSettings` settings in its device
/// information, answering each operation `late` after it was sent.
struct Body : test::ConnectRig
{
    Body(Make make, std::chrono::nanoseconds late)
        : ConnectRig(make, answeringLate(late))
    {
        addSettings(listedSettings - listed());
    }

    int listed() const
    {
        int count = 0;
        for (const auto &property : sim->properties())
            count += property.inDeviceInfo ? 1 : 0;
        return count;
    }

    /// Runs the device loop until the connect ends, connected or not ready; the fake time then.
    std::chrono::nanoseconds untilOver()
    {
        const std::size_t before = ended();
        runUntil([&] { return ended() != before; }, 3600s);
        return queue.now();
    }

    std::size_t ended() const
    {
        std::size_t count = 0;
        for (const std::string &call : delegate->calls())
            count += call == "connected" || call.starts_with("not ready") ? 1 : 0;
        return count;
    }

    std::string last() const
    {
        const auto calls = delegate->calls();
        for (auto call = calls.rbegin(); call != calls.rend(); ++call)
            if (*call == "connected" || call->starts_with("not ready"))
                return *call;
        return "nothing";
    }
};

} // namespace

int main()
{
    std::printf("connect of a body listing %d settings; times on the device's fake clock\n",
                listedSettings);
    for (Make make : {Make::generic, Make::nikon, Make::canon, Make::sony}) {
        Body slow(make, lateness);
        slow.camera->requestOpenSession();
        const auto first = slow.untilOver();
        const std::string firstEnd = slow.last();
        slow.queue.async([camera = slow.camera] { camera->retryConnection(); });
        const auto retried = slow.queue.now();
        const auto second = slow.untilOver() - retried;
        std::printf("%-8s answers 4.5 s late: first connect over at %.1f s (%s)\n", nameOf(make),
                    seconds(first), firstEnd.c_str());
        std::printf("%-8s answers 4.5 s late: its Retry %s after %.1f s\n", nameOf(make),
                    slow.last().c_str(), seconds(second));

        Body prompt(make, 0ns);
        const auto wallStart = std::chrono::steady_clock::now();
        prompt.camera->requestOpenSession();
        const auto over = prompt.untilOver();
        const auto wall = std::chrono::steady_clock::now() - wallStart;
        std::printf("%-8s answers at once: %s at %.1f s (%.0f ms of the host's own time)\n",
                    nameOf(make), prompt.last().c_str(), seconds(over), seconds(wall) * 1000);
    }
    return 0;
}
