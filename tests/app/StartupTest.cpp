// Launches the real program offscreen with the simulated camera and follows what it shows.
#include "fixtures/common/TemporaryFolder.h"
#include "library/HeldFrames.h"
#include "shooting/FixedLocationRetriever.h"
#include "shooting/FrameNames.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <span>
#include <string>
#include <vector>

namespace orbiscribe {
namespace {

/// The program's "probe:" lines, read as they come. Each wait is bounded only so that a hung
/// program fails the test instead of blocking the suite; nothing here measures time. A test
/// that fails prints all the program said, its errors and sanitizer reports too.
class ProgramUnderProbe
{
public:
    ProgramUnderProbe(const test::TemporaryFolder &home, QStringList arguments)
        : arguments_(arguments.join(' ').toStdString())
    {
        // The sun's phase gets a place of its own, as the README says: the test machine has no
        // position service, whose request ends, after 30 s, in an error-level log line (a
        // slow start, under a sanitizer on a busy machine, met it and logged "errors 1").
        const auto settings = home / "config" / "defaults.json";
        if (!std::filesystem::exists(settings)) {
            std::filesystem::create_directories(settings.parent_path());
            std::ofstream(settings) << "{\"" << FixedLocationRetriever::storageKey
                                    << "\": \"52.0,4.0\"}\n";
        }
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("QT_QPA_PLATFORM", "offscreen");
        environment.insert("ORBISCRIBE_CONFIG", QString::fromStdString((home / "config").string()));
        environment.insert("ORBISCRIBE_DOCUMENTS",
                           QString::fromStdString((home / "Documents").string()));
        // A temporary folder of its own: the start clears the camera download folders other
        // copies of the program left in it.
        std::filesystem::create_directories(home / "tmp");
        environment.insert("TMPDIR", QString::fromStdString((home / "tmp").string()));
        process_.setProcessEnvironment(environment);
        process_.setProcessChannelMode(QProcess::SeparateChannels);
        process_.start(QStringLiteral(ORBISCRIBE_PROGRAM), arguments << "--probe");
    }

    ~ProgramUnderProbe()
    {
        if (process_.state() != QProcess::NotRunning) {
            process_.kill();
            process_.waitForFinished(hangGuardMs);
        }
        if (!testing::Test::HasFailure())
            return;
        for (const QByteArray &line : process_.readAllStandardOutput().split('\n'))
            if (!line.isEmpty())
                seen.push_back(line.toStdString());
        std::cerr << "The program (" << arguments_ << ") said:\n";
        for (const auto &line : seen)
            std::cerr << "  " << line << "\n";
        std::cerr << "and on its error output:\n" << errors_ << standardError() << std::endl;
    }

    bool started() { return process_.waitForStarted(hangGuardMs); }

    /// Reads lines until one starts with `prefix`; answers it (empty when the program ended).
    std::string waitFor(const std::string &prefix)
    {
        while (true) {
            while (process_.canReadLine()) {
                const std::string line = process_.readLine().trimmed().toStdString();
                seen.push_back(line);
                if (line.starts_with(prefix))
                    return line;
            }
            if (process_.state() == QProcess::NotRunning || !process_.waitForReadyRead(hangGuardMs))
                return {};
        }
    }

    void send(const char *command)
    {
        process_.write(command);
        process_.closeWriteChannel();
    }

    bool finished() { return process_.waitForFinished(hangGuardMs); }
    /// Sends the signal and waits for the program to end.
    bool signalled(int signal)
    {
        ::kill(static_cast<pid_t>(process_.processId()), signal);
        return finished() && process_.exitStatus() == QProcess::CrashExit;
    }
    int exitCode() const { return process_.exitCode(); }
    QProcess::ExitStatus exitStatus() const { return process_.exitStatus(); }
    /// What the program wrote on its error output since the last call.
    std::string standardError()
    {
        const std::string text = process_.readAllStandardError().toStdString();
        errors_ += text;
        return text;
    }

