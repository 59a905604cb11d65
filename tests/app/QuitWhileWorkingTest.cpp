// The program quit as the photographer quits it (Ctrl+Q, or "End Series and Quit" during a
// series) while work still runs, in a process of its own that runs the program's own main
// (runProgram): a raw frame's preview, a stack, a timelapse and the browser's thumbnails, each
// held in a raw decoder that never answers. The program ends with status 0 every time, no
// decoder it started is left running, and no thread of its queues runs past its main.
#include "fixtures/common/TemporaryFolder.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/types.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace orbiscribe {
namespace {

/// Whether the process runs (a zombie, ended and waiting to be reaped, does not).
bool runs(pid_t process)
{
    std::ifstream stat("/proc/" + std::to_string(process) + "/stat");
    std::string pid, name, state;
    return stat >> pid >> name >> state && state != "Z";
}

TEST(QuitWhileWorking, TheProgramEndsWithStatusZeroAndEndsItsDecoders)
{
    for (const char *work : {"preview", "series", "stack", "timelapse", "thumbnails"}) {
        SCOPED_TRACE(work);
        test::TemporaryFolder folder;
        const auto log = folder / "decoders.log";
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("QT_QPA_PLATFORM", "offscreen");
        environment.insert("ORBISCRIBE_TEST_DECODER_LOG", QString::fromStdString(log.string()));
        // The start clears camera download folders an interrupted run left there: its own.
        std::filesystem::create_directories(folder / "tmp");
        environment.insert("TMPDIR", QString::fromStdString((folder / "tmp").string()));
        QProcess program;
        program.setProcessEnvironment(environment);
        program.start(QStringLiteral(ORBISCRIBE_QUIT_PROGRAM), {QString::fromLatin1(work)});
        // Bounded only so that a hang fails the test; without the end, the program waits for
        // its decoder for minutes, or dies in its exit.
        const bool finished = program.waitForFinished(240000);
        if (!finished)
            program.kill();
        const std::string said = program.readAllStandardOutput().toStdString() +
                                 program.readAllStandardError().toStdString();
        EXPECT_TRUE(finished) << said;
        EXPECT_EQ(program.exitStatus(), QProcess::NormalExit) << said;
        EXPECT_EQ(program.exitCode(), 0) << said;

        std::ifstream started(log);
        int decoders = 0;
        for (pid_t decoder = 0; started >> decoder; started.ignore(1 << 12, '\n')) {
            ++decoders;
            EXPECT_FALSE(runs(decoder)) << "decoder " << decoder << " was left running";
            ::kill(decoder, SIGKILL);
        }
        EXPECT_GT(decoders, 0) << "a decode was under way at the quit";
    }
}

} // namespace
} // namespace orbiscribe
