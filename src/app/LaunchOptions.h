// The program's command-line options.
#pragma once

#include <QStringList>

#include <expected>

namespace orbiscribe {

struct LaunchOptions
{
    /// Use the simulated camera finder in place of the USB one: the program without hardware.
    bool simulatedCamera = false;
    /// Print what the window shows, line by line on standard output, and quit on "quit" read
    /// from standard input. For the start-up test.
    bool probe = false;
};

/// The options of a command line (the program name first). --help and --version print and ask
/// the caller to exit with the code given; an unknown option gives its message.
struct LaunchOptionsExit
{
    int code = 0;
};
std::expected<LaunchOptions, LaunchOptionsExit> parseLaunchOptions(const QStringList &arguments);

} // namespace orbiscribe