    std::vector<std::string> seen;

private:
    static constexpr int hangGuardMs = 60000;
    std::string arguments_;
    /// Kept for a failure's report.
    std::string errors_;
    QProcess process_;
};

TEST(Startup, OpensTheWindowFindsTheSimulatedCameraAndQuitsCleanly)
{
    test::TemporaryFolder home;
    ProgramUnderProbe program(home, {"--simulated-camera"});
    ASSERT_TRUE(program.started());

    EXPECT_EQ(program.waitFor("probe: window"), "probe: window Orbiscribe");
    EXPECT_EQ(program.waitFor("probe: sidebar Looking"),
              "probe: sidebar Looking for Cameras | Editing | Settings");
    EXPECT_EQ(program.waitFor("probe: supplementary"), "probe: supplementary Looking for Cameras");
    EXPECT_NE(program.waitFor("probe: card"), "") << "the no-camera card shows a status";
    // The simulated camera is found once camera control is granted, and takes the place of
    // the search in the sidebar.
    const std::string withCamera = program.waitFor("probe: sidebar MockCamera");
    EXPECT_EQ(withCamera, "probe: sidebar MockCamera 1 | Editing | Settings");

    program.send("quit\n");
    EXPECT_EQ(program.waitFor("probe: errors"), "probe: errors 0");
    ASSERT_TRUE(program.finished());
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0);
    const std::string errors = program.standardError();
    EXPECT_EQ(errors.find("fatal"), std::string::npos) << errors;
}

/// A frame's bytes, each frame's its own, of the size of a small raw file.
std::string rawFrame(int frame)
{
    std::string bytes = "raw frame " + std::to_string(frame) + "\n";
    bytes.resize(256 * 1024, static_cast<char>('a' + frame % 26));
    return bytes;
}

// The program killed (SIGKILL, or SIGTERM as the session's end sends it) while it saves the
// frames an earlier run held, then started again: every frame is in Documents once, under its
// own number, and the window says so. Wherever the kill lands, that is the outcome.
TEST(Startup, AProgramKilledWhileSavingHeldFramesSavesEachOnceAtItsNextStart)
{
    namespace fs = std::filesystem;
    constexpr int frames = 120;
    for (const int signal : {SIGKILL, SIGTERM}) {
        SCOPED_TRACE(signal == SIGKILL ? "SIGKILL" : "SIGTERM");
        test::TemporaryFolder home;
        const auto night = home / "Documents" / "Night";
        HeldFrames held(home / "config" / "held-frames");
        for (int frame = 1; frame <= frames; ++frame) {
            const auto bytes = rawFrame(frame);
            ASSERT_TRUE(held.keep({night, "img", static_cast<std::uint64_t>(frame), "DSC.NEF"},
                                  std::as_bytes(std::span(bytes))));
        }
        {
            ProgramUnderProbe program(home, {"--simulated-camera"});
            ASSERT_TRUE(program.started());
            EXPECT_NE(program.waitFor("probe: heldFrames"), "");
            ASSERT_TRUE(program.signalled(signal));
        }
        // The kill may come after the last frame too: then nothing is left to save.
        const bool left = !fs::is_empty(home / "config" / "held-frames");
        ProgramUnderProbe again(home, {"--simulated-camera"});
        ASSERT_TRUE(again.started());
        if (left) {
            const auto notice = again.waitFor("probe: heldFrames Saved");
            EXPECT_TRUE(notice.find("in " + night.string()) != std::string::npos) << notice;
        } else {
            EXPECT_NE(again.waitFor("probe: window"), "");
        }
        again.send("quit\n");
        EXPECT_EQ(again.waitFor("probe: errors"), "probe: errors 0");
        ASSERT_TRUE(again.finished());

        std::map<std::string, std::uintmax_t> visible;
        for (const auto &entry : fs::directory_iterator(night))
            if (!entry.path().filename().string().starts_with("."))
                visible[entry.path().filename().string()] = entry.file_size();
        EXPECT_EQ(visible.size(), static_cast<std::size_t>(frames));
        for (int frame = 1; frame <= frames; ++frame) {
            const auto file = night / FrameNames::fileName("img", frame, "DSC.NEF");
            std::ifstream in(file, std::ios::binary);
            const std::string bytes((std::istreambuf_iterator<char>(in)), {});
            EXPECT_TRUE(bytes == rawFrame(frame)) << file;
        }
        EXPECT_TRUE(fs::is_empty(home / "config" / "held-frames"));
    }
}

// Two frames an earlier run held that this run cannot save, for different causes: one bound
// for a folder outside Documents, and a held file that is damaged. The window names each with
// its own cause, the damaged one as damaged rather than in the system's words, and both files
// stay for the next start.
TEST(Startup, TheNoticeNamesEachHeldFrameThatCannotBeSavedWithItsOwnCause)
{
    namespace fs = std::filesystem;
    test::TemporaryFolder home;
    const auto heldFolder = home / "config" / "held-frames";
    const auto outside = home / "elsewhere";
    const auto bytes = rawFrame(4);
    const auto kept = HeldFrames(heldFolder).keep({outside, "img", 4, "DSC_0004.NEF"},
                                                  std::as_bytes(std::span(bytes)));
    ASSERT_TRUE(kept);
    const auto damaged = heldFolder / "0-cut.held";
    std::ofstream(damaged) << "orbiscribe held frame 2\n12:/home/a/Nigh";

    ProgramUnderProbe program(home, {"--simulated-camera"});
    ASSERT_TRUE(program.started());
    const auto notice = program.waitFor("probe: heldFrames 2 frames cannot be saved");
    ASSERT_NE(notice, "");
    EXPECT_NE(notice.find(damaged.string() + " (the file the program kept it in is damaged)"),
              std::string::npos)
        << notice;
    EXPECT_NE(notice.find((outside / FrameNames::fileName("img", 4, "DSC_0004.NEF")).string() +
                          " (the collection folder lies outside the Documents folder)"),
              std::string::npos)
        << notice;
    EXPECT_EQ(notice.find("multibyte"), std::string::npos) << notice;
    program.send("quit\n");
    EXPECT_EQ(program.waitFor("probe: errors"), "probe: errors 0");
    ASSERT_TRUE(program.finished());
    EXPECT_TRUE(fs::exists(*kept));
    EXPECT_TRUE(fs::exists(damaged));
}

TEST(Startup, RefusesAnUnknownOptionWithItsUsage)
{
    QProcess process;
    process.start(QStringLiteral(ORBISCRIBE_PROGRAM), {"--no-such-option"});
    ASSERT_TRUE(process.waitForFinished(60000));
    const std::string said = process.readAllStandardOutput().toStdString();
    const std::string errors = process.readAllStandardError().toStdString();
    EXPECT_EQ(process.exitCode(), 2) << said << errors;
    EXPECT_NE(errors.find("--simulated-camera"), std::string::npos) << said << errors;
}

// The usage and the version are texts: printed on a console or over ssh, with no display to
// open a window on.
TEST(Startup, PrintsItsUsageAndVersionWithoutADisplay)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        environment.remove(QString::fromLatin1(name));
    environment.insert("QT_QPA_PLATFORM", "xcb");
    for (const char *option : {"--help", "--version"}) {
        SCOPED_TRACE(option);
        QProcess process;
        process.setProcessEnvironment(environment);
        process.start(QStringLiteral(ORBISCRIBE_PROGRAM), {QString::fromLatin1(option)});
        ASSERT_TRUE(process.waitForFinished(60000));
        const QByteArray out = process.readAllStandardOutput();
        const std::string said = out.toStdString() + process.readAllStandardError().toStdString();
        EXPECT_EQ(process.exitStatus(), QProcess::NormalExit) << said;
        EXPECT_EQ(process.exitCode(), 0) << said;
        EXPECT_NE(out.indexOf(std::string(option) == "--help" ? "--simulated-camera"
                                                               : "orbiscribe "),
                  -1)
            << said;
    }
}

} // namespace
} // namespace orbiscribe
