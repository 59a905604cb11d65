// The program's main, as a function: the program's own main runs it, and so does the test of the
// whole program's end, so that what it checks is the program's start and end themselves.
#pragma once

#include <functional>

namespace orbiscribe {

class AppDelegate;
class SceneDelegate;

/// What a test of the whole program puts into its run; the program itself gives none.
struct ProgramStages
{
    /// Before launching finishes: services put into the container in place of the program's
    /// own.
    std::function<void(AppDelegate &)> launching;
    /// Once the window is up, before the event loop starts.
    std::function<void(AppDelegate &, SceneDelegate &)> running;
    /// Once the event loop has returned and the work is stopped, before the window and the
    /// delegates go.
    std::function<void()> workStopped;
};

/// Answers a command line that asks only for a text (the usage, the version) without the window
/// system; otherwise runs the program until its window closes, and ends every piece of its work
/// before it returns (ProgramEnd). Answers the process's exit status.
int runProgram(int argc, char *argv[], const ProgramStages &stages = {});

} // namespace orbiscribe
