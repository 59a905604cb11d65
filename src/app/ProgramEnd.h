// The program's end: nothing of the program runs past main.
#pragma once

namespace orbiscribe {

/// Ends, before main returns, every piece of work the program still runs, so that no thread of
/// it runs while its statics are destroyed. Made after the application object and before the
/// delegates and the window, it goes after them (their own ends stop the runs their screens
/// started and join their queues) and before the application object. Test programs make one in
/// their main as the program does.
class ProgramEnd
{
public:
    ProgramEnd() = default;
    /// Stops the work again (what the window's end left), then joins every thread of the
    /// program's queues, those of queues nobody destroyed too.
    ~ProgramEnd();

    ProgramEnd(const ProgramEnd &) = delete;
    ProgramEnd &operator=(const ProgramEnd &) = delete;

    /// Once the event loop has returned (the window closed after the series' frames were
    /// written): a raw decode under way is cancelled and its decoder process ended, every queued
    /// operation is cancelled (a thumbnail, stack or timelapse stage ends at its next check),
    /// and the screens waiting to be deleted go, with the runs they own.
    void stopWork();
};

} // namespace orbiscribe
