// The options, read with Qt's parser so that --help describes them.
#include "app/LaunchOptions.h"

#include <QCommandLineParser>

#include <cstdio>

namespace orbiscribe {

// Answers the two flags, or an exit code for the caller to return: 2 when the line does not parse,
// 0 after the help or the version is printed. QCommandLineParser takes the first argument as the
// program name.
std::expected<LaunchOptions, LaunchOptionsExit> parseLaunchOptions(const QStringList &arguments)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Camera control, focus, stacking and timelapses for night-sky photography."));
    const QCommandLineOption help = parser.addHelpOption();
    const QCommandLineOption version = parser.addVersionOption();
    const QCommandLineOption simulated(
        QStringLiteral("simulated-camera"),
        QStringLiteral("Offer a simulated camera instead of looking for USB cameras."));
    const QCommandLineOption probe(
        QStringLiteral("probe"),
        QStringLiteral("Print what the window shows and quit on \"quit\" from standard input."));
    parser.addOption(simulated);
    parser.addOption(probe);
    // Unlike process(), which would end the process itself, parse() only reports a failure. So an
    // unknown option such as --foo prints the error and the usage on standard error and yields
    // code 2.
    if (!parser.parse(arguments)) {
        std::fprintf(stderr, "%s\n%s", qPrintable(parser.errorText()),
                     qPrintable(parser.helpText()));
        return std::unexpected(LaunchOptionsExit{2});
    }
    // Help is tested before version, so --version --help prints only the help.
    if (parser.isSet(help)) {
        std::printf("%s", qPrintable(parser.helpText()));
        return std::unexpected(LaunchOptionsExit{0});
    }
    if (parser.isSet(version)) {
        std::printf("%s %s\n", qPrintable(QCoreApplication::applicationName()),
                    qPrintable(QCoreApplication::applicationVersion()));
        return std::unexpected(LaunchOptionsExit{0});
    }
    return LaunchOptions{parser.isSet(simulated), parser.isSet(probe)};
}

} // namespace orbiscribe
